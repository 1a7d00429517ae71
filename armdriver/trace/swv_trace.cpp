/*
 * Decodes the SWO byte stream of ITM and DWT packets into trace records. It keeps exception and
 * function statistics and stores the records in a ring block that is shared with the window.
 * SwoAppend fills the byte buffer, and TraceDecode consumes whole packets from it. A record waits
 * as pending_ until a following local timestamp, a data value or the next record settles it, and
 * then goes through TraceStore. TraceStore writes it under the borrowed lock_ and saves each full
 * block as a file in blockFolder_. FetchRecord reads records back from the view block, the live
 * block or those files.
 */
#include "armdriver/trace/swv_trace.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace quillon::arm::trace {

namespace {

// The fixed prefix of every block file, which ReadBlockFile checks before accepting the records.
constexpr char kBlockHeader[kBlockHeaderSize] = {'T', 'a', 'r', 'n', ' ', 'T', 'r', 'a', 'c', 'e', ' ', 'R',
                                                 'e', 'c', 'o', 'r', 'd', ' ', 'F', 'i', 'l', 'e', 0x1A};

// Header classes of the ITM/DWT byte stream.
bool IsSync(std::uint8_t h) { return h == 0x00 || h == 0x80; }
// Low nibble 0 marks a local timestamp, except for the overflow header 0x70 and the two sync
// headers.
bool IsLocalTimestamp(std::uint8_t h) { return (h & 0x0F) == 0 && h != 0x70 && !IsSync(h); }
bool IsExtension(std::uint8_t h) { return (h & 0x0B) == 0x08; }
bool IsGlobalTimestamp(std::uint8_t h) { return h == 0x94 || h == 0xB4; }
// Low nibble 4 is reserved, apart from the two global timestamp headers.
bool IsReserved(std::uint8_t h) { return (h & 0x0F) == 0x04 && !IsGlobalTimestamp(h); }
// Payload bytes of an instrumentation or hardware-source packet.
std::size_t PayloadSize(std::uint8_t h) { return (h & 3) == 3 ? 4 : (h & 3); }

// Assembles n bytes little-endian; n must be at most 4.
std::uint32_t Little(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

// Continuation bytes after a header with bit 7: each byte that carries bit 7
// announces another, four at most.
std::size_t ContinuationLength(const std::uint8_t* p) {
    // Reads up to p[4], so the caller must hold the whole packet.
    std::size_t n = 0;
    std::uint8_t previous = p[0];
    while (n < 4 && (previous & 0x80)) previous = p[++n];
    return n;
}

}  // namespace

// Single-byte headers are whole at once. A timestamp or extension header with bit 7 is whole once
// one of the next four bytes ends the continuation. Any other header needs its payload too; for
// example, 0x03 (four-byte port 0) needs five bytes held.
bool PacketWhole(const std::uint8_t* p, std::size_t held) {
    if (held == 0) return false;
    std::uint8_t h = p[0];
    if (IsSync(h) || h == 0x70 || IsReserved(h)) return true;
    if (IsLocalTimestamp(h) || IsExtension(h) || IsGlobalTimestamp(h)) {
        if (!(h & 0x80)) return true;
        for (std::size_t i = 1; i < held && i <= 4; ++i)
            if (!(p[i] & 0x80)) return true;
        return false;
    }
    return held > PayloadSize(h);
}

SwvTrace::SwvTrace(std::mutex& lock)
    : lock_(lock), swo_(new std::uint8_t[kSwoBufferSize]), liveBlock_(kBlockRecords), viewBlock_(kBlockRecords) {}

// Copies only what fits in the remaining buffer space and returns that count, which is zero when
// the buffer is full.
std::size_t SwvTrace::SwoAppend(std::span<const std::uint8_t> bytes) {
    std::size_t n = std::min(bytes.size(), kSwoBufferSize - swoFill_);
    std::memcpy(swo_.get() + swoFill_, bytes.data(), n);
    swoFill_ += n;
    return n;
}

void SwvTrace::ClearCounters() {
    overflowCount_ = 0;
    unknownCount_ = 0;
    delayedCount_ = 0;
}

// Decodes the packet whose header is p[0] into current_; the bytes it takes.
// The caller has made sure the packet is whole.
std::size_t SwvTrace::DecodePacket(const std::uint8_t* p) {
    TraceRecord& c = current_;
    const std::uint8_t h = p[0];
    if (IsSync(h)) return 1;
    if (h == 0x70) {
        c.type = kOverflow;
        overflowCount_.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    if (IsLocalTimestamp(h)) {
        std::uint64_t value = 0;
        std::size_t n = 0;
        bool delayed = false;
        if (h & 0x80) {
            n = ContinuationLength(p);
            for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t(p[1 + i] & 0x7F) << (7 * i);
            // The continued form is flagged delayed when either bit 4 or bit 5 of the header is
            // set.
            delayed = (h & 0x30) != 0;
        } else {
            // The single-byte form carries its delta in bits 4..6.
            value = (h >> 4) & 7;
        }
        // Local timestamps are deltas, added to the running count.
        localTimestamp_ += value;
        c.type = kLocalTimestamp;
        c.timestamp = localTimestamp_;
        c.flags |= kTimestampValid;
        if (delayed) c.flags |= kTimestampDelayed;
        return 1 + n;
    }
    if (IsExtension(h)) {
        // The payload of an extension packet is no packet of its own; taking
        // it with the header keeps it from being read as headers.
        return 1 + ((h & 0x80) ? ContinuationLength(p) : 0);
    }
    if (IsGlobalTimestamp(h)) {
        std::size_t n = ContinuationLength(p);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The fourth continuation byte carries only five bits, giving 26 bits in all.
            std::uint8_t bits = i < 3 ? 0x7F : 0x1F;
            value |= std::uint64_t(p[1 + i] & bits) << (7 * i);
        }
        // Header 0x94 replaces the low 26 bits. 0xB4 keeps them, clears everything above, and puts
        // its six bits at 26..31.
        if (h == 0x94) {
            globalTimestamp_ = (globalTimestamp_ & ~std::uint64_t(0x3FFFFFF)) | value;
        } else {
            globalTimestamp_ = (globalTimestamp_ & 0x3FFFFFF) | ((value & 0x3F) << 26);
        }
        c.type = kGlobalTimestamp;
        c.timestamp = globalTimestamp_;
        c.flags |= kTimestampValid;
        return 1 + n;
    }
    if (IsReserved(h)) {
        c.type = kUnknown;
        unknownCount_.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    const std::size_t size = PayloadSize(h);
    if (!(h & 4)) {  // instrumentation
        // The port comes from header bits 3..7. Ports 28 and 29 mark function entry and exit, and
        // their data word becomes the function number in UpdateStats.
        std::uint32_t port = h >> 3;
        c.data = Little(p + 1, size);
        c.number = port;
        c.flags |= kNumberValid | kDataValid;
        c.type = port == 28 ? kFunctionEnter : port == 29 ? kFunctionExit : kItmOutput;
        return 1 + size;
    }
    // Hardware source.
    const std::uint32_t comparator = (h >> 4) & 3;
    if (h == 0x05) {
        c.type = kEventCount;
        c.number = p[1];
        c.flags |= kNumberValid;
    } else if (h == 0x0E) {
        // The exception number is nine bits: p[1] and bit 0 of p[2]. Bits 4 and 5 of p[2] give
        // unknown, entry, exit or return.
        c.number = p[1] + 256u * (p[2] & 1u);
        static constexpr std::uint8_t kByFunction[4] = {kUnknown, kExceptionEnter, kExceptionExit, kExceptionReturn};
        c.type = kByFunction[(p[2] >> 4) & 3];
        c.flags |= kNumberValid;
    } else if (h == 0x15) {
        c.type = kPeriodicPcSleep;
    } else if (h == 0x17) {
        c.pc = Little(p + 1, 4);
        c.type = kPeriodicPc;
        c.flags |= kPcValid;
    } else if ((h & 0xCF) == 0x47) {
        c.pc = Little(p + 1, 4);
        c.type = kDataPc;
        c.number = comparator;
        c.flags |= kNumberValid | kPcValid;
    } else if ((h & 0xCF) == 0x4E) {
        c.address = Little(p + 1, 2);
        c.type = kDataAddress;
        c.number = comparator;
        c.flags |= kNumberValid | kAddressValid;
    } else if ((h & 0xC4) == 0x84) {
        c.data = Little(p + 1, size);
        c.type = (h & 8) ? kDataWrite : kDataRead;
        c.number = comparator;
        c.flags |= kNumberValid | kDataValid;
    } else {
        // A hardware packet we do not know still says how long it is; its
        // payload is skipped so that it is not read as headers.
        c.type = kUnknown;
    }
    return 1 + size;
}

// Decodes the buffer from swoRead_ to swoFill_ and stops at the first partial packet. Records that
// stand alone flush pending_ and are stored at once. A local timestamp completes pending_ and
// stores it. A data value of the same comparator merges into a pending PC or address record. Any
// other record flushes pending_ and takes its place.
void SwvTrace::TraceDecode() {
    std::uint8_t* buffer = swo_.get();
    std::size_t read = swoRead_;
    const std::size_t fill = swoFill_;
    for (;;) {
        // DecodePacket only ORs flags in, so they must be cleared before each packet.
        current_.flags = 0;
        current_.type = kEmpty;
        const std::size_t held = fill - read;
        // With five bytes or more every packet is whole.
        if (held < 5 && !PacketWhole(buffer + read, held)) break;
        idlePasses_ = 0;
        current_.header = buffer[read];
        read += DecodePacket(buffer + read);
        switch (current_.type) {
            case kOverflow:
            case kGlobalTimestamp:
            case kEventCount:
            case kUnknown:
                TraceStore(pending_);
                TraceStore(current_);
                pending_.type = kEmpty;
                break;
            case kLocalTimestamp:
                if (pending_.type != kEmpty) {
                    pending_.timestamp = current_.timestamp;
                    pending_.flags |= kTimestampValid;
                    if (current_.Has(kTimestampDelayed)) {
                        pending_.flags |= kTimestampDelayed;
                        delayedCount_.fetch_add(1, std::memory_order_relaxed);
                    }
                    TraceStore(pending_);
                    pending_.type = kEmpty;
                }
                break;
            case kDataRead:
            case kDataWrite:
                if ((pending_.type == kDataPc || pending_.type == kDataAddress) && pending_.number == current_.number) {
                    pending_.flags |= kDataValid;
                    pending_.data = current_.data;
                    pending_.header = current_.header;
                    pending_.type = current_.type;
                    break;
                }
                [[fallthrough]];
            case kItmOutput:
            case kExceptionEnter:
            case kExceptionExit:
            case kExceptionReturn:
            case kPeriodicPc:
            case kPeriodicPcSleep:
            case kDataPc:
            case kDataAddress:
            case kFunctionEnter:
            case kFunctionExit:
                TraceStore(pending_);
                pending_ = current_;
                break;
            default: break;
        }
    }
    // The partial packet left over is moved to the front, and reading starts there next pass.
    std::memmove(buffer, buffer + read, fill - read);
    swoFill_ = fill - read;
    swoRead_ = 0;
    // Each packet zeroes idlePasses_ and each pass raises it once, so pending_ is stored after
    // kIdlePassLimit passes counted from the last pass that decoded anything.
    if (++idlePasses_ >= kIdlePassLimit) {
        TraceStore(pending_);
        pending_.type = kEmpty;
        idlePasses_ = 0;
    }
}

// Exceptions are keyed by the low byte of their number, and functions by the low byte of their
// data word. An untimed entry still counts but records no times.
void SwvTrace::UpdateStats(const TraceRecord& r) {
    TraceStats* s = nullptr;
    bool enter = false;
    switch (r.type) {
        case kExceptionEnter: enter = true; [[fallthrough]];
        case kExceptionExit: s = &exceptionStats_[r.number & 0xFF]; break;
        case kFunctionEnter: enter = true; [[fallthrough]];
        case kFunctionExit: s = &functionStats_[r.data & 0xFF]; break;
        default: return;
    }
    const bool timed = r.Has(kTimestampValid);
    const std::uint64_t t = r.timestamp;
    s->shown = 0;
    if (enter) {
        s->inside = 1;
        ++s->count;
        if (!timed) return;
        // A first value of 0 counts as unset, so it is taken from the first timed entry.
        if (s->first == 0) s->first = t;
        s->last = t;
        s->enterAt = t;
        // The time outside spans from the previous timed exit to this entry.
        if (s->exitAt != 0) {
            auto out = std::int64_t(t - s->exitAt);
            s->minOut = std::min(s->minOut, out);
            s->maxOut = std::max(s->maxOut, out);
        }
        return;
    }
    if (timed) {
        s->exitAt = t;
        // The time inside counts only when an entry is open, and it is added to total.
        if (s->enterAt != 0 && s->inside == 1) {
            auto in = std::int64_t(t - s->enterAt);
            s->minIn = std::min(s->minIn, in);
            s->maxIn = std::max(s->maxIn, in);
            s->total += std::uint64_t(in);
        }
    }
    s->inside = 0;
}

// Empty records are ignored. An untimed exception or function record borrows the last timestamp
// seen when options bit 1 is set.
void SwvTrace::TraceStore(const TraceRecord& record) {
    if (record.type == kEmpty) return;
    TraceRecord r = record;
    r.prescaler = settings_.prescalerIndex;
    if (r.Has(kTimestampValid)) {
        lastTimestamp_ = r.timestamp;
    } else if ((r.type == kExceptionEnter || r.type == kExceptionExit || r.type == kFunctionEnter ||
                r.type == kFunctionExit) &&
               (settings_.options & 2)) {
        r.timestamp = lastTimestamp_;
        r.flags |= kTimestampValid;
    }
    // The statistics are read by the window under the same lock.
    std::lock_guard guard(lock_);
    UpdateStats(r);
    const std::uint32_t count = traceCount_.load(std::memory_order_relaxed);
    liveBlock_[count % kBlockRecords] = r;
    // The release store publishes the slot after it is written. The block is saved on the write
    // that fills its last slot, with the block number taken as count >> 16.
    traceCount_.store(count + 1, std::memory_order_release);
    if ((count + 1) % kBlockRecords == 0 && !blockFolder_.empty())
        WriteBlockFile(BlockFileName(count >> 16), liveBlock_);
}

// Records of the cached view block come without the lock. A record of the block still being filled
// comes from liveBlock_ under lock_. Any other block is loaded from its file into viewBlock_.
TraceRecord SwvTrace::FetchRecord(std::uint32_t n) {
    const int block = int(n >> 16);
    if (viewBlockNumber_ == block) return viewBlock_[n % kBlockRecords];
    {
        std::lock_guard guard(lock_);
        if ((n >> 16) == (traceCount_.load(std::memory_order_relaxed) >> 16)) return liveBlock_[n % kBlockRecords];
    }
    viewBlockNumber_ = block;
    if (!blockFolder_.empty()) ReadBlockFile(BlockFileName(std::uint32_t(block)), viewBlock_);
    return viewBlock_[n % kBlockRecords];
}

std::filesystem::path SwvTrace::BlockFileName(std::uint32_t block) const {
    return blockFolder_ / ("TraceRecord" + std::to_string(block) + ".REC");
}

// Only a full block is written: the header followed by the raw record bytes.
bool SwvTrace::WriteBlockFile(const std::filesystem::path& file, std::span<const TraceRecord> block) {
    if (block.size() != kBlockRecords) return false;
    std::vector<std::uint8_t> bytes(kBlockFileSize);
    std::memcpy(bytes.data(), kBlockHeader, kBlockHeaderSize);
    std::memcpy(bytes.data() + kBlockHeaderSize, block.data(), block.size_bytes());
    return platform::WriteFileAtomically(file, bytes);
}

// A missing file, a short header or a wrong header returns false and leaves block untouched.
bool SwvTrace::ReadBlockFile(const std::filesystem::path& file, std::span<TraceRecord> block) {
    if (block.size() != kBlockRecords) return false;
    std::ifstream in(file, std::ios::binary);
    char header[kBlockHeaderSize];
    if (!in.read(header, kBlockHeaderSize) || std::memcmp(header, kBlockHeader, kBlockHeaderSize) != 0) return false;
    // Read into a scratch block first: a short file leaves the shown block as it was.
    std::vector<TraceRecord> scratch(kBlockRecords);
    if (!in.read(reinterpret_cast<char*>(scratch.data()), std::streamsize(scratch.size() * sizeof(TraceRecord))))
        return false;
    std::copy(scratch.begin(), scratch.end(), block.begin());
    return true;
}

// Removes the names of at least 15 characters that start with TraceRecord and end in .REC in any
// letter case. Errors end the scan or are ignored.
void SwvTrace::DeleteBlockFiles() const {
    if (blockFolder_.empty()) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(blockFolder_, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < 15 || name.compare(0, 11, "TraceRecord") != 0) continue;
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
        if (ext != ".REC") continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

// The decode state is reset without the lock. The count, statistics and events shared with the
// window are reset under it, and viewBlockNumber_ -1 forces the next fetch to reload.
void SwvTrace::ResetData() {
    swoRead_ = swoFill_ = 0;
    current_ = {};
    pending_ = {};
    localTimestamp_ = globalTimestamp_ = lastTimestamp_ = 0;
    idlePasses_ = 0;
    ClearCounters();
    std::lock_guard guard(lock_);
    traceCount_ = 0;
    viewBlockNumber_ = -1;
    exceptionStats_.fill(TraceStats{});
    functionStats_.fill(TraceStats{});
    events_ = {};
}

}  // namespace quillon::arm::trace
