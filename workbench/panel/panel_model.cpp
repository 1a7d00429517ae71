/*
 * Holds the panel's state: element records for digits, LED rows, keys and indicators, two clock
 * selectors, the selected devices, and IoOwner, which records the key or device holding each IO
 * line. ApplyElementDialog and DevSelect change the model and refuse conflicting devices or lines
 * already held, returning messages for the user. RefreshDevices replays a loaded selection through
 * the same rules. BuildPanelImage packs the model into the byte image for the box. ApplyBoxState
 * turns box readings back into element values and notifies listeners.
 */
#include "workbench/panel/panel_model.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/codepage.h"
#include "workbench/fpga/fpga_device.h"

namespace quillon::panel {

namespace {

// Checked at compile time so IoOwner and the chip pin tables have the same length.
static_assert(kIoCount == fpga::kDeviceIoLines, "every IO line has a chip pin");

// Refusal messages, one for each group of devices that share IO lines.
const std::string kAdGroup = "并行AD, 串行AD, 93C, 24C 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kDaGroup = "并行DA, 串行DA, VGA, PS2 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kVgaGroup = "并行DA, 串行DA, VGA 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kPs2Group = "并行DA, PS2 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";

// A device bit, up to three devices that cannot be selected with it, and the message shown on
// refusal.
struct Conflict {
    int bit;
    std::array<int, 3> against;  // -1 = unused
    const std::string* message;
};

// PS2 conflicts only with the parallel DAC, so it can be selected together with the serial DAC or
// VGA.
const std::array<Conflict, 8> kConflicts = {{
    {DevParallelAdc, {DevSerialAdc, DevSpiEeprom, DevI2cEeprom}, &kAdGroup},
    {DevSerialAdc, {DevParallelAdc, DevSpiEeprom, DevI2cEeprom}, &kAdGroup},
    {DevSpiEeprom, {DevParallelAdc, DevSerialAdc, DevI2cEeprom}, &kAdGroup},
    {DevI2cEeprom, {DevParallelAdc, DevSpiEeprom, DevSerialAdc}, &kAdGroup},
    {DevParallelDac, {DevSerialDac, DevVga, DevPs2}, &kDaGroup},
    {DevSerialDac, {DevParallelDac, DevVga, -1}, &kDaGroup},
    {DevVga, {DevParallelDac, DevSerialDac, -1}, &kVgaGroup},
    {DevPs2, {DevParallelDac, -1, -1}, &kPs2Group},
}};

// A 0-based inclusive IO range that a device takes when selected, and the owner code written into
// IoOwner for those lines.
struct Claim {
    int bit;
    int first_io;
    int last_io;
    uint8_t owner;
};

// Parallel DAC, serial DAC and VGA claim overlapping lines from 16 up; kConflicts keeps them
// apart, and a claim also fails when a key holds one of the lines.
constexpr std::array<Claim, 4> kClaims = {{
    {DevParallelAdc, 8, 15, kOwnerParallelAdc},
    {DevParallelDac, 16, 23, kOwnerParallelDac},
    {DevSerialDac, 16, 19, kOwnerSerialDac},
    {DevVga, 16, 23, kOwnerVga},
}};

// Null for devices that claim no lines, such as the speaker.
const Claim* FindClaim(int bit) {
    for (const Claim& c : kClaims)
        if (c.bit == bit) return &c;
    return nullptr;
}

// Pins are 1-based; 0 means no line.
bool ValidPin(uint8_t pin) { return pin >= 1 && pin <= kMaxPin; }

// A pin as the panel image writes it: the plain IO number, 0xFF for none.
uint8_t ImagePin(uint8_t pin) { return ValidPin(pin) ? static_cast<uint8_t>(pin - 1) : 0xFF; }

// KeyStates position of a key element: K0 … K9, then CLK0, CLK1, RESET, MODE.
int KeyStateIndex(int index) {
    // K0 … K9 map to 0 … 9; other indices give -1, which callers skip.
    if (IsKey(index)) return index - kFirstKey;
    switch (index) {
        case kClk0Key: return 10;
        case kClk1Key: return 11;
        case kResetKey: return 12;
        case kModeKey: return 13;
        default: return -1;
    }
}

std::string OccupiedMessage(uint8_t pin, uint8_t owner) {
    // pin is 1-based, so IoName gets pin - 1; e.g. pin 8 names IO7.
    return IoName(pin - 1) + "被" + std::string(OwnerNames(owner)) + "占用";
}

}  // namespace

ChangeListeners::Subscription::Subscription(Subscription&& other) noexcept
    : list_(std::move(other.list_)), id_(other.id_) {
    // The moved-from subscription loses its list, so its Release removes nothing.
    other.list_.reset();
}

ChangeListeners::Subscription& ChangeListeners::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops this subscription's own listener before taking over the other one.
        Release();
        list_ = std::move(other.list_);
        id_ = other.id_;
        other.list_.reset();
    }
    return *this;
}

