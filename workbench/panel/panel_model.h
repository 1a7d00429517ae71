#pragma once
// The model of the experiment box's panel: how each of the 58 panel elements
// is wired to the FPGA's 48 IO lines, which peripheral devices are selected,
// who drives which line, and what the box last reported. No windows here:
// operations that would show a message box return the texts instead, and the
// caller (the diagram, the dialogs, the mode window) shows them and stops a
// running experiment before it calls a wiring change.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::panel {

// Connection kinds of an element record.
enum Kind : uint8_t {
    DigitOff = 0,
    DigitHex = 1,
    DigitSegments = 2,
    LedOff = 3,
    LedIo = 4,
    LedKey = 5,
    KeyOff = 6,
    KeyRising = 7,
    KeyFalling = 8,
    KeyToggle = 9,
    KeyCounter = 10,
};

// Rising, falling and toggle keys drive one line (Pins[1]).
constexpr bool IsSingleLineKind(uint8_t kind) { return kind == KeyRising || kind == KeyFalling || kind == KeyToggle; }

// Element indexes (1-based, as the diagram's button tags).
inline constexpr int kElementCount = 58;
inline constexpr int kFirstDigit = 1;  // digit k is index k + 1
inline constexpr int kFirstLed = 11;   // rows G 11..20, Y 21..30, R 31..40
inline constexpr int kFirstKey = 41;   // key k is index k + 41
inline constexpr int kModeKey = 51;
inline constexpr int kResetKey = 52;
inline constexpr int kClk1Key = 53;
inline constexpr int kClk0Key = 54;
inline constexpr int kModeLed = 55;
inline constexpr int kResetLed = 56;
inline constexpr int kClk1Led = 57;
inline constexpr int kClk0Led = 58;

// The element classes of the table: the mode, the panel image and the wiring
// rules speak of these.
constexpr bool IsDigit(int i) { return i >= kFirstDigit && i < kFirstLed; }    // S0 … S9
constexpr bool IsLed(int i) { return i >= kFirstLed && i < kFirstKey; }        // rows G, Y, R
constexpr bool IsKey(int i) { return i >= kFirstKey && i < kModeKey; }         // K0 … K9
constexpr bool IsSpecialKey(int i) { return i >= kModeKey && i <= kClk0Key; }  // MODE, RESET, CLK1, CLK0
constexpr bool IsIndicator(int i) { return i >= kModeLed && i <= kClk0Led; }   // the LEDs beside them
// The diagram's buttons: an indicator looks and lights like the LEDs of the
// rows, and all fourteen keys take presses.
constexpr bool IsLedButton(int i) { return IsLed(i) || IsIndicator(i); }
constexpr bool IsKeyButton(int i) { return IsKey(i) || IsSpecialKey(i); }

inline constexpr int kIoCount = 48;
inline constexpr int kMaxPin = 48;  // pins are stored as IO n + 1, 0 = none
inline constexpr int kNameBytes = 10;
inline constexpr int kRecordBytes = 23;
inline constexpr int kImageBytes = 250;
inline constexpr int kDefaultClockIndex = 10;  // "   1Hz"

// Owner codes of IoOwner besides the key elements 41 … 54.
inline constexpr uint8_t kOwnerParallelAdc = 55;
inline constexpr uint8_t kOwnerParallelDac = 56;
inline constexpr uint8_t kOwnerSerialDac = 57;
inline constexpr uint8_t kOwnerVga = 58;

// Peripheral device bits of DeviceFlags.
enum DeviceBit : int {
    DevParallelAdc = 2,
    DevDotMatrix = 3,
    DevSpeaker = 4,
    DevSerialAdc = 5,
    DevParallelDac = 6,
    DevSerialDac = 7,
    DevVga = 8,
    DevPs2 = 9,
    DevSpiEeprom = 10,
    DevI2cEeprom = 11,
    DevUart = 12,
    DevCpu = 15,
};

// One panel element. In memory the name is UTF-8; on disk (mode files) the
// record is 23 packed bytes with the name as a GBK short text.
struct PanelElement {
    uint8_t Value = 0;
    uint8_t Shown = 0;
    uint8_t Kind = 0;
    std::array<uint8_t, 8> Pins{};  // Pins[0] is the record's Pins[1]
    uint8_t Color = 0;
    std::string Name;

    uint8_t Pin(int j) const { return Pins[j - 1]; }  // 1-based, as the record numbers them
    void SetPin(int j, uint8_t pin) { Pins[j - 1] = pin; }

    bool operator==(const PanelElement&) const = default;
};

using ElementBytes = std::array<uint8_t, kRecordBytes>;

// The record's stored form. A name that does not fit into 10 GBK bytes is cut
// at a character boundary, so a double-byte character is never split.
ElementBytes EncodeElement(const PanelElement& e);
PanelElement DecodeElement(const ElementBytes& b);

// Cuts a UTF-8 name to what fits into the record (10 GBK bytes).
std::string FitName(std::string_view utf8);

// What the box reported with its last panel reading.
struct BoxState {
    std::array<uint8_t, 6> GroupInputs{};
    uint16_t KeyLevels = 0;
    std::array<uint8_t, 14> BoxKeyValues{};
    uint8_t ModeStatus = 0;
};

using PanelImage = std::array<uint8_t, kImageBytes>;

// Texts: the clock selector items, the chip names and pins per board class.
inline constexpr std::array<std::string_view, 11> kClockNames = {
    "100MHz", " 50MHz", " 25MHz", " 10MHz", "  1MHz", "100KHz", " 10KHz", "  1KHz", " 100Hz", "  10Hz", "   1Hz"};
