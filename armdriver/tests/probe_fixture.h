#pragma once
// The simulated instrument with its ARM probe on a real pseudo-terminal,
// registered in a private ports directory, served from a thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simulator/arm/probe.h"
#include "simulator/device.h"
#include "testing/pty_peer.h"

namespace quillon::arm::testing {

// A tiny program: vector table, then an endless loop.
inline std::vector<std::uint8_t> LoopImage() {
    std::vector<std::uint8_t> image(64, 0xFF);
    auto put = [&](std::size_t at, std::uint32_t w) {
        for (int i = 0; i < 4; ++i) image[at + std::size_t(i)] = std::uint8_t(w >> (8 * i));
    };
    put(0, 0x2000C000);  // initial MSP: top of SRAM
    put(4, 0x08000009);  // reset handler (Thumb)
    image[8] = 0xFE;     // b .
    image[9] = 0xE7;
    return image;
}

// Reset lands at 0x08000008: r0 = r1 = 0, then the loop at 0x08000100:
// adds r0,#1 (0x100); adds r1,#1 (0x102); b 0x100 (0x104).
inline std::vector<std::uint8_t> CountingLoopImage() {
    std::vector<std::uint8_t> image(0x400, 0xFF);
    auto put16 = [&](std::size_t at, std::uint16_t h) {
        image[at] = std::uint8_t(h);
        image[at + 1] = std::uint8_t(h >> 8);
    };
    put16(0, 0xC000);
    put16(2, 0x2000);  // initial MSP
    put16(4, 0x0009);
    put16(6, 0x0800);     // reset handler
    put16(0x08, 0x2000);  // movs r0,#0
    put16(0x0A, 0x2100);  // movs r1,#0
    put16(0x0C, 0xE078);  // b 0x100
    put16(0x100, 0x3001);
    put16(0x102, 0x3101);
    put16(0x104, 0xE7FC);
    return image;
}

// A line model: each reply waits `latencyUs` plus its bytes at `bytesPerS` (0: no limit).
struct ProbeLine {
    int latencyUs = 0;
    long bytesPerS = 0;
};

class ProbeInstrument {
public:
    explicit ProbeInstrument(sim::ArmTargetConfig config = DefaultConfig(), bool withProbe = true,
                             ProbeLine line = ProbeLine())
        : line_(line), peer_(dir_.path()), device_(sim::DeviceConfig{}) {
        if (withProbe) target_ = sim::InstallArmProbe(device_, config);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ProbeInstrument() {
        stop_ = true;
        thread_.join();
    }

    static sim::ArmTargetConfig DefaultConfig() {
        sim::ArmTargetConfig c;
        c.flashImage = LoopImage();
        return c;
    }

    const std::filesystem::path& portsDir() const { return dir_.path(); }
    sim::Stm32Target& target() { return target_->target(); }
    std::uint64_t frames() const { return frames_; }
    // Frames of one emulator command code seen so far.
    int CountOf(std::uint8_t code) const {
        std::lock_guard lock(seenMutex_);
        return counts_[code];
    }
    std::vector<std::uint8_t> LastFrameOf(std::uint8_t code) const {
        std::lock_guard lock(seenMutex_);
        return last_[code];
    }
    std::vector<std::vector<std::uint8_t>> FramesOf(std::uint8_t code) const;
    // The cable is pulled: the port hangs up.
    void Unplug() { unplug_ = true; }

private:
    void Serve() {
        while (!stop_) {
            if (unplug_) {
                peer_.Unplug();
                unplug_ = false;
                unplugged_ = true;
            }
            if (unplugged_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            auto frame = peer_.ReadFrame(50);
            if (frame.size() < 3 || frame[0] != frame.size() || !sim::ChecksumOk(frame)) continue;
            ++frames_;
            if (frame[1] == 3) {
                std::lock_guard lock(seenMutex_);
                ++counts_[frame[2]];
                last_[frame[2]] = frame;
                if (frame[2] >= 0x40) log_.push_back(frame);
            }
            sim::Response r;
            device_.Handle(sim::Frame(frame), r);
            long bytes = long(frame.size());
            for (const auto& p : r.packets) bytes += long(p.size());
            long waitUs = line_.latencyUs + (line_.bytesPerS ? bytes * 1000000 / line_.bytesPerS : 0);
            if (waitUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
            for (const auto& p : r.packets) peer_.Write(p);
        }
    }

    ProbeLine line_;
    quillon::testing::TempDir dir_;
    quillon::testing::PtyPeer peer_;
    sim::Device device_;
    std::shared_ptr<sim::ArmProbe> target_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> unplug_{false};
    bool unplugged_ = false;
    std::atomic<std::uint64_t> frames_{0};
    // What the serving thread has seen, read by the test's thread.
    mutable std::mutex seenMutex_;
    std::array<int, 256> counts_{};
    std::array<std::vector<std::uint8_t>, 256> last_{};
    std::vector<std::vector<std::uint8_t>> log_;

public:
    // Emulator frames seen, in order (read after the host has finished talking).
    std::vector<std::vector<std::uint8_t>> log() const {
        std::lock_guard lock(seenMutex_);
        return log_;
    }
    void ClearLog() {
        std::lock_guard lock(seenMutex_);
        log_.clear();
    }
};

inline std::vector<std::vector<std::uint8_t>> ProbeInstrument::FramesOf(std::uint8_t code) const {
    std::vector<std::vector<std::uint8_t>> out;
    std::lock_guard lock(seenMutex_);
    for (const auto& f : log_)
        if (f[2] == code) out.push_back(f);
    return out;
}

}  // namespace quillon::arm::testing
