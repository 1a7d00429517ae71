/*
 * Computes the ITM, DWT and TPIU register images from the trace options, and supplies the
 * comparator mask table and the per-kind lists of FUNCTION actions. DwtEdit is the dialog's
 * working copy of one comparator. Load copies it out of ComparatorImages and repairs the match
 * bits. SelectAction then finds the list entry that fits the FUNCTION word, the setters change
 * fields, and Store writes the permitted bits back into the same images. ParseNumber and MaskTable
 * are also used by the easy set-up of the comparators.
 */
#include "armdriver/trace/dwt.h"

#include <cstdio>

namespace quillon::arm::trace {

namespace {

// Each entry holds a text number, a FUNCTION code and an EMITRANGE rule. Codes 1, 3 and 0xC to 0xF
// appear twice, once for each EMITRANGE value. FindAction returns the first entry that fits, so
// the order decides the item that is selected.
constexpr TraceAction kAddressActions[] = {
    {550, 0x0, EmitRule::Any},   {551, 0x4, EmitRule::Any},   {552, 0x5, EmitRule::Any},   {553, 0x6, EmitRule::Any},
    {554, 0x7, EmitRule::Any},   {555, 0x1, EmitRule::Clear}, {556, 0x1, EmitRule::Set},   {557, 0x2, EmitRule::Clear},
    {558, 0x3, EmitRule::Clear}, {559, 0x3, EmitRule::Set},   {560, 0xC, EmitRule::Clear}, {561, 0xC, EmitRule::Set},
    {562, 0xE, EmitRule::Clear}, {563, 0xE, EmitRule::Set},   {564, 0xD, EmitRule::Clear}, {565, 0xD, EmitRule::Set},
    {566, 0xF, EmitRule::Clear}, {567, 0xF, EmitRule::Set},   {568, 0x8, EmitRule::Any},   {569, 0x9, EmitRule::Any},
    {570, 0xA, EmitRule::Any},   {571, 0xB, EmitRule::Any},
};
// For data and cycle kinds, FindAction ignores the rule, and Clear means WithAction never sets
// EMITRANGE.
constexpr TraceAction kDataActions[] = {
    {584, 0x0, EmitRule::Clear}, {585, 0x5, EmitRule::Clear}, {586, 0x6, EmitRule::Clear},
    {587, 0x7, EmitRule::Clear}, {589, 0x9, EmitRule::Clear},
};
constexpr TraceAction kCycleActions[] = {
    {580, 0x0, EmitRule::Clear},
    {581, 0x1, EmitRule::Clear},
    {582, 0x4, EmitRule::Clear},
    {583, 0x8, EmitRule::Clear},
};

// Always eight upper-case digits after 0x; for example, 4096 gives "0x00001000". The buffer holds
// those ten characters and the terminator.
std::string Hex8(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", unsigned(v));
    return buffer;
}

}  // namespace

// Zeroes the first count comparators, capped at kComparators. A count of zero or less clears
// nothing.
void ComparatorImages::Clear(int count) {
    for (int i = 0; i < count && i < kComparators; ++i)
        comp[std::size_t(i)] = mask[std::size_t(i)] = function[std::size_t(i)] = 0;
}

// ITM control takes bit 16, the constant bits 0, 2 and 3, traceOptions bit 1, and traceDT in bits
// 8 and 9. For example, traceOptions = 2 and traceDT = 1 give 0x1010F.
void RebuildTraceImages(TraceImages& images, const DriverOptions& o) {
    const std::uint32_t to = o.traceOptions;
    images.itmControl = 0x10000u | ((to & 2) ? 0x2u : 0u) | ((o.traceDT & 3u) << 8) | 0xDu;
    // Only NUMCOMP in bits 31..28 is kept from the previous image, so the comparator count
    // survives a rebuild while every other bit is recomputed.
    std::uint32_t dwt = images.dwtControl & 0xF0000000u;
    if (to & (1u << 5)) dwt |= 1u << 17;  // CPIEVTENA
    if (to & (1u << 6)) dwt |= 1u << 18;  // EXCEVTENA
    if (to & (1u << 7)) dwt |= 1u << 19;  // SLEEPEVTENA
    if (to & (1u << 8)) dwt |= 1u << 20;  // LSUEVTENA
    if (to & (1u << 9)) dwt |= 1u << 21;  // FOLDEVTENA
    if (to & (1u << 4)) dwt |= 1u << 16;  // EXCTRCENA
    if (to & (1u << 2)) dwt |= 1u << 12;  // PCSAMPLENA
    dwt |= 0x400;                         // SYNCTAP = 1
    // A divider above 15 selects the other CYCCNT tap, and its low four bits fill POSTPRESET. For
    // example, traceDC = 20 adds 0x200 | 4 << 1 = 0x208.
    if (o.traceDC > 15) dwt |= 0x200;     // CYCTAP
    dwt |= (o.traceDC & 15u) << 1;        // POSTPRESET
    dwt |= 1;                             // CYCCNTENA
    images.dwtControl = dwt;
    images.tpiuPortSize = 1;
    images.tpiuPrescaler = o.traceDS & 0x7FFF;
    images.tpiuProtocol = 2;  // asynchronous NRZ
    images.tpiuFormatter = 0;
    images.itmEnable = o.traceIE;
    images.itmPrivilege = o.traceIP;
    images.wordU = o.traceU;
    images.wordF = o.traceF;
    images.last = 0;
}

// Built once, on the first call. Row n clears the low n address bits. The legend runs from the top
// hex digit down: C for a digit that is wholly compared, X for one that is wholly ignored, and
// four lower-case letters for the digit the boundary splits. Unsplit rows get three blanks so
// every legend is twelve characters. For example, n = 6 gives andMask 0xFFFFFFC0 and legend "CCCC
// CCccxxX".
const std::array<MaskRow, 32>& MaskTable() {
    static const std::array<MaskRow, 32> table = [] {
        std::array<MaskRow, 32> rows;
        for (int n = 0; n < 32; ++n) {
            std::string legend;
            bool split = false;
            for (int digit = 7; digit >= 0; --digit) {
                int low = digit * 4;
                if (low >= n) {
                    legend += 'C';
                } else if (low + 3 < n) {
                    legend += 'X';
                } else {
                    split = true;
                    for (int bit = 3; bit >= 0; --bit) legend += (low + bit >= n) ? 'c' : 'x';
                }
                if (digit == 4) legend += ' ';
            }
            if (!split) legend += "   ";
            rows[std::size_t(n)] = {0xFFFFFFFFu << n, legend};
        }
        return rows;
    }();
    return table;
}

std::span<const TraceAction> ActionList(MatchKind kind) {
    switch (kind) {
        case MatchKind::Cycle: return kCycleActions;
        case MatchKind::Data: return kDataActions;
        default: return kAddressActions;
    }
}

// CYCMATCH is tested first, so a word carrying both match bits counts as cycle matching.
MatchKind MatchKindOf(std::uint32_t function) {
    if (function & kCycMatch) return MatchKind::Cycle;
    if (function & kDataVMatch) return MatchKind::Data;
    return MatchKind::Address;
}

// Only the low four FUNCTION bits are compared with the code. EMITRANGE must agree only for
// address entries whose rule is not Any.
int FindAction(MatchKind kind, std::uint32_t function) {
    auto list = ActionList(kind);
    const bool emitRange = (function & kEmitRange) != 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TraceAction& a = list[i];
        if (a.code != (function & kFunctionCode)) continue;
        if (kind == MatchKind::Address &&
            !(a.emitRange == EmitRule::Any || (a.emitRange == EmitRule::Set) == emitRange))
            continue;
        return int(i);
    }
    return -1;
}

