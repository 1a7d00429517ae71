#pragma once
// The record table shared by the analyser and the generator, the analyser's
// configuration, and the read-out arithmetic that turns the instrument's
// sample memory into timed records.
//
// Everything here is plain data and pure functions over the words and bytes
// the instrument returns, so that the arithmetic is tested without a link.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::analyzer {

constexpr int LaDepth = 1024;                   // analyser sample memory depth
constexpr int WgDepth = 2048;                   // generator table depth
constexpr int RecordTableSize = 2048;           // records held in memory
constexpr std::uint64_t StampPeriod = 0x80000;  // the time stamps are 19-bit counters
// The longest record the instrument makes: a whole turn of the stamp counter
// in a capture, one step of the generator (longer steps are cut to this).
constexpr std::uint64_t MaxRecordTicks = StampPeriod;

struct CaptureRecord {
    std::uint8_t value = 0;      // bit n = level of channel n
    std::uint64_t duration = 0;  // ticks; never 0 in a valid record
    bool operator==(const CaptureRecord&) const = default;
};

struct RecordTable {
    std::array<CaptureRecord, RecordTableSize> records{};
    std::int64_t RecordCount = 1024;
    std::int64_t TriggerIndex = -1;
    std::int64_t TotalTicks = 1024;
    std::int64_t TriggerTicks = -1;
    std::int64_t MarkerM0Ticks = 0;
    std::int64_t MarkerM1Ticks = 0;

    // Number of records that may be read: RecordCount kept inside the table.
    int ValidCount() const;
};

// LaControl bits (register 4 in analyser mode).
namespace la_control {
constexpr std::uint8_t Restart = 0x02;
constexpr std::uint8_t ReadOut = 0x04;
constexpr std::uint8_t Automatic = 0x08;
constexpr std::uint8_t Run = 0x10;
constexpr std::uint8_t RisingEdge = 0x20;
constexpr std::uint8_t ForceComplete = 0x40;
constexpr std::uint8_t ExtensionPort = 0x80;
}  // namespace la_control

// LaStatus bits (register 4 read back).
namespace la_status {
constexpr std::uint8_t Wrapped = 0x01;
constexpr std::uint8_t Complete = 0x02;
}  // namespace la_status

struct LaConfig {
    std::uint8_t ChannelMask = 0xFF;
    std::uint8_t LevelValues = 0;
    std::uint8_t LevelMask = 0;
    std::uint8_t EdgeMask = 0;
    std::uint16_t EventCount = 0;
    std::uint16_t PostTrigger = 511;
    std::uint8_t LaControl = la_control::Automatic;
};

// Start-up contents of the record table (all markers 0, 1024 records of
// value 0 lasting 0x7FFFF ticks).
void InitRecordTable(RecordTable& table);

// Analyser defaults: automatic mode, every channel in the condition, the
// trigger in the middle of the memory.
LaConfig LaDefaults();

// The 10 bytes after the command byte of LaSetup: flags A (LaControl),
// flags B (ChannelMask), then ChannelMask again, LevelValues, LevelMask,
// EdgeMask, EventCount low/high, PostTrigger low/high.
std::array<std::uint8_t, 10> LaSetupBytes(const LaConfig& config);

// One register-4 write of the arming sequence.
struct RegisterWrite {
    std::uint8_t reg;
    std::uint8_t value;
    bool operator==(const RegisterWrite&) const = default;
};

// The arming sequence after LaSetup: the restart write (run cleared), then
// (after the 200 ms pause when a condition is set) the run write. Updates
// `config.LaControl` as memory keeps it: restart cleared, run set.
struct LaArmPlan {
    RegisterWrite restart;
    bool pauseBeforeRun;  // 200 ms when automatic mode is off
    RegisterWrite run;
};
LaArmPlan LaArmSequence(LaConfig& config);

// Words of the LaReadStatus reply.
struct ProbeStatus {
    std::uint32_t ProbeStates = 0;
    std::uint32_t ProbeFrequency = 0;
    std::uint32_t ProbeCountLow = 0;
    std::uint16_t ProbeCountHigh = 0;
    std::uint16_t RemainingEvents = 0;
    std::uint16_t RemainingSamples = 0;
    std::uint16_t WritePointer = 0;

    std::uint64_t Count() const { return (std::uint64_t(ProbeCountHigh) << 32) | ProbeCountLow; }
    // State 0..4 of probe input n; values above 4 count as 0.
    int State(int n) const;
};
// Decodes the 20 little-endian bytes of the reply; a shorter reply gives zeros
// for what is missing.
ProbeStatus DecodeProbeStatus(std::span<const std::uint8_t> reply);

// One entry of the sample memory: value and 24-bit time stamp.
struct SampleEntry {
    std::uint8_t value = 0;
    std::uint32_t stamp = 0;
};
constexpr int SampleRepliesPerReadOut = 69;  // 15 entries each; entries past 1024 are dropped
constexpr int SamplesPerReply = 15;
// Appends the entries of one 60-byte LaReadSamples reply (value byte, stamp
// 16 bits low first, stamp high byte) to `out`, up to LaDepth entries.
void AppendSampleReply(std::span<const std::uint8_t> reply, std::vector<SampleEntry>& out);

// Rebuilds the records from the sample memory (`samples` holds the 1024 raw
// entries in memory order), the status byte of register 4 and the write
// pointer. Sets RecordCount, TriggerIndex, TotalTicks and TriggerTicks.
// A trigger position outside the records (possible with the 4096-step
// trigger scale, or an empty capture) leaves no trigger: index and ticks -1.
void LaBuildRecords(RecordTable& table, std::span<const SampleEntry> samples, std::uint8_t status,
                    std::uint16_t writePointer, const LaConfig& config);

// Value of the record in which time t falls (walk the records summing
// durations until the sum reaches t); nullopt when t lies beyond them.
std::optional<std::uint8_t> RecordValueAt(const RecordTable& table, std::int64_t t);

// Sum of the durations of the first `count` valid records.
std::int64_t SumDurations(const RecordTable& table, std::int64_t count);

// A time plus a duration, both in ticks (never negative), held at INT64_MAX
// rather than wrapping: a table in memory may hold anything, and a time
// computed from it must stay a time (and stay defined behaviour).
std::int64_t AddTicks(std::uint64_t time, std::uint64_t duration);

// Decimal with a comma before every group of three digits from the right.
std::string GroupThousands(std::int64_t value);
std::string GroupThousandsU(std::uint64_t value);

}  // namespace quillon::analyzer
