#pragma once
// One decoded serial-wire-viewer record. The layout is also the unit of the
// block files, so it is a file format: 40 bytes, little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace quillon::arm::trace {

enum RecordType : std::uint8_t {
    kEmpty = 0,
    kSync = 1,
    kOverflow = 2,
    kLocalTimestamp = 3,
    kGlobalTimestamp = 4,
    kItmOutput = 5,
    kEventCount = 6,
    kExceptionEnter = 7,
    kExceptionExit = 8,
    kExceptionReturn = 9,
    kPeriodicPc = 10,
    kPeriodicPcSleep = 11,
    kUnknown = 12,
    kDataPc = 14,
    kDataAddress = 15,
    kDataRead = 16,
    kDataWrite = 17,
    kFunctionEnter = 18,
    kFunctionExit = 19,
};

enum RecordFlag : std::uint16_t {
    kNumberValid = 1u << 0,
    kAddressValid = 1u << 1,
    kDataValid = 1u << 2,
    kPcValid = 1u << 3,
    kTimestampValid = 1u << 4,
    kTimestampDelayed = 1u << 15,
};

struct TraceRecord {
    std::uint16_t flags = 0;
    std::uint8_t header = 0;  // bits 1..0 of a data value give its width
    std::uint8_t type = 0;
    std::uint32_t number = 0;  // ITM port, exception number, comparator or event bits
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    std::uint32_t pc = 0;
    std::uint32_t reserved0 = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t prescaler = 0;  // timestamp prescaler index when the record was stored
    std::uint32_t reserved1 = 0;

    bool Has(std::uint16_t flag) const { return (flags & flag) != 0; }
};

// The block files are the records' memory image; both word sizes of the
// driver must agree on it.
static_assert(sizeof(TraceRecord) == 40);
static_assert(offsetof(TraceRecord, timestamp) == 24);
static_assert(offsetof(TraceRecord, prescaler) == 32);
static_assert(std::endian::native == std::endian::little);

}  // namespace quillon::arm::trace