void ChangeListeners::Subscription::Release() {
    // The weak pointer lets Release do nothing when the listener list no longer exists.
    if (std::shared_ptr<List> list = list_.lock())
        std::erase_if(list->entries, [this](const auto& entry) { return entry.first == id_; });
    list_.reset();
}

ChangeListeners::Subscription ChangeListeners::Add(Listener listener) {
    // Ids count up from the list's counter, so each subscription has its own id, which Release and
    // Notify match on.
    int id = ++list_->next;
    list_->entries.emplace_back(id, std::move(listener));
    return Subscription(list_, id);
}

void ChangeListeners::Notify(PanelChange change) const {
    // A listener may subscribe or leave while the others are told: those
    // present when the change happened and still present are told.
    const std::vector<std::pair<int, Listener>> entries = list_->entries;
    for (const auto& [id, listener] : entries) {
        auto present = [id = id](const auto& entry) { return entry.first == id; };
        if (std::any_of(list_->entries.begin(), list_->entries.end(), present)) listener(change);
    }
}

// Device bits in the order the window applies them; also the set of bits DevSelect accepts. In
// RefreshDevices earlier bits win: when two conflicting devices are both wanted, the later one is
// refused.
const std::array<int, 12> kDeviceRefreshOrder = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};

bool IsKnownDeviceBit(int bit) {
    return std::find(kDeviceRefreshOrder.begin(), kDeviceRefreshOrder.end(), bit) != kDeviceRefreshOrder.end();
}

std::string FitName(std::string_view utf8) {
    // Drop whole characters from the end until the GBK form fits.
    std::string s(utf8);
    // The loop ends at the latest at an empty string.
    while (!s.empty() && platform::Utf8ToGbkLossy(s).size() > static_cast<size_t>(kNameBytes)) {
        size_t cut = s.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.erase(cut);
    }
    return s;
}

// Byte layout: value, shown, kind, eight pins at 3 … 10, colour at 11, name length at 12 and the
// GBK name from 13; the name is fitted first so it stays within kNameBytes.
ElementBytes EncodeElement(const PanelElement& e) {
    ElementBytes b{};
    b[0] = e.Value;
    b[1] = e.Shown;
    b[2] = e.Kind;
    std::copy(e.Pins.begin(), e.Pins.end(), b.begin() + 3);
    b[11] = e.Color;
    std::string gbk = platform::Utf8ToGbkLossy(FitName(e.Name));
    b[12] = static_cast<uint8_t>(gbk.size());
    std::copy(gbk.begin(), gbk.end(), b.begin() + 13);
    return b;
}

PanelElement DecodeElement(const ElementBytes& b) {
    PanelElement e;
    e.Value = b[0];
    e.Shown = b[1];
    e.Kind = b[2];
    std::copy(b.begin() + 3, b.begin() + 11, e.Pins.begin());
    e.Color = b[11];
    // A length byte beyond the record's 10 characters would read into the
    // next record; the name ends with the record.
    size_t len = std::min<size_t>(b[12], kNameBytes);
    e.Name = platform::GbkToUtf8Lossy(std::string(b.begin() + 13, b.begin() + 13 + len));
    return e;
}

std::string_view ChipName(int deviceClass) { return fpga::FpgaDeviceOf(deviceClass).Name; }

