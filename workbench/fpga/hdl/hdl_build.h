#pragma once
// A student's own Verilog or VHDL design, made into a programming file for
// the simulated FPGA: yosys synthesises it (VHDL first through ghdl) to a flat
// netlist of gates and flip-flops, the top's ports are put on the box's IO
// lines, and the netlist is packed into the configuration the board's device
// takes, so that it plays through the ordinary "编程 FPGA" flow. The file is
// marked as a design for the simulated box; the flow never plays it into a
// real instrument.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workbench/panel/panel_model.h"

namespace quillon::fpga::hdl {

// What a mode connects to each IO line: what drives it into the FPGA (a key,
// a clock generator), whether the panel shows it (an LED, a digit), and
// whether a selected peripheral device uses it (either way).
struct ModeWiring {
    std::array<std::string, panel::kIoCount> driver;  // "KEY0", "CLK0", "RESE"; empty: nothing
    std::array<bool, panel::kIoCount> shown{};
    std::array<std::string, panel::kIoCount> device;  // "the speaker", …; empty: none
};
ModeWiring WiringOfMode(const panel::PanelModel& mode);

// Board of the box: 0 EP4CE15, 1 GW1NR9 (the workbench's DeviceClass).
struct BuildOptions {
    std::vector<std::filesystem::path> sources;  // .v, .sv, .vhd, .vhdl
    std::string top;                             // empty: the tools find it
    std::optional<std::filesystem::path> pinFile;
    int board = 0;
    // The mode the design is meant for: every input must sit on a line the
    // mode drives, every output on one it shows and no key drives.
    std::optional<ModeWiring> mode;
    std::filesystem::path output;  // .SVF, or .BIN for the GW1NR9
    std::string yosys = "yosys";
    std::string ghdl = "ghdl";
    int toolTimeoutMs = 120000;
};

struct BuildResult {
    bool ok = false;
    // Lines for the user: the tools' own errors (with file and line) and ours.
    std::vector<std::string> messages;
    std::string top;
    std::map<std::string, int> assignment;  // port bit ("q[3]") → IO line
    std::size_t cells = 0, flops = 0;
    std::string payload;  // the packed netlist as it sits in the configuration
};

BuildResult BuildDesign(const BuildOptions& options);

// What a good build says to the user: the top's size, where the file went and
// which line each port bit sits on.
std::vector<std::string> BuildSummary(const BuildOptions& options, const BuildResult& result);

// Port bits put on IO lines by a pin file in the board vendor's form: Quartus
// "set_location_assignment PIN_126 -to a" for the EP4CE15, Gowin
// "IO_LOC "a" 122;" for the GW1NR9 (either form is read for both). Pins are
// the board's chip pins as the IO pin table lists them.
struct PinFileResult {
    std::map<std::string, int> lines;  // port bit → IO line
    std::vector<std::string> errors;   // "file:line: why"
};
PinFileResult ReadPinFile(const std::filesystem::path& file, int board);

}  // namespace quillon::fpga::hdl
