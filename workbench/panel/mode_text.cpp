/*
 * Turns the mode description text into ModeData per mode number by replaying each line onto one
 * PanelModel, as the element dialogs and the peripheral window would. ParseModeText reads line by
 * line, strips '#' comments, splits on blanks and dispatches on the first word. A mode line saves
 * the previous mode's model and resets the panel, and clock and device lines set model fields. Any
 * other word names an element, whose kind, lines and options are checked here before
 * ApplyElementDialog. The first refusal ends the parse with its line number; modes then keeps the
 * modes finished before it.
 */
#include "workbench/panel/mode_text.h"

#include <sstream>
#include <vector>

namespace quillon::panel {

namespace {

// Words are runs of non-blank characters; an all-blank line gives an empty vector, which the
// parser skips.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Accepts only one to three decimal digits with no sign, so the value cannot overflow: "007" gives
// 7, while "1000" and "-1" fail; out is written only on success.
bool ParseNumber(const std::string& s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// "S3" → 4, "K0" → 41, "RESET" → 52 …; 0 when unknown.
int ElementIndex(const std::string& s) {
    if (s == "RESET") return kResetKey;
    if (s == "CLK1") return kClk1Key;
    if (s == "CLK0") return kClk0Key;
    int n = 0;
    // Only two-character names with a single digit are accepted, so "S10" and "S" give 0; e.g.
    // "Y4" gives 21 + 4 = 25.
    if (s.size() != 2 || !ParseNumber(s.substr(1), 0, 9, n)) return 0;
    switch (s[0]) {
        case 'S': return 1 + n;
        case 'G': return 11 + n;
        case 'Y': return 21 + n;
        case 'R': return 31 + n;
        case 'K': return 41 + n;
        default: return 0;
    }
}

// Pin from "IO7" (8) or "-" (0); -1 when neither.
int ParsePin(const std::string& s) {
    // "-" marks an empty line slot; IO numbers are stored one higher so that 0 can mean none, e.g.
    // "IO0" gives 1.
    if (s == "-") return 0;
    int io = 0;
    // rfind at position 0 is a prefix test; the digits after "IO" must lie in 0 … kIoCount-1, so
    // "IO" alone or "IOx" give -1.
    if (s.rfind("IO", 0) != 0 || !ParseNumber(s.substr(2), 0, kIoCount - 1, io)) return -1;
    return io + 1;
}

int DeviceBitOf(const std::string& s) {
    // Maps each description word to its device bit; any other word gives -1.
    static const std::map<std::string, int> kDevices = {
        {"speaker", DevSpeaker},
        {"padc", DevParallelAdc},
        {"dotmatrix", DevDotMatrix},
        {"sadc", DevSerialAdc},
        {"pdac", DevParallelDac},
        {"sdac", DevSerialDac},
        {"vga", DevVga},
        {"ps2", DevPs2},
        {"spi-eeprom", DevSpiEeprom},
        {"i2c-eeprom", DevI2cEeprom},
        {"uart", DevUart},
        {"cpu", DevCpu},
    };
    auto it = kDevices.find(s);
    return it == kDevices.end() ? -1 : it->second;
}

int ClockIndexOf(const std::string& s) {
    for (size_t i = 0; i < kClockNames.size(); ++i) {
        std::string_view name = kClockNames[i];
        // Selector items carry leading blanks, which are skipped before comparing, so "1Hz"
        // matches its padded item; the returned position is what Clock0Index and Clock1Index
        // store.
        name.remove_prefix(name.find_first_not_of(' '));
        if (name == s) return static_cast<int>(i);
    }
    return -1;
}

struct KindWord {
    const char* word;
    uint8_t kind;
    int lines;  // how many lines it takes; 8 = up to eight
};

// Picks the word table by element type and returns an entry only if KindFits allows that kind for
// this index, so "counter" on RESET or a clock key yields nothing and is reported as not a kind of
// that element.
std::optional<KindWord> KindFor(int index, const std::string& w) {
    static const KindWord digit[] = {{"off", DigitOff, 0}, {"hex", DigitHex, 4}, {"seg", DigitSegments, 8}};
    static const KindWord led[] = {{"off", LedOff, 0}, {"key", LedKey, 0}, {"io", LedIo, 1}};
    static const KindWord key[] = {{"off", KeyOff, 0},
                                   {"rising", KeyRising, 1},
                                   {"falling", KeyFalling, 1},
                                   {"toggle", KeyToggle, 1},
                                   {"counter", KeyCounter, 4}};
    auto find = [&](const auto& table) -> std::optional<KindWord> {
        for (const KindWord& k : table)
            if (w == k.word && PanelModel::KindFits(index, k.kind)) return k;
        return std::nullopt;
    };
    if (IsDigit(index)) return find(digit);
    if (IsLed(index)) return find(led);
    return find(key);
}

// The position in the list is the stored colour code: red 0, green 1, blue 2, yellow 3.
std::optional<uint8_t> ColourOf(const std::string& s) {
    static const char* kColours[] = {"red", "green", "blue", "yellow"};
    for (uint8_t i = 0; i < 4; ++i)
        if (s == kColours[i]) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseModeText(std::string_view text, std::map<int, ModeData>& modes) {
    PanelModel model;
    // One PanelModel is reused for all modes; current is the mode being filled, 0 before the first
    // mode line.
    int current = 0;
    auto finish = [&]() {
        // Called on each new mode line and once after the last line; does nothing before any mode
        // line.
        if (current != 0) modes[current] = ModeOf(model);
    };

    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        auto fail = [&](const std::string& why) { return "line " + std::to_string(lineNo) + ": " + why; };
        // Everything from the first '#' is dropped, so "K0 toggle IO2 # note" keeps three words; a
        // '#' inside a name also ends the line.
        std::string line = raw.substr(0, raw.find('#'));
        std::vector<std::string> w = Split(line);
        if (w.empty()) continue;

        if (w[0] == "mode") {
            int n = 0;
            if (w.size() < 2 || !ParseNumber(w[1], 1, 26, n)) return fail("mode needs a number 1 … 26");
            // n == current catches a repeat of the mode still being filled, since that mode is not
            // in modes until finish runs.
            if (modes.count(n) || n == current) return fail("mode " + w[1] + " is described twice");
            finish();
            current = n;
            // Each mode starts from the reset panel, not from the previous mode's settings.
            model.ResetPanel();
            continue;
        }
        if (current == 0) return fail("'" + w[0] + "' before the first mode line");

        if (w[0] == "clock0" || w[0] == "clock1") {
            // Exactly one word must follow; a missing or extra word gives -1 and the same error.
            int idx = w.size() == 2 ? ClockIndexOf(w[1]) : -1;
            if (idx < 0) return fail(w[0] + " needs one of 100MHz … 1Hz");
            (w[0] == "clock0" ? model.Clock0Index : model.Clock1Index) = idx;
            continue;
        }
        if (w[0] == "device") {
            int bit = w.size() == 2 ? DeviceBitOf(w[1]) : -1;
            if (bit < 0) return fail("unknown device");
            // DevSelect returns no message for a device that is already selected, so a repeat has
            // to be caught here.
            if (model.DeviceSelected(bit)) return fail(w[1] + " is selected twice");
            std::vector<std::string> refused = model.DevSelect(bit, true);
            if (!refused.empty()) return fail(refused.front());
            continue;
        }

        int index = ElementIndex(w[0]);
        if (index == 0) return fail("unknown element or word '" + w[0] + "'");
        if (w.size() < 2) return fail(w[0] + " needs a kind");
        std::optional<KindWord> kind = KindFor(index, w[1]);
        if (!kind) return fail("'" + w[1] + "' is not a kind of " + w[0]);

        // Starting from the element's current record keeps the fields the line does not mention;
        // all pins are cleared so that only the listed lines remain.
        PanelElement e = model.DialogRecord(index);
        e.Kind = kind->kind;
        e.Pins.fill(0);
        int lines = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            const std::string& t = w[i];
            if (t.rfind("name=", 0) == 0) {
                std::string name = t.substr(5);
                // FitName trims the name to fit in 10 GBK bytes, so a changed result means the
                // name was too long.
                if (FitName(name) != name) return fail("name '" + name + "' is longer than 10 bytes");
                e.Name = name;
            } else if (t.rfind("color=", 0) == 0) {
                std::optional<uint8_t> c = ColourOf(t.substr(6));
                if (!c) return fail("colour is red, green, blue or yellow");
                e.Color = *c;
            } else {
                int pin = ParsePin(t);
                if (pin < 0) return fail("'" + t + "' is not a line (IO0 … IO47 or -)");
                // The number of lines is capped at the kind's count and at the eight Pins entries;
                // e.g. "toggle IO1 IO2" fails on IO2.
                if (lines >= 8 || lines >= kind->lines) return fail("too many lines for " + w[1]);
                e.Pins[lines++] = static_cast<uint8_t>(pin);
            }
        }
        bool clockKey = index == kClk0Key || index == kClk1Key;
        // An eight-line kind (a segment digit) accepts any count. Other kinds need exactly their
        // count, except that a clock key may list none, because ApplyElementDialog sets its line
        // itself.
        if (kind->lines != 8 && lines != kind->lines && !(clockKey && lines == 0))
            return fail(w[1] + " takes " + std::to_string(kind->lines) + " line(s)");
        // Same rules as the element dialog: if it clears a pin, it returns a message, and that
        // ends the parse here.
        std::vector<std::string> refused = model.ApplyElementDialog(index, e);
        if (!refused.empty()) return fail(refused.front());
    }
    finish();
    return std::nullopt;
}

}  // namespace quillon::panel
