#include "workbench/fpga/player.h"

#include <chrono>
#include <thread>

#include "link/instrument_constants.h"
#include "link/update.h"

namespace quillon::fpga {

void StreamPlayer::ReadTdoBytes(std::size_t n) {
    readback_.clear();
    readback_.reserve(n);
    while (readback_.size() < n) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(kTdoPiece, n - readback_.size()));
        std::vector<std::uint8_t> got = port_.ReadTdo(piece);
        got.resize(piece, 0);  // a short reply compares as zeros, never as the previous bytes
        readback_.insert(readback_.end(), got.begin(), got.end());
    }
}

bool StreamPlayer::PlayStream() {
    stream_.StreamRewind();
    bool error = false, retry = false, stop = false, inLoop = false;
    std::uint32_t loopCounter = 0;
    std::size_t loopBody = 0;

    auto skip = [this](int n) {
        for (int i = 0; i < n; ++i) stream_.StreamNextByte();
    };

    while (!stop) {
        const std::uint8_t op = stream_.StreamNextByte();
        switch (op) {
            case OpEnd: stop = true; break;
            case OpPrint: skip(4); break;
            case OpFrequency: skip(2); break;
            case OpPio: skip(8); break;
            case OpTrst: skip(1); break;
            case OpLoop:
                loopCounter = stream_.StreamNext32();
                // A count of 0 would run a failing body about four billion
                // times; it gets the one pass an SVF loop always makes.
                if (loopCounter == 0) loopCounter = 1;
                loopBody = stream_.StreamPosition();
                inLoop = true;
                break;
            case OpEndLoop:
                if (retry) {
                    retry = false;
                    if (loopCounter > 0) --loopCounter;
                    if (loopCounter != 0) {
                        stream_.StreamSeek(loopBody);
                    } else {
                        error = true;
                        skip(4);
                        inLoop = false;
                    }
                } else {
                    skip(4);
                    inLoop = false;
                }
                break;
            case OpExec: port_.Run(kDefaultRunTimeoutMs); break;
            case OpExecTimeout: {
                const std::uint32_t v = stream_.StreamNext16();
                port_.Run(v >= kMinRunTimeoutMs ? v : kDefaultRunTimeoutMs);
                break;
            }
            case OpCount: port_.SetCount(stream_.StreamNext16()); break;
            case OpScanMode: port_.SetMode(stream_.StreamNextByte()); break;
            case OpControl: port_.SetControl(stream_.StreamNextByte()); break;
            case OpTms: port_.SetTms(stream_.StreamNextByte()); break;
            case OpTdi: {
                if (stream_.StreamProgressTick() && progress_) progress_->Step();
                const std::uint16_t n = stream_.StreamNext16();
                tdi_.resize(n);
                for (auto& b : tdi_) b = stream_.StreamNextByte();
                // The engine receives at most one data block per load (the
                // compiler never writes more); a longer load from a damaged
                // or hand-made stream would be cut short, so it fails instead.
                if (n > instrument::kDataBlockSize) {
                    error = true;
                    break;
                }
                port_.LoadTdi(static_cast<std::uint16_t>(8u * n), tdi_.data());
                break;
            }
            case OpTdo: {
                const std::uint16_t n = stream_.StreamNext16();
                ReadTdoBytes(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // Every expected byte is consumed, match or not.
                    if (stream_.StreamNextByte() != readback_[i]) retry = true;
                }
                break;
            }
            case OpTdoMasked: {
                const std::uint16_t n = stream_.StreamNext16();
                ReadTdoBytes(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t m = stream_.StreamNextByte();
                    const std::uint8_t e = stream_.StreamNextByte();
                    if ((readback_[i] & m) != (e & m)) retry = true;
                }
                break;
            }
            case OpEndClockLoop:
                // A counter already at 0 (a hand-made stream) ends the loop
                // instead of wrapping round.
                if (loopCounter > 0) --loopCounter;
                if (loopCounter != 0) {
                    stream_.StreamSeek(loopBody);
                } else {
                    skip(4);
                    inLoop = false;
                }
                break;
            case OpWait: {
                const std::uint32_t ms = stream_.StreamNext16();
                if (sleep_) sleep_(ms);
                else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                break;
            }
            default: error = true; break;
        }
        if (retry && !inLoop) error = true;
        // Once the link has failed every later command is a no-op and the
        // comparisons would only see stale bytes: stop at once.
        if (port_.Failed()) error = true;
        if (error) stop = true;
    }
    return error;
}

std::uint32_t ProbeIdcode(JtagPort& port, int irLength, std::uint32_t instruction, std::uint32_t tdiWord) {
    // The instruction travels in the 4 bytes of one load frame.
    if (irLength < 1 || irLength > 32) return 0;
    const std::uint8_t ir[4] = {std::uint8_t(instruction), std::uint8_t(instruction >> 8),
                                std::uint8_t(instruction >> 16), std::uint8_t(instruction >> 24)};
    const std::uint8_t dr[4] = {std::uint8_t(tdiWord), std::uint8_t(tdiWord >> 8), std::uint8_t(tdiWord >> 16),
                                std::uint8_t(tdiWord >> 24)};
    port.WriteRegister(99, 128);
    // One TCK with TMS 0.
    port.SetTms(0);
    port.SetControl(0x78);
    port.SetMode(kScanModeValue);
    // IR scan from IDLE back to IDLE.
    port.SetTms(0x33);
    port.LoadTdi(static_cast<std::uint16_t>(irLength), ir);
    port.SetCount(static_cast<std::uint16_t>(irLength - 1));
    port.SetControl(0x66);
    port.SetMode(kScanModeValue);
    // 32-bit DR scan from IDLE back to IDLE, captured bytes read back.
    port.SetTms(0x19);
    port.LoadTdi(32, dr);
    port.SetCount(31);
    port.SetControl(0x5D);
    std::vector<std::uint8_t> word = port.ReadTdo(4);
    if (port.Failed() || word.size() < 4) return 0;
    return std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16 |
        std::uint32_t(word[3]) << 24;
}

}  // namespace quillon::fpga