// An item outside the list returns FUNCTION unchanged. Otherwise only the code and EMITRANGE are
// replaced, and all other bits are kept.
std::uint32_t WithAction(MatchKind kind, int item, std::uint32_t function) {
    auto list = ActionList(kind);
    if (item < 0 || std::size_t(item) >= list.size()) return function;
    const TraceAction& a = list[std::size_t(item)];
    function = (function & ~(kFunctionCode | kEmitRange)) | a.code;
    if (a.emitRange == EmitRule::Set) function |= kEmitRange;
    return function;
}

// Blanks are trimmed at both ends. Empty text, or a bare "0x", gives (0, 16), and a non-digit
// gives 0 with the base found so far. There is no range check, so a longer number wraps modulo
// 2^32.
std::pair<std::uint32_t, int> ParseNumber(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    text = text.substr(begin, end - begin);
    if (text.empty()) return {0, 16};
    int base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    for (char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else return {0, base};
        value = value * std::uint32_t(base) + std::uint32_t(digit);
    }
    return {value, base};
}

// n indexes the arrays unchecked and must be below kComparators. Comparator 0 may keep CYCMATCH,
// which then wins over DATAVMATCH; every other comparator loses it. DATAVSIZE 3 is turned into 0.
void DwtEdit::Load(const ComparatorImages& images, int n) {
    comparator = n;
    comp = images.comp[std::size_t(n)];
    mask = images.mask[std::size_t(n)];
    function = images.function[std::size_t(n)];
    if (n == 0) {
        if (function & kCycMatch) function &= ~kDataVMatch;
    } else {
        function &= ~kCycMatch;
    }
    if ((function & kDataVSize) == kDataVSize) function &= ~kDataVSize;
}

// A non-address FUNCTION has EMITRANGE dropped before the lookup. When no entry fits, the code and
// EMITRANGE are cleared and item 0 is chosen.
int DwtEdit::SelectAction() {
    MatchKind kind = Kind();
    if (kind != MatchKind::Address) function &= ~kEmitRange;
    int item = FindAction(kind, function);
    if (item < 0) {
        function &= ~(kFunctionCode | kEmitRange);
        item = 0;
    }
    return item;
}

// A failed parse stores 0. The echo keeps the typed base: "0x1000" shows as "0x00001000", "4096"
// stays "4096", and empty text shows as "0x00000000".
std::string DwtEdit::SetCompText(std::string_view text) {
    auto [value, base] = ParseNumber(text);
    comp = value;
    return base == 16 ? Hex8(value) : std::to_string(value);
}

void DwtEdit::SetDataVMatch(bool on) {
    // Data-value and cycle matching exclude each other: turning one on clears the other.
    function = on ? (function | kDataVMatch) & ~kCycMatch : function & ~kDataVMatch;
}

void DwtEdit::SetCycMatch(bool on) { function = on ? (function | kCycMatch) & ~kDataVMatch : function & ~kCycMatch; }

// The 0xFFFAF mask drops bits 4 and 6 and everything above bit 19. COMP is cut by the mask row
// only for address matching; for example, mask 6 turns 0x2000107F into 0x20001040.
void DwtEdit::Store(ComparatorImages& images) const {
    std::uint32_t f = function & 0xFFFAFu;
    std::uint32_t c = comp;
    if (!(f & (kCycMatch | kDataVMatch))) c &= MaskTable()[mask & 0x1F].andMask;
    images.comp[std::size_t(comparator)] = c;
    images.mask[std::size_t(comparator)] = mask;
    images.function[std::size_t(comparator)] = f;
}

}  // namespace quillon::arm::trace
