/*
 * Builds the IO label texts shown beside digits, keys and LED rows from element records, and turns
 * such a label back into a chip-pin hint. IoField formats one stored pin (IO n + 1) as a
 * two-character field, and Fields joins fields after "IO " in a chosen record order. PinHint
 * reverses this: it splits the text after "IO" at commas, trims each field and looks every number
 * up through ChipPinName.
 */
#include "workbench/panel/panel_texts.h"

#include <sstream>

namespace quillon::panel {

std::string IoField(uint8_t pin) {
    // Pin 0 and anything above kMaxPin print as "==". PinHint later passes such a field on as "=="
    // because it is not a number.
    if (pin < 1 || pin > kMaxPin) return "==";
    int io = pin - 1;
    return (io < 10 ? "0" : "") + std::to_string(io);
}

namespace {

std::string Fields(const PanelElement& e, std::initializer_list<int> order) {
    std::string s = "IO ";
    bool first = true;
    for (int j : order) {
        if (!first) s += ",";
        s += IoField(e.Pin(j));
        first = false;
    }
    return s;
}

}  // namespace

IoLabel DigitIoLabel(const PanelElement& d) {
    switch (d.Kind) {
        case DigitOff: return {false, "IO"};
        case DigitHex: return {true, Fields(d, {1, 2, 3, 4})};
        // The pins are listed from 8 down to 1, the reverse of storage order.
        case DigitSegments: return {true, Fields(d, {8, 7, 6, 5, 4, 3, 2, 1})};
        default: return {true, "IO"};
    }
}

IoLabel KeyIoLabel(const PanelElement& k) {
    switch (k.Kind) {
        case KeyRising:
        case KeyFalling:
        case KeyToggle: return {true, Fields(k, {1})};
        case KeyCounter: return {true, Fields(k, {1, 2, 3, 4})};
        default: return {false, "IO =="};
    }
}

IoLabel LedRowIoLabel(const PanelModel& model, int row) {
    IoLabel label{false, "IO "};
    int first = kFirstLed + 10 * row;
    // Walks the row from its highest index down. For example, row 1 covers 21 … 30 and prints 30
    // first. Any single LedIo element makes the whole label visible.
    for (int i = first + 9; i >= first; --i) {
        const PanelElement& e = model.Element(i);
        if (i != first + 9) label.text += ",";
        if (e.Kind == LedIo) {
            label.text += IoField(e.Pin(1));
            label.visible = true;
        } else {
            label.text += "==";
        }
    }
    return label;
}

std::string PinHint(const std::string& label, int deviceClass) {
    if (label.size() <= 2 || label.rfind("IO", 0) != 0) return "";
    std::string hint = "芯片管脚: ";
    std::istringstream fields(label.substr(2));
    std::string field;
    bool first = true;
    while (std::getline(fields, field, ',')) {
        size_t a = field.find_first_not_of(' ');
        size_t b = field.find_last_not_of(' ');
        field = a == std::string::npos ? "" : field.substr(a, b - a + 1);
        // Only one- or two-digit fields count as numbers. For example, "IO 03,==" gives
        // ChipPinName(class, 3), then "==".
        bool number = !field.empty() && field.size() <= 2 && field.find_first_not_of("0123456789") == std::string::npos;
        std::string_view pin = number ? ChipPinName(deviceClass, std::stoi(field)) : "";
        if (!first) hint += ",";
        hint += pin.empty() ? "==" : std::string(pin);
        first = false;
    }
    return hint;
}

std::string PinTableIoName(int io) { return (io <= 9 ? "IO0" : "IO") + std::to_string(io); }

std::string PinTablePinCell(int deviceClass, int io) { return " " + std::string(ChipPinName(deviceClass, io)) + " "; }

}  // namespace quillon::panel