std::string_view ChipName(int deviceClass);             // "EP4CE15" or "GW1NR9"
std::string_view ChipPinName(int deviceClass, int io);  // "P126" …; "" for a bad IO
std::string_view OwnerNames(int owner);                 // "KEY0" … "VGA"; "" for 0 and unknown codes
std::string IoName(int io);                             // "IO" + io, as messages write it
std::string GroupLabel(int group, uint8_t levels);      // "G0: 00000101(05)"
// The image as 250 two-digit upper-case hexadecimal numbers separated by
// single blanks, for command-line tools and logs.
std::string ImageHexLine(const PanelImage& image);

// Device tables of the peripheral window.
bool IsKnownDeviceBit(int bit);
extern const std::array<int, 12> kDeviceRefreshOrder;  // bits 2, 3, … 12, 15

// What changed in the panel, for the windows that show it.
enum class PanelChange {
    Redraw,   // the wiring was replaced, or an experiment starts: show the whole panel again
    Reading,  // a box reading was applied: element values, key states, group levels
    Board,    // the FPGA board changed: chip and pin names
};

// The listeners of one model. They watch an object, not its value, so a copy
// of a model starts without any.
class ChangeListeners {
public:
    using Listener = std::function<void(PanelChange)>;
    struct List {
        int next = 0;
        std::vector<std::pair<int, Listener>> entries;
    };

    // Removes its listener when it goes; harmless once the model has gone.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<List> list, int id) : list_(std::move(list)), id_(id) {}
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { Release(); }

    private:
        void Release();
        std::weak_ptr<List> list_;
        int id_ = 0;
    };

    ChangeListeners() : list_(std::make_shared<List>()) {}
    ChangeListeners(const ChangeListeners&) : ChangeListeners() {}
    ChangeListeners& operator=(const ChangeListeners&) { return *this; }

    [[nodiscard]] Subscription Add(Listener listener);
    void Notify(PanelChange change) const;

private:
    std::shared_ptr<List> list_;
};

class PanelModel {
public:
    // A fresh model holds the diagram's creation values; the desktop loader
    // replaces them with ResetPanel or a mode file.
    PanelModel();

    // --- the element table and panel-wide settings ---
    PanelElement& Element(int index);  // 1 … 58
    const PanelElement& Element(int index) const;
    const std::array<PanelElement, kElementCount>& PanelElements() const { return elements_; }

    uint32_t DeviceFlags = 0;
    int Clock0Index = 0;
    int Clock1Index = 0;
    std::array<uint8_t, kIoCount> IoOwner{};
    std::array<uint8_t, 14> KeyStates{};
    BoxState Box;
    // True after a device selection that was refused, so the deselection that
    // follows does not release lines it never claimed.
    bool ClaimRefused = false;

    // New-mode defaults.
    void ResetPanel();

    // The 250-byte panel image the box is loaded with.
    PanelImage BuildPanelImage() const;
    static uint16_t BoxDevices(uint32_t deviceFlags);

    // Level of a line in the last box reading; pin is IO n + 1, false for 0.
    bool IoLevel(int pin) const;

    // Takes a parsed panel reading and recomputes every element's Value and
    // the key states, then tells the listeners (PanelChange::Reading); they
    // redraw the elements ChangedElements lists.
    void ApplyBoxState(const BoxState& state);
    std::vector<int> ChangedElements() const;  // Value differs from Shown
    void MarkShown(int index);

    // The windows that show the panel subscribe here; whoever replaces the
    // wiring or changes the board tells them through Notify.
    [[nodiscard]] ChangeListeners::Subscription Subscribe(ChangeListeners::Listener listener) {
        return listeners_.Add(std::move(listener));
    }
    void Notify(PanelChange change) const { listeners_.Notify(change); }

    // Key presses and releases on the diagram (left button). They change
    // KeyStates only; the caller sends them to the box while running.
    void KeyDown(int index);
    void KeyUp(int index);

    // The key part of redrawing the panel: every key element takes the lines
    // it uses; lines of devices are left alone.
    void RebuildKeyOwners();

    // Checking or unchecking a peripheral device. Returns the error boxes to
    // show (empty when the change was taken).
    std::vector<std::string> DevSelect(int bit, bool checked);
    bool DeviceSelected(int bit) const { return (DeviceFlags >> bit) & 1u; }
    // Re-evaluates every selected device against conflicts and line claims,
    // in the peripheral window's order (after a mode is loaded, reset or saved).
    std::vector<std::string> RefreshDevices();

    // The record an element dialog starts with: a kind the dialog does not
    // offer becomes its first choice; pins beyond the lists show as none.
    PanelElement DialogRecord(int index) const;
    // Applies a confirmed element dialog. Returns the error boxes to show.
    std::vector<std::string> ApplyElementDialog(int index, const PanelElement& chosen);

    // The kinds an element may hold, and making a loaded record safe to use:
    // a foreign kind becomes the element's "off" kind, pins beyond IO47 become
    // 0, a colour beyond the four becomes red.
    static bool KindFits(int index, uint8_t kind);
    static uint8_t OffKind(int index);
    static void Sanitize(int index, PanelElement& e);

private:
    void SetCreationValues();
    void ReleaseOwnedLines(int owner, const std::array<uint8_t, 8>& keep);
    bool OwnedByOther(uint8_t pin, int owner) const;
    std::vector<std::string> Select(int bit);
    void Deselect(int bit);

    std::array<PanelElement, kElementCount> elements_;
    ChangeListeners listeners_;
};

}  // namespace quillon::panel