std::string_view ChipPinName(int deviceClass, int io) {
    // io is 0-based; an out-of-range io gives an empty name instead of indexing the pin table.
    if (io < 0 || io >= kIoCount) return "";
    return (*fpga::FpgaDeviceOf(deviceClass).Pins)[static_cast<std::size_t>(io)];
}

std::string_view OwnerNames(int owner) {
    static constexpr std::array<std::string_view, 18> kNames = {"KEY0", "KEY1", "KEY2", "KEY3", "KEY4", "KEY5",
                                                                "KEY6", "KEY7", "KEY8", "KEY9", "MODE", "RESE",
                                                                "CLK1", "CLK0", "PADC", "PDAC", "SDAC", "VGA"};
    // Owner codes 41 … 58 map to short names, e.g. 41 gives "KEY0" and 52 gives "RESE"; any other
    // code gives an empty name.
    if (owner < 41 || owner > 58) return "";
    return kNames[owner - 41];
}

std::string IoName(int io) { return "IO" + std::to_string(io); }

std::string GroupLabel(int group, uint8_t levels) {
    std::string s = "G" + std::to_string(group) + ": ";
    // Bits are printed highest first; e.g. group 2 with levels 0xA5 gives "G2: 10100101(A5)".
    for (int bit = 7; bit >= 0; --bit) s += ((levels >> bit) & 1) ? '1' : '0';
    char hex[8];
    std::snprintf(hex, sizeof hex, "(%02X)", levels);
    return s + hex;
}

