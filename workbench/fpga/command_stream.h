#pragma once
// The compiled JTAG program: a flat byte sequence of instrument-level steps.
// The SVF compiler writes it, the player reads it one step at a time. Every
// step mirrors one instrument JTAG command, so a step costs one exchange.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::fpga {

// The one failure the compiler unwinds with; `SvfCompile` catches it and
// returns `Result`. `Number` is the message number of the diagnostic.
class EAssembleException : public std::runtime_error {
public:
    EAssembleException(int number, int result)
        : std::runtime_error("svf compile error " + std::to_string(number)), Number(number), Result(result) {}
    int Number;
    int Result;
};

// Message and result of a full stream.
inline constexpr int kErrStreamFull = 1824;
inline constexpr int kResultStreamFull = 5;

enum Opcode : std::uint8_t {
    OpEnd = 0,
    OpPrint = 1,          // 4-byte marker mask
    OpFrequency = 2,      // 2-byte clock divider minus 1
    OpLoop = 3,           // 4-byte repeat count, body follows
    OpEndLoop = 4,        // 4-byte body position
    OpPio = 5,            // 8 characters
    OpTrst = 6,           // 1 byte mode
    OpExec = 7,           // run the prepared step, default time-out
    OpExecTimeout = 8,    // 2-byte time-out in ms
    OpCount = 9,          // 2-byte count minus 1
    OpScanMode = 10,      // 1 byte, always 16
    OpControl = 11,       // 1 control byte
    OpTms = 12,           // 1 TMS byte
    OpTdi = 13,           // 2-byte n, n bytes
    OpTdo = 14,           // 2-byte n, n expected bytes
    OpTdoMasked = 15,     // 2-byte n, n (mask, expected) pairs
    OpEndClockLoop = 16,  // 4-byte body position
    OpWait = 32,          // 2-byte milliseconds
};

enum class TapState : std::uint8_t {
    RESET,
    IDLE,
    DRSELECT,
    DRCAPTURE,
    DRSHIFT,
    DREXIT1,
    DRPAUSE,
    DREXIT2,
    DRUPDATE,
    IRSELECT,
    IRCAPTURE,
    IRSHIFT,
    IREXIT1,
    IRPAUSE,
    IREXIT2,
    IRUPDATE,
};
inline constexpr int kTapStateCount = 16;

const char* TapStateName(TapState s);
bool IsStableState(TapState s);

// TMS values that walk from one TAP state to another: a string of '0'/'1'
// whose rightmost character is clocked first; "" when no clock is needed.
// This is fixed data and deliberately not a shortest-path table.
std::string_view PathTable(TapState from, TapState to);

// TMS bits of a path string: the rightmost character becomes bit 0.
std::uint32_t PathBits(std::string_view path);

// One scan as the stream encoder sees it: length in bits and vectors stored
// least significant byte first (bit 0 of byte 0 is shifted first).
struct ScanRecord {
    std::uint32_t Length = 0;
    bool HasTdi = false;
    bool HasTdo = false;   // compare TDO when played
    bool HasMask = false;  // the comparison is masked
    bool HasSmask = false;
    std::vector<std::uint8_t> Tdi, Tdo, Mask, Smask;

    std::size_t ByteCount() const { return (std::size_t(Length) + 7) / 8; }
};

// Largest number of bytes a stream holds: a byte is stored only while the
// write position is below this.
inline constexpr std::size_t kStreamLimit = 0x9FFFFF;

class CommandStream {
public:
    CommandStream() = default;

    // --- writing ---------------------------------------------------------
    void StreamPut(std::uint8_t b) {
        if (buffer_.size() >= kStreamLimit) throw EAssembleException(kErrStreamFull, kResultStreamFull);
        buffer_.push_back(b);
    }
    void Put16(std::uint32_t v) {
        StreamPut(std::uint8_t(v >> 8));
        StreamPut(std::uint8_t(v));
    }
    void Put32(std::uint32_t v) {
        Put16(v >> 16);
        Put16(v & 0xFFFF);
    }
    void PutBytes(const std::uint8_t* p, std::size_t n);

    std::size_t WritePosition() const { return buffer_.size(); }
    // Cuts the stream back to `pos` (used to empty it or to drop an end mark).
    void Truncate(std::size_t pos) {
        if (pos < buffer_.size()) buffer_.resize(pos);
    }
    void Clear() {
        buffer_.clear();
        EndMarkPosition = -1;
    }
    // Position of the end mark that closes the last compiled program (-1: none).
    // Appending resumes there, so that a check written after it cannot hide
    // the appended program from the player.
    long long EndMarkPosition = -1;

    // Execution opcode for a step of `clocks` TCK clocks at `frequencyHz`.
    void EmitExec(std::uint64_t clocks, std::uint64_t frequencyHz);
    // A pure TMS move, cut from the right into groups of at most 8 values.
    void EmitTmsMove(std::string_view path, std::uint64_t frequencyHz);
    // A scan: `path` is the exit path written in front of the entry path,
    // `entryLength` the number of entry values (clocked first).
    void EmitScan(const ScanRecord& record, std::string_view path, std::size_t entryLength, std::uint64_t frequencyHz);
    // Run-test clocking; counts above 65536 become a clock loop.
    void EmitClocks(std::uint32_t count, std::uint64_t frequencyHz);

    // --- reading ---------------------------------------------------------
    void StreamRewind();
    std::uint8_t StreamNextByte() {
        if (read_ >= end_) return OpEnd;
        ++progressCounter_;
        return buffer_[read_++];
    }
    std::uint16_t StreamNext16();
    std::uint32_t StreamNext32();
    std::size_t StreamPosition() const { return read_; }
    void StreamSeek(std::size_t position) { read_ = position; }
    bool StreamProgressTick();

    const std::vector<std::uint8_t>& Bytes() const { return buffer_; }
    // Replaces the contents with a stream compiled elsewhere (a saved stream,
    // a test's hand-made program); nothing is known about its end mark.
    void Load(std::vector<std::uint8_t> bytes) {
        if (bytes.size() > kStreamLimit) bytes.resize(kStreamLimit);
        buffer_ = std::move(bytes);
        EndMarkPosition = -1;
        end_ = read_ = progressCounter_ = progressStep_ = 0;
    }

private:
    void EmitComparison(const ScanRecord& r, std::size_t offset, std::size_t n);

    std::vector<std::uint8_t> buffer_;
    std::size_t end_ = 0;
    std::size_t read_ = 0;
    std::size_t progressStep_ = 0;
    std::size_t progressCounter_ = 0;
};

}  // namespace quillon::fpga
