#pragma once
// The texts the panel's windows show about the wiring: the IO labels beside
// digits, LED rows and keys, their chip-pin hints, and the IO pin table's
// cells. Plain functions of the model, so the windows only place them.
#include <string>

#include "workbench/panel/panel_model.h"

namespace quillon::panel {

// A line inside a list: two characters, a leading zero below 10, "==" for none.
std::string IoField(uint8_t pin);

struct IoLabel {
    bool visible = false;
    std::string text;
};

// Digit i (1 … 10): "IO 11,10,09,08" for a hexadecimal digit (Bit 3 first),
// the eight lines h … a for a segment digit, hidden when the digit is off.
IoLabel DigitIoLabel(const PanelElement& digit);
// Key 41 … 50: "IO 05" for a single-line key, four fields for a counter key,
// hidden "IO ==" when off.
IoLabel KeyIoLabel(const PanelElement& key);
// LED row 0 (G), 1 (Y), 2 (R): ten fields, the highest-numbered LED first;
// shown only when one LED of the row is wired to a line.
IoLabel LedRowIoLabel(const PanelModel& model, int row);

// "芯片管脚: P111,P112,==,P114" for a label such as "IO 03,04,==,06"; empty
// for a label that names no lines.
std::string PinHint(const std::string& label, int deviceClass);

// The IO pin table's cells for line n: "IO05", "IO17"; " P113 ".
std::string PinTableIoName(int io);
std::string PinTablePinCell(int deviceClass, int io);

}  // namespace quillon::panel