std::string ImageHexLine(const PanelImage& image) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(image.size() * 3);
    // Two upper-case hex digits per byte, separated by single blanks, e.g. {0x55, 0x0A} gives "55
    // 0A".
    for (uint8_t b : image) {
        if (!s.empty()) s += ' ';
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

// ---------------------------------------------------------------------------

PanelModel::PanelModel() { SetCreationValues(); }

PanelElement& PanelModel::Element(int index) {
    // Indices are 1-based; anything outside 1 … kElementCount throws out_of_range.
    if (index < 1 || index > kElementCount) throw std::out_of_range("panel element index");
    return elements_[index - 1];
}

const PanelElement& PanelModel::Element(int index) const {
    if (index < 1 || index > kElementCount) throw std::out_of_range("panel element index");
    return elements_[index - 1];
}

namespace {

// Array positions are 0-based: 0 … 9 are the digits, 10 … 39 the G, Y and R rows (green, yellow,
// red codes), 40 … 49 the keys K0 … K9.
void SetDefaultNamesAndColours(std::array<PanelElement, kElementCount>& el) {
    for (int d = 0; d < 10; ++d) {
        el[d].Name = "S" + std::to_string(d);
        el[d].Color = 0;
    }
    const char rows[3] = {'G', 'Y', 'R'};
    const uint8_t colours[3] = {1, 3, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 10; ++k) {
            PanelElement& e = el[10 + 10 * r + k];
            e.Name = std::string(1, rows[r]) + std::to_string(k);
            e.Color = colours[r];
        }
    for (int k = 0; k < 10; ++k) el[40 + k].Name = "K" + std::to_string(k);
}

}  // namespace

// Creation values differ from ResetPanel: digits are hex, RESET is a toggle on pin 3, and the
// clock keys stay off with pins 2 and 1. After RebuildKeyOwners only RESET's line is owned.
void PanelModel::SetCreationValues() {
    for (PanelElement& e : elements_) e = PanelElement{};
    SetDefaultNamesAndColours(elements_);
    for (int i = 1; i <= 10; ++i) Element(i).Kind = DigitHex;
    for (int i = 11; i <= 40; ++i) Element(i).Kind = LedOff;
    for (int i = 41; i <= 54; ++i) Element(i).Kind = KeyOff;
    Element(kResetKey).Kind = KeyToggle;
    Element(kResetKey).SetPin(1, 3);
    Element(kClk1Key).SetPin(1, 2);
    Element(kClk0Key).SetPin(1, 1);
    for (int i = 55; i <= 58; ++i) Element(i).Kind = LedKey;
    Clock0Index = 0;
    Clock1Index = 0;
    DeviceFlags = 0;
    IoOwner.fill(0);
    RebuildKeyOwners();
}

// The starting point of every parsed mode: digits and keys off, clock LEDs on pins 1 and 2,
// default clock indices, no devices and no line owners.
void PanelModel::ResetPanel() {
    Clock0Index = kDefaultClockIndex;
    Clock1Index = kDefaultClockIndex;
    for (PanelElement& e : elements_) e = PanelElement{};
    SetDefaultNamesAndColours(elements_);
    for (int i = 1; i <= 10; ++i) Element(i).Kind = DigitOff;
    for (int i = 11; i <= 40; ++i) Element(i).Kind = LedOff;
    for (int i = 41; i <= 54; ++i) Element(i).Kind = KeyOff;
    for (int i = 55; i <= 58; ++i) Element(i).Kind = LedKey;
    Element(kClk0Led).Kind = LedIo;
    Element(kClk0Led).SetPin(1, 1);
    Element(kClk1Led).Kind = LedIo;
    Element(kClk1Led).SetPin(1, 2);
    IoOwner.fill(0);
    DeviceFlags = 0;
    ClaimRefused = false;
}

// Maps device bits to the box's mask. 0x80 is always set; the parallel ADC sets two bits; either
// EEPROM sets 0x04; only the CPU uses the ninth bit. The DACs, VGA and PS2 add nothing. E.g.
// speaker and UART give 0x80|0x08|0x40 = 0xC8.
uint16_t PanelModel::BoxDevices(uint32_t f) {
    auto has = [f](int bit) { return ((f >> bit) & 1u) != 0; };
    uint16_t d = 0x80;
    if (has(DevParallelAdc)) d |= 0x01 | 0x10;
    if (has(DevDotMatrix)) d |= 0x02;
    if (has(DevSpiEeprom) || has(DevI2cEeprom)) d |= 0x04;
    if (has(DevSpeaker)) d |= 0x08;
    if (has(DevSerialAdc)) d |= 0x20;
    if (has(DevUart)) d |= 0x40;
    if (has(DevCpu)) d |= 0x100;
    return d;
}

// Layout: 0 marker, 1-2 device mask, 3-4 clock indices, 5-14 key types K0-K9, 15-17 CLK0, CLK1 and
// RESET types, 19-74 four pin slots per key, 75-104 LED pins, 105-108 fixed LED lines, 109-118
// digit kinds, 119-198 eight pin slots per digit.
PanelImage PanelModel::BuildPanelImage() const {
    PanelImage img{};
    auto keyType = [](const PanelElement& e, bool counterAllowed) -> uint8_t {
        // Kinds are sent relative to KeyOff; a counter is sent only where counterAllowed is set
        // (K0 … K9), and any other kind goes as 0.
        if (IsSingleLineKind(e.Kind) || (counterAllowed && e.Kind == KeyCounter)) return e.Kind - KeyOff;
        return 0;
    };

    uint16_t devices = BoxDevices(DeviceFlags);
    img[0] = 0x55;
    img[1] = static_cast<uint8_t>(devices & 0xFF);
    img[2] = static_cast<uint8_t>((devices >> 8) & 1);
    img[3] = static_cast<uint8_t>(Clock0Index);
    img[4] = static_cast<uint8_t>(Clock1Index);

    // Unused pin slots stay 0xFF, the same value ImagePin gives for no line.
    std::fill(img.begin() + 19, img.begin() + 75, 0xFF);
    for (int k = 0; k < 10; ++k) {
        const PanelElement& e = Element(kFirstKey + k);
        uint8_t type = keyType(e, true);
        img[5 + k] = type;
        uint8_t* slot = &img[19 + 4 * k];
        if (IsSingleLineKind(e.Kind)) {
            slot[0] = ImagePin(e.Pin(1));
        } else if (e.Kind == KeyCounter) {
            // The box wants the count's lines lowest bit first; the record
            // holds them Bit 3 first.
            for (int b = 0; b < 4; ++b) slot[b] = ImagePin(e.Pin(4 - b));
        }
    }
    const PanelElement& reset = Element(kResetKey);
    img[15] = keyType(Element(kClk0Key), false);
    img[16] = keyType(Element(kClk1Key), false);
    img[17] = keyType(reset, false);
    img[18] = 0;
    img[19 + 4 * 10] = 0;  // CLK0 key is wired to IO0
    img[19 + 4 * 11] = 1;  // CLK1 key is wired to IO1
    // RESET's line is sent only when its type is non-zero; otherwise the slot stays 0xFF.
    if (img[17] != 0) img[19 + 4 * 12] = ImagePin(reset.Pin(1));

    std::fill(img.begin() + 75, img.begin() + 109, 0xFF);
    for (int i = 11; i <= 40; ++i) {
        const PanelElement& e = Element(i);
        uint8_t& b = img[75 + (i - 11)];
        // A LedKey LED goes as 0xFE; LedOff leaves 0xFF.
        if (e.Kind == LedIo) b = ImagePin(e.Pin(1));
        else if (e.Kind == LedKey) b = 0xFE;
    }
    // Slots 105 … 108 hold IO0, IO1, RESET's line and 0xFF, whatever the LED records say.
    img[105] = 0;
    img[106] = 1;
    img[107] = ImagePin(reset.Pin(1));
    img[108] = 0xFF;

    std::fill(img.begin() + 119, img.begin() + 199, 0xFF);
    for (int d = 0; d < 10; ++d) {
        const PanelElement& e = Element(kFirstDigit + d);
        // A digit kind that does not fit is sent as off, with no pins.
        uint8_t kind = KindFits(kFirstDigit + d, e.Kind) ? e.Kind : static_cast<uint8_t>(DigitOff);
        img[109 + d] = kind;
        uint8_t* slot = &img[119 + 8 * d];
        if (kind == DigitHex) {
            // Hex digits, like counters, are stored Bit 3 first and sent lowest bit first.
            for (int b = 0; b < 4; ++b) slot[b] = ImagePin(e.Pin(4 - b));
        } else if (kind == DigitSegments) {
            for (int s = 0; s < 8; ++s) slot[s] = ImagePin(e.Pin(s + 1));
        }
    }
    return img;
}

bool PanelModel::IoLevel(int pin) const {
    if (pin < 1 || pin > kMaxPin) return false;
    int io = pin - 1;
    // GroupInputs packs eight IO levels per byte, lowest IO in bit 0; e.g. pin 10 is IO9, which is
    // byte 1, bit 1.
    return (Box.GroupInputs[io / 8] >> (io % 8)) & 1;
}

void PanelModel::ApplyBoxState(const BoxState& state) {
    // The readings are stored first, then every element Value is recomputed from them;
    // ChangedElements compares the result with Shown.
    Box = state;
    auto L = [this](uint8_t pin) -> uint8_t { return IoLevel(pin) ? 1 : 0; };

    for (int i = 1; i <= 10; ++i) {
        PanelElement& e = Element(i);
        if (e.Kind == DigitHex) {
            // Pin 1 is Bit 3: levels 1, 0, 1, 1 on pins 1 … 4 give 8 + 0 + 2 + 1 = 11.
            e.Value = static_cast<uint8_t>(8 * L(e.Pin(1)) + 4 * L(e.Pin(2)) + 2 * L(e.Pin(3)) + L(e.Pin(4)));
        } else if (e.Kind == DigitSegments) {
            uint8_t v = 0;
            // Segment pin j drives value bit j-1, so segments a … h become bits 0 … 7.
            for (int j = 1; j <= 8; ++j) v |= static_cast<uint8_t>(L(e.Pin(j)) << (j - 1));
            e.Value = v;
        } else {
            e.Value = 0;
        }
    }

    for (int i = 11; i <= 40; ++i) {
        PanelElement& e = Element(i);
        if (e.Kind == LedIo) {
            e.Value = L(e.Pin(1));
        } else if (e.Kind == LedKey) {
            // A LedKey LED follows the key in its column: G3, Y3 and R3 all follow K3.
            int k = (i - 11) % 10;
            PanelElement& key = Element(kFirstKey + k);
            if (IsSingleLineKind(key.Kind)) {
                e.Value = L(key.Pin(1));
            } else if (key.Kind == KeyCounter) {
                // A counter's LED is lit while its count is non-zero; the key's Value is set again
                // in the key loop below.
                key.Value = state.BoxKeyValues[k] & 15;
                e.Value = key.Value != 0 ? 1 : 0;
            } else {
                e.Value = 0;
            }
        } else {
            e.Value = 0;
        }
    }

    for (int k = 0; k < 10; ++k) {
        PanelElement& key = Element(kFirstKey + k);
        // KeyStates is overwritten by the box's value at each reading; a counter key held down
        // gets 0x80 added to its Value.
        key.Value = state.BoxKeyValues[k] & 15;
        KeyStates[k] = key.Value;
        bool active = (state.KeyLevels >> k) & 1;
        if (IsSingleLineKind(key.Kind)) key.Value = active ? 1 : 0;
        else if (key.Kind == KeyCounter && active) key.Value |= 0x80;
    }

    // The special keys use positions 10 … 13 of BoxKeyValues and KeyLevels, through KeyStateIndex.
    for (int i : {kModeKey, kResetKey, kClk1Key, kClk0Key}) {
        PanelElement& key = Element(i);
        int pos = KeyStateIndex(i);
        key.Value = state.BoxKeyValues[pos] & 15;
        KeyStates[pos] = key.Value;
        if (IsSingleLineKind(key.Kind)) key.Value = ((state.KeyLevels >> pos) & 1) ? 1 : 0;
    }

    // The MODE LED follows bit 3 of ModeStatus; the clock LEDs read IO0 and IO1 directly, whatever
    // their records say.
    Element(kModeLed).Value = (state.ModeStatus >> 3) & 1;
    Element(kResetLed).Value = L(Element(kResetKey).Pin(1));
    Element(kClk1Led).Value = L(2);
    Element(kClk0Led).Value = L(1);
    // Listeners are told only after every value is updated.
    Notify(PanelChange::Reading);
}

std::vector<int> PanelModel::ChangedElements() const {
    std::vector<int> out;
    for (int i = 1; i <= kElementCount; ++i)
        if (Element(i).Value != Element(i).Shown) out.push_back(i);
    return out;
}

void PanelModel::MarkShown(int index) { Element(index).Shown = Element(index).Value; }

void PanelModel::KeyDown(int index) {
    // Only KeyStates, the state reported for the box, changes; the MODE key and non-key indices
    // are ignored.
    int pos = KeyStateIndex(index);
    if (pos < 0 || index == kModeKey) return;
    const PanelElement& e = Element(index);
    if (e.Kind == KeyRising || e.Kind == KeyFalling) KeyStates[pos] = 1;
    else if (e.Kind == KeyToggle) KeyStates[pos] = IoLevel(e.Pin(1)) ? 0 : 1;
    else if (e.Kind == KeyCounter && IsKey(index)) KeyStates[pos] = (e.Value + 1) & 15;
}

void PanelModel::KeyUp(int index) {
    int pos = KeyStateIndex(index);
    if (pos < 0 || index == kModeKey) return;
    const PanelElement& e = Element(index);
    // Only rising and falling keys return to 0 on release; toggles and counters keep their new
    // state.
    if (e.Kind == KeyRising || e.Kind == KeyFalling) KeyStates[pos] = 0;
}

void PanelModel::RebuildKeyOwners() {
    for (uint8_t& o : IoOwner)
        if (o >= kFirstKey && o <= kClk0Key) o = 0;
    for (int i = kFirstKey; i <= kClk0Key; ++i) {
        const PanelElement& e = Element(i);
        auto take = [&](uint8_t pin) {
            if (ValidPin(pin)) IoOwner[pin - 1] = static_cast<uint8_t>(i);
        };
        if (IsSingleLineKind(e.Kind)) take(e.Pin(1));
        else if (e.Kind == KeyCounter && IsKey(i))
            for (int j = 1; j <= 4; ++j) take(e.Pin(j));
    }
}

// ---------------------------------------------------------------------------
// Peripheral devices

std::vector<std::string> PanelModel::DevSelect(int bit, bool checked) {
    // Unknown bits and requests that change nothing return no message.
    if (!IsKnownDeviceBit(bit) || DeviceSelected(bit) == checked) return {};
    if (checked) return Select(bit);
    Deselect(bit);
    return {};
}

std::vector<std::string> PanelModel::Select(int bit) {
    // The bit is set first and cleared again through Deselect on refusal.
    DeviceFlags |= 1u << bit;
    for (const Conflict& c : kConflicts) {
        if (c.bit != bit) continue;
        for (int other : c.against) {
            if (other >= 0 && DeviceSelected(other)) {
                ClaimRefused = true;
                Deselect(bit);
                return {*c.message};
            }
        }
    }
    if (const Claim* claim = FindClaim(bit)) {
        for (int io = claim->first_io; io <= claim->last_io; ++io) {
            // All lines are checked before any is taken, so a refusal leaves IoOwner unchanged;
            // e.g. a key on IO9 blocks the parallel ADC's IO8 … IO15 range.
            if (IoOwner[io] != 0) {
                uint8_t owner = IoOwner[io];
                ClaimRefused = true;
                Deselect(bit);
                return {OccupiedMessage(static_cast<uint8_t>(io + 1), owner)};
            }
        }
        for (int io = claim->first_io; io <= claim->last_io; ++io) IoOwner[io] = claim->owner;
    }
    return {};
}

void PanelModel::Deselect(int bit) {
    DeviceFlags &= ~(1u << bit);
    // Only lines carrying this device's own code are released: a refused
    // selection never wrote it, so the lines of the key or device that caused
    // the refusal stay theirs.
    if (const Claim* claim = FindClaim(bit)) {
        if (!ClaimRefused)
            for (int io = claim->first_io; io <= claim->last_io; ++io)
                if (IoOwner[io] == claim->owner) IoOwner[io] = 0;
    }
    // Cleared so the next Deselect releases lines normally.
    ClaimRefused = false;
}

std::vector<std::string> PanelModel::RefreshDevices() {
    // The wanted selection is re-applied one device at a time, as if the user
    // checked the boxes in the window's order, so a loaded selection meets the
    // same conflict and claim rules as a hand-made one.
    const uint32_t wanted = DeviceFlags;
    // Only device owner codes are cleared; key owners stay, so a key can block a loaded device's
    // claim.
    for (uint8_t& o : IoOwner)
        if (o >= kOwnerParallelAdc && o <= kOwnerVga) o = 0;
    ClaimRefused = false;
    // Every known device bit is cleared so that Select sees each wanted device as new.
    for (int bit : kDeviceRefreshOrder) DeviceFlags &= ~(1u << bit);
    std::vector<std::string> messages;
    for (int bit : kDeviceRefreshOrder) {
        if (!((wanted >> bit) & 1u)) continue;
        for (std::string& m : Select(bit)) messages.push_back(std::move(m));
    }
    return messages;
}

// ---------------------------------------------------------------------------
// Element dialogs

bool PanelModel::KindFits(int index, uint8_t kind) {
    // Digits go up to DigitSegments; LEDs and indicators take LedOff … LedKey; K0 … K9 take up to
    // KeyCounter; special keys take only up to KeyToggle.
    if (IsDigit(index)) return kind <= DigitSegments;
    if (IsLed(index) || IsIndicator(index)) return kind >= LedOff && kind <= LedKey;
    if (IsKey(index)) return kind >= KeyOff && kind <= KeyCounter;
    if (IsSpecialKey(index)) return kind >= KeyOff && kind <= KeyToggle;
    return false;
}

uint8_t PanelModel::OffKind(int index) {
    if (IsDigit(index)) return DigitOff;
    if (IsLed(index) || IsIndicator(index)) return LedOff;
    return KeyOff;
}

void PanelModel::Sanitize(int index, PanelElement& e) {
    // An unfit kind becomes off, pins above kMaxPin become 0, a colour above 3 becomes 0, and the
    // name is cut to fit.
    if (!KindFits(index, e.Kind)) e.Kind = OffKind(index);
    for (uint8_t& p : e.Pins)
        if (p > kMaxPin) p = 0;
    if (e.Color > 3) e.Color = 0;
    e.Name = FitName(e.Name);
}

PanelElement PanelModel::DialogRecord(int index) const {
    PanelElement e = Element(index);
    Sanitize(index, e);
    return e;
}

bool PanelModel::OwnedByOther(uint8_t pin, int owner) const {
    // A free line or one held by owner itself is not held by another; pin 0 never is.
    return ValidPin(pin) && IoOwner[pin - 1] != 0 && IoOwner[pin - 1] != owner;
}

void PanelModel::ReleaseOwnedLines(int owner, const std::array<uint8_t, 8>& keep) {
    for (int io = 0; io < kIoCount; ++io) {
        if (IoOwner[io] != owner) continue;
        // keep holds 1-based pins, hence io + 1; zero entries never match.
        bool kept = std::find(keep.begin(), keep.end(), static_cast<uint8_t>(io + 1)) != keep.end();
        if (!kept) IoOwner[io] = 0;
    }
}

std::vector<std::string> PanelModel::ApplyElementDialog(int index, const PanelElement& chosen) {
    // MODE key and the indicator LEDs have no dialog.
    if (index < 1 || index > kElementCount || index == kModeKey || IsIndicator(index)) return {};
    PanelElement& e = Element(index);
    // Only kind, pins, colour and name are taken; Value and Shown stay.
    e.Kind = chosen.Kind;
    e.Pins = chosen.Pins;
    e.Color = chosen.Color;
    e.Name = chosen.Name;
    Sanitize(index, e);

    std::vector<std::string> messages;
    // Digits and LEDs hold no lines in IoOwner, so nothing more is checked for them.
    if (!IsKey(index) && !IsSpecialKey(index)) return messages;

    // Clock keys always use their fixed line, whatever pin was chosen: CLK1 pin 2, CLK0 pin 1.
    if (index == kClk1Key && e.Kind != KeyOff) e.SetPin(1, 2);
    if (index == kClk0Key && e.Kind != KeyOff) e.SetPin(1, 1);

    std::array<uint8_t, 8> keep{};  // the lines the key drives from now on
    if (IsSingleLineKind(e.Kind)) {
        uint8_t pin = e.Pin(1);
        // A line held by another key or a device is refused and cleared, and the key then holds no
        // line.
        if (OwnedByOther(pin, index)) {
            messages.push_back(OccupiedMessage(pin, IoOwner[pin - 1]));
            e.SetPin(1, 0);
        }
        keep[0] = e.Pin(1);
    } else if (e.Kind == KeyCounter) {
        for (int j = 1; j <= 4; ++j) {
            uint8_t pin = e.Pin(j);
            if (pin == 0) continue;
            if (OwnedByOther(pin, index)) {
                messages.push_back(OccupiedMessage(pin, IoOwner[pin - 1]));
                e.SetPin(j, 0);
                continue;
            }
            for (int j2 = j + 1; j2 <= 4; ++j2) {
                // When two bits name the same line, the earlier (higher) bit loses it; e.g. pins 1
                // and 3 both on IO5 report Bit3 and Bit1 and clear pin 1.
                if (e.Pin(j2) == pin) {
                    messages.push_back("Bit" + std::to_string(4 - j) + " 和" + " Bit" + std::to_string(4 - j2) +
                                       " 使用相同的 " + IoName(pin - 1));
                    e.SetPin(j, 0);
                }
            }
            keep[j - 1] = e.Pin(j);
        }
    }
    // Every line the key held before and does not use now is given back,
    // whatever rows it came from; then the key takes its lines.
    ReleaseOwnedLines(index, keep);
    // Zero entries in keep fail ValidPin and take nothing.
    for (uint8_t pin : keep)
        if (ValidPin(pin)) IoOwner[pin - 1] = static_cast<uint8_t>(index);
    return messages;
}

}  // namespace quillon::panel
