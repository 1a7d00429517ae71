#include "workbench/fpga/command_stream.h"

#include <algorithm>
#include <cmath>

namespace quillon::fpga {

namespace {

const char* const kStateNames[kTapStateCount] = {
    "RESET",    "IDLE",     "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE",
};

// Row: from-state, column: to-state, both in TapState order.
const char* const kPaths[kTapStateCount][kTapStateCount] = {
    {"", "0", "10", "010", "0010", "1010", "01010", "101010", "11010", "110", "0110", "00110", "10110", "010110",
     "1010110", "110110"},
    {"111", "", "1", "01", "001", "101", "0101", "10101", "1101", "11", "011", "0011", "1011", "01011", "101011",
     "11011"},
    {"11", "0110", "", "0", "00", "10", "010", "1010", "110", "1", "01", "001", "101", "0101", "10101", "1101"},
    {"11111", "011", "111", "", "0", "1", "01", "101", "11", "1111", "01111", "001111", "101111", "0101111", "10101111",
     "1101111"},
    {"11111", "011", "1011", "0111", "", "1", "01", "101", "11", "1111", "01111", "001111", "101111", "0101111",
     "10101111", "1101111"},
    {"1111", "01", "11", "011", "0011", "", "0", "10", "1", "111", "0111", "00111", "10111", "010111", "1010111",
     "110111"},
    {"11111", "011", "111", "0111", "00111", "10111", "", "1", "11", "1111", "01111", "001111", "101111", "0101111",
     "10101111", "1101111"},
    {"1111", "01", "11", "011", "0", "1011", "01011", "", "1", "111", "0111", "00111", "10111", "010111", "1010111",
     "110111"},
    {"111", "0", "1", "01", "001", "101", "0101", "10101", "", "11", "011", "0011", "1011", "01011", "101011", "11011"},
    {"1", "0110", "1110", "01110", "001110", "101110", "0101110", "10101110", "1101110", "", "0", "00", "10", "010",
     "1010", "110"},
    {"11111", "011", "111", "0111", "00111", "10111", "010111", "1010111", "110111", "1111", "", "0", "1", "01", "101",
     "11"},
    {"11111", "011", "111", "0111", "00111", "10111", "010111", "1010111", "110111", "1111", "01111", "", "1", "01",
     "101", "11"},
    {"1111", "01", "11", "011", "0011", "1011", "01011", "101011", "11011", "111", "0111", "00111", "", "0", "10", "1"},
    {"11111", "011", "111", "0111", "00111", "10111", "010111", "1010111", "110111", "1111", "01111", "001111",
     "101111", "", "1", "11"},
    {"1111", "01", "11", "011", "0011", "1011", "01011", "101011", "11011", "111", "0111", "00111", "10111", "010111",
     "", "1"},
    {"111", "0", "1", "01", "001", "101", "0101", "10101", "1101", "11", "011", "0011", "1011", "01011", "101011", ""},
};

inline std::uint8_t ByteAt(const std::vector<std::uint8_t>& v, std::size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

const char* TapStateName(TapState s) { return kStateNames[static_cast<int>(s)]; }

bool IsStableState(TapState s) {
    return s == TapState::RESET || s == TapState::IDLE || s == TapState::DRPAUSE || s == TapState::IRPAUSE;
}

std::string_view PathTable(TapState from, TapState to) { return kPaths[static_cast<int>(from)][static_cast<int>(to)]; }

std::uint32_t PathBits(std::string_view path) {
    std::uint32_t bits = 0;
    const std::size_t n = path.size();
    for (std::size_t i = 0; i < n && i < 32; ++i)
        if (path[n - 1 - i] == '1') bits |= 1u << i;
    return bits;
}

void CommandStream::PutBytes(const std::uint8_t* p, std::size_t n) {
    if (buffer_.size() + n > kStreamLimit) {
        // Store what fits so the stream looks exactly as if written byte by byte.
        while (n--) StreamPut(*p++);
        return;
    }
    buffer_.insert(buffer_.end(), p, p + n);
}

void CommandStream::EmitExec(std::uint64_t clocks, std::uint64_t frequencyHz) {
    // Estimated duration in microseconds; long steps carry their own time-out
    // so the instrument does not give up on a slow run-test or long shift.
    const double d = std::trunc(1000000.0 / double(frequencyHz) * double(clocks));
    if (d <= 2000.0) {
        StreamPut(OpExec);
        return;
    }
    const std::uint64_t us = d >= 1.8e19 ? UINT64_MAX : std::uint64_t(d);
    StreamPut(OpExecTimeout);
    // The operand holds at most 65535 ms: a longer step gets the longest
    // time-out there is, never a wrapped short one.
    Put16(std::uint32_t(std::min<std::uint64_t>(us / 1000 + 100, 0xFFFF)));
}

void CommandStream::EmitTmsMove(std::string_view path, std::uint64_t frequencyHz) {
    std::size_t remaining = path.size();
    while (remaining > 0) {
        const std::size_t take = remaining < 8 ? remaining : 8;
        const std::string_view group = path.substr(remaining - take, take);
        StreamPut(OpTms);
        StreamPut(std::uint8_t(PathBits(group)));
        StreamPut(OpControl);
        StreamPut(std::uint8_t(0x78 + (take - 1)));
        EmitExec(1, frequencyHz);
        remaining -= take;
    }
}

void CommandStream::EmitComparison(const ScanRecord& r, std::size_t offset, std::size_t n) {
    if (!r.HasTdo) return;
    if (r.HasMask) {
        StreamPut(OpTdoMasked);
        Put16(std::uint32_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            StreamPut(ByteAt(r.Mask, offset + i));
            StreamPut(ByteAt(r.Tdo, offset + i));
        }
    } else {
        StreamPut(OpTdo);
        Put16(std::uint32_t(n));
        for (std::size_t i = 0; i < n; ++i) StreamPut(ByteAt(r.Tdo, offset + i));
    }
}

void CommandStream::EmitScan(const ScanRecord& r, std::string_view path, std::size_t entryLength,
                             std::uint64_t frequencyHz) {
    // A zero-length scan would need a count of -1, which the instrument has
    // no meaning for; it shifts nothing, so nothing is written.
    if (r.Length == 0) return;
    const std::size_t T = path.size();
    const std::size_t E = entryLength;
    if (T == 0 || E >= T || T > 16 || (T > 8 && E < 2))
        throw std::logic_error("scan path does not leave the shift state");
    const std::size_t X = T - E;
    const std::uint32_t bits = PathBits(path);
    const std::size_t n = r.ByteCount();

    auto putTdi = [&](std::size_t offset, std::size_t count) {
        StreamPut(OpTdi);
        Put16(std::uint32_t(count));
        if (offset + count <= r.Tdi.size()) {
            PutBytes(r.Tdi.data() + offset, count);
        } else {
            for (std::size_t i = 0; i < count; ++i) StreamPut(ByteAt(r.Tdi, offset + i));
        }
    };

    StreamPut(OpScanMode);
    StreamPut(16);
    if (r.Length <= 8192) {
        StreamPut(OpCount);
        Put16(r.Length - 1);
        putTdi(0, n);
        if (T <= 8) {
            StreamPut(OpTms);
            StreamPut(std::uint8_t(bits));
            StreamPut(OpControl);
            StreamPut(std::uint8_t(0x40 | (E << 3) | (T - 1)));
            EmitExec(8 * n + T, frequencyHz);
        } else {
            // The control byte holds at most 8 TMS values: walk most of the
            // entry path as a plain move first, keep one entry value for the shift.
            StreamPut(OpTms);
            StreamPut(std::uint8_t(bits & ((1u << (E - 1)) - 1)));
            StreamPut(OpControl);
            StreamPut(std::uint8_t(0x78 + (E - 2)));
            EmitExec(E - 1, frequencyHz);
            StreamPut(OpTms);
            StreamPut(std::uint8_t(bits >> (E - 1)));
            StreamPut(OpControl);
            StreamPut(std::uint8_t(0x40 | (1 << 3) | (T - E)));
            EmitExec(8 * n + T - E + 1, frequencyHz);
        }
        EmitComparison(r, 0, n);
        return;
    }

    // Long scans go in chunks of 1024 bytes: the first enters the shift state,
    // the middle ones stay in it, the last one leaves it.
    StreamPut(OpCount);
    Put16(8191);
    putTdi(0, 1024);
    StreamPut(OpTms);
    StreamPut(std::uint8_t(bits & ((1u << E) - 1)));
    StreamPut(OpControl);
    StreamPut(std::uint8_t(0x40 | (E << 3) | E));
    EmitExec(E + 8192, frequencyHz);
    EmitComparison(r, 0, 1024);
    std::size_t offset = 1024;
    while (n - offset > 1024) {
        putTdi(offset, 1024);
        StreamPut(OpTms);
        StreamPut(0);
        StreamPut(OpControl);
        StreamPut(0x40);
        EmitExec(8192, frequencyHz);
        EmitComparison(r, offset, 1024);
        offset += 1024;
    }
    const std::size_t rest = n - offset;
    // The last chunk shifts exactly the bits that remain, so a length that is
    // not a whole number of bytes does not push padding bits into the device.
    const std::size_t restBits = std::size_t(r.Length) - 8 * offset;
    StreamPut(OpCount);
    Put16(std::uint32_t(restBits - 1));
    putTdi(offset, rest);
    StreamPut(OpTms);
    StreamPut(std::uint8_t(bits >> E));
    StreamPut(OpControl);
    StreamPut(std::uint8_t(0x40 + (X - 1)));
    EmitExec(8 * rest + X, frequencyHz);
    EmitComparison(r, offset, rest);
}

void CommandStream::EmitClocks(std::uint32_t count, std::uint64_t frequencyHz) {
    std::uint32_t rest = count;
    if (count > 65536) {
        StreamPut(OpCount);
        Put16(65535);
        StreamPut(OpLoop);
        Put32(count / 65536);
        const std::size_t body = WritePosition();
        StreamPut(OpControl);
        StreamPut(0x80);
        EmitExec(65536, frequencyHz);
        StreamPut(OpEndClockLoop);
        Put32(std::uint32_t(body));
        rest = count % 65536;
    }
    if (rest > 0) {
        StreamPut(OpCount);
        Put16(rest - 1);
        StreamPut(OpControl);
        StreamPut(0x80);
        EmitExec(rest, frequencyHz);
    }
}

void CommandStream::StreamRewind() {
    end_ = buffer_.size();
    read_ = 0;
    progressStep_ = end_ / 100;
    progressCounter_ = 0;
}

std::uint16_t CommandStream::StreamNext16() {
    const std::uint16_t hi = StreamNextByte();
    return std::uint16_t((hi << 8) | StreamNextByte());
}

std::uint32_t CommandStream::StreamNext32() {
    const std::uint32_t hi = StreamNext16();
    return (hi << 16) | StreamNext16();
}

bool CommandStream::StreamProgressTick() {
    if (progressCounter_ >= progressStep_) {
        progressCounter_ = 0;
        return true;
    }
    return false;
}

}  // namespace quillon::fpga
