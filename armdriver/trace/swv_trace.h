#pragma once
// The serial-wire-viewer trace of a Cortex-M target: the SWO byte buffer,
// the ITM/DWT packet decoder, the record store with its block files, and
// the per-exception and per-function timing statistics.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "armdriver/trace/trace_record.h"

namespace quillon::arm::trace {

constexpr std::size_t kSwoBufferSize = 1048576;
constexpr std::uint32_t kBlockRecords = 65536;
// "Tarn Trace Record File" followed by 1Ah, then one block of records.
constexpr std::size_t kBlockHeaderSize = 23;
constexpr std::size_t kBlockFileSize = kBlockHeaderSize + kBlockRecords * sizeof(TraceRecord);
// Decode passes without a packet after which the pending record is stored.
constexpr int kIdlePassLimit = 11;

// Timing of one exception or one function number (88 bytes in the original layout).
struct TraceStats {
    static constexpr std::int64_t kNoMinimum = 0x7FFFFFFFFFFFFFFF;
    std::uint32_t shown = 0;
    std::uint32_t inside = 0;
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
    std::uint64_t total = 0;
    std::int64_t minIn = kNoMinimum;
    std::int64_t maxIn = 0;
    std::int64_t minOut = kNoMinimum;
    std::int64_t maxOut = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t enterAt = 0;
    std::uint64_t exitAt = 0;
};
static_assert(sizeof(TraceStats) == 88);

struct TraceEventCounters {
    std::uint64_t elapsed = 0;  // units of 10 ns
    std::uint64_t cyccnt = 0, cpi = 0, exc = 0, sleep = 0, lsu = 0, fold = 0;
    bool shown = false;
};

// What the decoder and the store read of the trace options when they store a record.
struct TraceStoreSettings {
    std::uint32_t options = 0;         // TO: bit 1 timestamps enabled
    std::uint32_t prescalerIndex = 0;  // TDT
};

class SwvTrace {
public:
    // `lock` is the driver's TraceLock; the store holds it while a record is
    // counted (and its block written) and the list holds it while it copies.
    explicit SwvTrace(std::mutex& lock);
    SwvTrace(const SwvTrace&) = delete;
    SwvTrace& operator=(const SwvTrace&) = delete;

    // Folder of the block files; empty = the records stay in memory only.
    void SetBlockFolder(std::filesystem::path folder) { blockFolder_ = std::move(folder); }
    const std::filesystem::path& BlockFolder() const { return blockFolder_; }
    void SetSettings(TraceStoreSettings settings) { settings_ = settings; }

    // ---- SWO buffer ----
    // Appends what fits behind SwoFill; the number of bytes taken.
    std::size_t SwoAppend(std::span<const std::uint8_t> bytes);
    void SwoClear() { swoRead_ = swoFill_ = 0; }
    std::size_t SwoFill() const { return swoFill_; }
    std::size_t SwoRead() const { return swoRead_; }
    // The instrument carries no trace bytes: nothing ever arrives.
    bool TraceFetch() { return false; }

    // ---- decoder ----
    void TraceDecode();
    const TraceRecord& PendingRecord() const { return pending_; }
    std::uint32_t OverflowCount() const { return overflowCount_.load(std::memory_order_relaxed); }
    std::uint32_t UnknownCount() const { return unknownCount_.load(std::memory_order_relaxed); }
    std::uint32_t DelayedCount() const { return delayedCount_.load(std::memory_order_relaxed); }
    void ClearCounters();

    // ---- record store ----
    void TraceStore(const TraceRecord& record);
    std::uint32_t TraceCount() const { return traceCount_.load(std::memory_order_acquire); }
    // The list's fetch: from the viewed block, the live block, or the block file.
    TraceRecord FetchRecord(std::uint32_t n);
    int ViewBlockNumber() const { return viewBlockNumber_; }
    std::filesystem::path BlockFileName(std::uint32_t block) const;
    static bool WriteBlockFile(const std::filesystem::path& file, std::span<const TraceRecord> block);
    static bool ReadBlockFile(const std::filesystem::path& file, std::span<TraceRecord> block);
    // Deletes the block files of the folder; failures are ignored.
    void DeleteBlockFiles() const;

    // ---- statistics (read them under the lock while the decoder runs) ----
    std::array<TraceStats, 256>& ExceptionStats() { return exceptionStats_; }
    std::array<TraceStats, 256>& FunctionStats() { return functionStats_; }
    TraceEventCounters& EventCounters() { return events_; }
    std::mutex& Lock() { return lock_; }

    // Empties the buffer, the store, the decoder and every statistic.
    void ResetData();

private:
    std::size_t DecodePacket(const std::uint8_t* p);
    void UpdateStats(const TraceRecord& r);

    std::mutex& lock_;
    std::filesystem::path blockFolder_;
    TraceStoreSettings settings_;

    std::unique_ptr<std::uint8_t[]> swo_;
    std::size_t swoRead_ = 0;
    std::size_t swoFill_ = 0;

    TraceRecord current_;
    TraceRecord pending_;
    std::uint64_t localTimestamp_ = 0;
    std::uint64_t globalTimestamp_ = 0;
    std::uint64_t lastTimestamp_ = 0;
    int idlePasses_ = 0;
    std::atomic<std::uint32_t> overflowCount_{0}, unknownCount_{0}, delayedCount_{0};

    std::atomic<std::uint32_t> traceCount_{0};
    std::vector<TraceRecord> liveBlock_;
    std::vector<TraceRecord> viewBlock_;
    int viewBlockNumber_ = -1;

    std::array<TraceStats, 256> exceptionStats_{};
    std::array<TraceStats, 256> functionStats_{};
    TraceEventCounters events_;
};

// Whether the packet at the start of `held` bytes can be decoded yet.
bool PacketWhole(const std::uint8_t* p, std::size_t held);

}  // namespace quillon::arm::trace
