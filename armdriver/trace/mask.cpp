/*
 * Decides which decoded trace records the list shows under the filter settings, and parses the
 * filter dialog's numbers. It also turns the easy set-up of an address, address-and-data or cycle
 * comparator into comparator images. EasySettings reuses the action lists, ParseNumber and
 * MaskTable from the DWT code. Prepare must run first so that select and the data size are
 * repaired before an action is chosen, and Apply then rewrites all the comparators.
 */
#include "armdriver/trace/mask.h"

#include <cstdio>

namespace quillon::arm::trace {

namespace {

// The digit count is the printed width. For example, (5, 2) gives "0x05".
std::string HexDigits(std::uint32_t v, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, unsigned(v));
    return buffer;
}

// The data cut to the data size of `function`, and the hex digits it takes.
std::pair<std::uint32_t, int> CutToSize(std::uint32_t data, std::uint32_t function) {
    // DATAVSIZE 0 keeps a byte and 1 a halfword; 2, and also 3, keep the whole word as eight
    // digits.
    switch ((function & kDataVSize) >> kDataVSizeShift) {
        case 0: return {data & 0xFF, 2};
        case 1: return {data & 0xFFFF, 4};
        default: return {data, 8};
    }
}

}  // namespace

// The list order is the order of the dialog's items, and typeChoice indexes it.
const std::array<std::uint8_t, 14>& MaskTypes() {
    static constexpr std::array<std::uint8_t, 14> types{
        kOverflow, kItmOutput, kExceptionEnter, kExceptionExit, kExceptionReturn, kPeriodicPc,    kPeriodicPcSleep,
        kUnknown,  kDataPc,    kDataAddress,    kDataRead,      kDataWrite,       kFunctionEnter, kFunctionExit};
    return types;
}

// An inactive filter passes everything. Each enabled test must hold, and a field test fails when
// the record lacks that field's valid flag.
bool RecordPassesMask(const TraceRecord& r, const MaskSettings& m, bool active) {
    if (!active) return true;
    if (m.enable & MaskSettings::kType) {
        // A typeChoice past the list falls back to item 0.
        std::uint32_t item = m.typeChoice < MaskTypes().size() ? m.typeChoice : 0;
        if (r.type != MaskTypes()[item]) return false;
    }
    if ((m.enable & MaskSettings::kNumber) && (!r.Has(kNumberValid) || (r.number & 0xFF) != (m.number & 0xFF)))
        return false;
    if ((m.enable & MaskSettings::kAddress) && (!r.Has(kAddressValid) || (r.address & 0xFFFF) != (m.address & 0xFFFF)))
        return false;
    if ((m.enable & MaskSettings::kData) && (!r.Has(kDataValid) || r.data != m.data)) return false;
    if ((m.enable & MaskSettings::kPc) && (!r.Has(kPcValid) || r.pc != m.pc)) return false;
    if (m.enable & MaskSettings::kDelay) {
        // delayChoice 0 asks for a delayed timestamp; any other value asks for one that is not
        // delayed.
        bool wantDelayed = m.delayChoice == 0;
        if (r.Has(kTimestampDelayed) != wantDelayed) return false;
    }
    return true;
}

// Leading blanks are stripped down to one character, so a lone blank, or a trailing blank, fails
// and returns old. A bare "0x" also returns old. Overflow wraps, for example "0x1F" gives 31.
std::uint32_t ParseMaskNumber(std::uint32_t old, std::string_view text) {
    while (text.size() > 1 && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return old;
    std::uint32_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        if (text.empty()) return old;
    }
    std::uint32_t value = 0;
    for (char ch : text) {
        std::uint32_t digit;
        if (ch >= '0' && ch <= '9') digit = std::uint32_t(ch - '0');
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = std::uint32_t(ch - 'A' + 10);
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = std::uint32_t(ch - 'a' + 10);
        else return old;
        value = value * base + digit;
    }
    return value;
}

MatchKind EasySettings::Kind() const {
    switch (Select()) {
        case 1: return MatchKind::Data;
        case 2: return MatchKind::Cycle;
        default: return MatchKind::Address;
    }
}

// The clamped select is written back. DATAVSIZE 3 is cleared only for the address-and-data select,
// and as in SelectAction a FUNCTION that fits no entry is reset to item 0.
int EasySettings::Prepare() {
    select = Select();
    if (select == 1 && (function & kDataVSize) == kDataVSize) function &= ~kDataVSize;
    int item = FindAction(Kind(), function);
    if (item < 0) {
        function &= ~(kFunctionCode | kEmitRange);
        item = 0;
    }
    return item;
}

void EasySettings::SetAction(int item) {
    auto list = ActionList(Kind());
    if (item < 0 || std::size_t(item) >= list.size()) return;
    const TraceAction& a = list[std::size_t(item)];
    function = (function & ~(kFunctionCode | kEmitRange)) | a.code;
    // Unlike WithAction, EMITRANGE is set only for the address kind.
    if (Kind() == MatchKind::Address && a.emitRange == EmitRule::Set) function |= kEmitRange;
}

std::string EasySettings::TypedDataText() const {
    auto [value, digits] = CutToSize(data, function);
    return dataBase == 16 ? HexDigits(value, digits) : std::to_string(value);
}

std::string EasySettings::DataText() const {
    // The cycle comparator shows the whole 32-bit value.
    if (Select() == 2) return dataBase == 16 ? HexDigits(data, 8) : std::to_string(data);
    return TypedDataText();
}

// A failed parse stores 0, while dataBase keeps the base found so far.
void EasySettings::SetDataText(std::string_view text) {
    auto [value, base] = ParseNumber(text);
    data = value;
    dataBase = base;
}

// All eight comparators are cleared first, so any comparator not programmed below ends up zero.
void EasySettings::Apply(ComparatorImages& images) {
    images.Clear();
    const std::uint32_t andMask = MaskTable()[mask & 0x1F].andMask;
    switch (Select()) {
        case 1:
            // The member data itself is cut to the chosen size, so the dialog later shows the
            // stored value.
            data = CutToSize(data, function).first;
            images.comp[0] = address & andMask;
            images.mask[0] = mask & 0x1F;
            images.function[0] = 0;
            images.comp[1] = data;
            images.mask[1] = 0;
            // Comparator 1 compares data values of the chosen size, linked
            // through DATAVADDR0 = 0 to the address comparator 0.
            images.function[1] = (function & 0xC2F) | kDataVMatch;
            break;
        case 2:
            images.comp[0] = data;
            images.mask[0] = 0;
            // COMP holds the cycle count to match, and only the code and EMITRANGE are kept.
            images.function[0] = (function & 0x2F) | kCycMatch;
            break;
        default:
            images.comp[0] = address & andMask;
            images.mask[0] = mask & 0x1F;
            images.function[0] = function & 0x2F;
            break;
    }
}

}  // namespace quillon::arm::trace
