#pragma once
// Images of the target's data watchpoint and trace unit (DWT) and of the ITM
// and trace port registers, the comparator mask table and the action lists
// of a comparator, with the working copy the comparator dialog edits.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "armdriver/options.h"

namespace quillon::arm::trace {

constexpr int kComparators = 8;

// Bits of DWT_FUNCTIONn used here.
enum FunctionBits : std::uint32_t {
    kFunctionCode = 0xFu,
    kEmitRange = 1u << 5,
    kCycMatch = 1u << 7,
    kDataVMatch = 1u << 8,
    kDataVSizeShift = 10,
    kDataVSize = 3u << kDataVSizeShift,
    kDataVAddr0Shift = 12,
    kDataVAddr1Shift = 16,
};

struct ComparatorImages {
    std::array<std::uint32_t, kComparators> comp{};
    std::array<std::uint32_t, kComparators> mask{};
    std::array<std::uint32_t, kComparators> function{};
    void Clear(int count = kComparators);
};

// The register images computed from the trace options.
struct TraceImages {
    std::uint32_t dwtControl = 0;  // bits 31..28 (NUMCOMP) come from the capability word
    std::uint32_t tpiuPortSize = 0;
    std::uint32_t tpiuPrescaler = 0;
    std::uint32_t tpiuProtocol = 0;
    std::uint32_t tpiuFormatter = 0;
    std::uint32_t itmControl = 0;
    std::uint32_t itmEnable = 0;
    std::uint32_t itmPrivilege = 0;
    std::uint32_t wordU = 0;
    std::uint32_t wordF = 0;
    std::uint32_t last = 0;
    int ComparatorCount() const { return int(dwtControl >> 28); }
};

void RebuildTraceImages(TraceImages& images, const DriverOptions& options);

struct MaskRow {
    std::uint32_t andMask;  // the address bits that take part in the comparison
    std::string legend;     // "CCCC CCCcccx": C compared, X ignored, one letter a bit where split
};
// Rows for the MASK values 0..31.
const std::array<MaskRow, 32>& MaskTable();

enum class MatchKind { Address, Data, Cycle };
enum class EmitRule { Any, Clear, Set };
struct TraceAction {
    int text;  // text number
    std::uint32_t code;
    EmitRule emitRange;
};
std::span<const TraceAction> ActionList(MatchKind kind);
MatchKind MatchKindOf(std::uint32_t function);
// The first choice of the list that fits the FUNCTION code (and EMITRANGE
// for address matching); -1 when none does.
int FindAction(MatchKind kind, std::uint32_t function);
// FUNCTION with the code and EMITRANGE of choice `item` of the list.
std::uint32_t WithAction(MatchKind kind, int item, std::uint32_t function);

// A number typed by the user: "0x"-prefixed hexadecimal or decimal, blanks
// around it ignored; anything else gives 0. Returns (value, base).
std::pair<std::uint32_t, int> ParseNumber(std::string_view text);

// The comparator dialog's working copy of one comparator.
struct DwtEdit {
    int comparator = 0;
    std::uint32_t comp = 0, mask = 0, function = 0;

    // From the images; cycle matching belongs to comparator 0 only.
    void Load(const ComparatorImages& images, int n);
    MatchKind Kind() const { return MatchKindOf(function); }
    // Selects the action that fits the FUNCTION word, repairing it when none does.
    int SelectAction();
    // The typed COMP text; returns the text the edit shows afterwards.
    std::string SetCompText(std::string_view text);
    void SetMask(int item) { mask = std::uint32_t(item) & 0x1F; }
    void SetDataVAddr1(int item) { function = (function & ~0xF0000u) | (std::uint32_t(item & 0xF) << 16); }
    void SetDataVAddr0(int item) { function = (function & ~0xF000u) | (std::uint32_t(item & 0xF) << 12); }
    void SetDataVSize(int item) { function = (function & ~kDataVSize) | (std::uint32_t(item & 3) << 10); }
    void SetDataVMatch(bool on);
    void SetCycMatch(bool on);
    void SetAction(int item) { function = WithAction(Kind(), item, function); }
    // OK: the kept bits of the working copy into the images.
    void Store(ComparatorImages& images) const;
};

}  // namespace quillon::arm::trace
