#pragma once
// The record filter of the trace list and the easy set-up of the comparators.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "armdriver/trace/dwt.h"
#include "armdriver/trace/trace_record.h"

namespace quillon::arm::trace {

struct MaskSettings {
    enum Enable : std::uint16_t {
        kNumber = 1u << 0,
        kAddress = 1u << 1,
        kData = 1u << 2,
        kPc = 1u << 3,
        kType = 1u << 14,
        kDelay = 1u << 15,
    };
    std::uint16_t enable = 0;
    std::uint32_t typeChoice = 0;  // item of MaskTypes()
    std::uint32_t number = 0;      // compared in its low 8 bits
    std::uint32_t address = 0;     // compared in its low 16 bits
    std::uint32_t data = 0;
    std::uint32_t pc = 0;
    std::uint32_t delayChoice = 0;  // 0 delayed, 1 not delayed
};

// The record types the filter can choose, in list order.
const std::array<std::uint8_t, 14>& MaskTypes();

// Whether the list shows `record` while the filter is `active`.
bool RecordPassesMask(const TraceRecord& record, const MaskSettings& mask, bool active);

// A number typed into the filter dialog; `old` when the text is not one.
std::uint32_t ParseMaskNumber(std::uint32_t old, std::string_view text);

struct EasySettings {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;      // 0..31
    std::uint32_t function = 0;  // code, EMITRANGE and DATAVSIZE as in DWT_FUNCTION
    std::uint32_t data = 0;
    std::uint32_t select = 0;  // 0 address, 1 address and data, 2 cycle comparator
    int dataBase = 0;          // base of the last typed data; shown in hexadecimal only for 16

    std::uint32_t Select() const { return select > 2 ? 0 : select; }
    MatchKind Kind() const;
    // Repairs the select and the data size and picks the action that fits the
    // function word (clearing code and EMITRANGE when none does).
    int Prepare();
    void SetAction(int item);
    // The data as the dialog shows it: cut to the data size for the address
    // and data comparator, whole for the cycle comparator.
    std::string DataText() const;
    // The data as the edit shows it after typing, whatever the select.
    std::string TypedDataText() const;
    void SetDataText(std::string_view text);
    // OK: programs the comparator images.
    void Apply(ComparatorImages& images);
};

}  // namespace quillon::arm::trace
