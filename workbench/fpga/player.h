#pragma once
// The stream player: executes a compiled command stream on the instrument's
// JTAG engine, one engine command per stream step, and compares the captured
// TDO bytes with the expected ones. Also the identification probe that the
// programming flow runs before it chooses files.
#include <cstdint>
#include <functional>
#include <vector>

#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/jtag_port.h"

namespace quillon::link {
class ProgressSink;
}

namespace quillon::fpga {

// Readback arrives in pieces of at most this many bytes.
inline constexpr std::uint16_t kTdoPiece = 48;
// A step's time-out below this is replaced by kDefaultRunTimeoutMs.
inline constexpr std::uint32_t kMinRunTimeoutMs = 1000;
inline constexpr std::uint32_t kDefaultRunTimeoutMs = 10000;
inline constexpr std::uint8_t kScanModeValue = 16;

class StreamPlayer {
public:
    StreamPlayer(CommandStream& stream, JtagPort& port) : stream_(stream), port_(port) {}

    // Stepped once per progress tick of the stream (a hundredth of it).
    void SetProgress(link::ProgressSink* progress) { progress_ = progress; }
    // How a WAIT step pauses; tests may shorten it.
    void SetSleep(std::function<void(std::uint32_t ms)> sleep) { sleep_ = std::move(sleep); }

    // Plays the stream from position 0. True means failure: a TDO mismatch
    // outside a loop, a loop whose last pass still mismatched, an undefined
    // opcode, or a link that failed on the way.
    bool PlayStream();

    // Fills the readback buffer with n captured bytes, 48 at a time.
    void ReadTdoBytes(std::size_t n);
    const std::vector<std::uint8_t>& Readback() const { return readback_; }

private:
    CommandStream& stream_;
    JtagPort& port_;
    link::ProgressSink* progress_ = nullptr;
    std::function<void(std::uint32_t)> sleep_;
    std::vector<std::uint8_t> tdi_;
    std::vector<std::uint8_t> readback_;
};

// Reads the identification word of the device on the chain: an IR scan of
// `instruction` and a 32-bit DR scan with `tdiWord`, both from IDLE back to
// IDLE. 0 when the link has failed.
std::uint32_t ProbeIdcode(JtagPort& port, int irLength, std::uint32_t instruction, std::uint32_t tdiWord);

}  // namespace quillon::fpga
