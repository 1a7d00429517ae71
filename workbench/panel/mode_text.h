#pragma once
// A readable text form of modes, from which the experiments' mode files are
// generated at build time. One block per mode:
//
//   mode 1                       (1 … 26; the rest of the line is free text)
//   clock0 1Hz                   a selector item without its blanks
//   device speaker               speaker padc dotmatrix sadc pdac sdac vga ps2
//                                spi-eeprom i2c-eeprom uart cpu
//   K0 toggle IO2 name=ain       element, kind, lines, options
//
// Elements: S0…S9 (digits), G0…G9, Y0…Y9, R0…R9 (LEDs), K0…K9, RESET, CLK1,
// CLK0 (keys). Kinds: digits off|hex|seg, LEDs off|key|io, keys
// off|rising|falling|toggle|counter (no counter on RESET and the clock keys).
// Lines are IO0…IO47 or "-" for none; hex digits and counter keys list Bit 3
// first, segment digits list a … h. Options: name=TEXT (up to 10 bytes in code
// page 936), color=red|green|blue|yellow. '#' starts a comment.
//
// Every line goes through the same rules as the element dialogs and the
// peripheral window; a line they refuse is an error, so a description can
// never produce a mode the workbench would not let a user make.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "workbench/panel/mode_file.h"

namespace quillon::panel {

// Fills modes (by number) from the text; returns "line N: why" on the first
// error, nothing on success.
std::optional<std::string> ParseModeText(std::string_view text, std::map<int, ModeData>& modes);

}  // namespace quillon::panel
