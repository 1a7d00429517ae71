#pragma once
// The experiment box's hardware behind the STM32's pins: a 16-bit
// data/address shift register clocked by PA4 and a 2-bit clock-select register
// clocked by PA3 (both take their data from PA2), the 256-byte waveform memory
// written on the rising edge of PA6, and four keys on PB3..PB6 that pull their
// line low while pressed.
//
// The core calls PortDriven and BoxDrive from its own thread; keys and the
// views may be used from any other thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::sim {

using WaveTable = std::array<std::uint8_t, 256>;

enum class WaveKind { Sine, Square, Triangle, Other };

// The three tables the box's demonstration firmware writes.
WaveTable MakeWaveTable(WaveKind kind);
WaveKind ClassifyWaveTable(const WaveTable& table);
// The 16-bit sum of the bytes, named for a table of no known kind.
std::uint16_t WaveTableChecksum(const WaveTable& table);
// "sine table", ... or "a table of no known kind, checksum 0x1234".
std::string DescribeWaveTable(const WaveTable& table);
// "0x0061: PA0 PA5 PA6", or "0x0000: all low".
std::string DescribePortA(std::uint16_t outputs);

class ArmBoard {
public:
    static constexpr int kKeys = 4;
    static constexpr int kFirstKeyLine = 3;        // PB3
    static constexpr std::size_t kHistory = 1024;  // port A output changes kept

    // ---- the core's side ----
    // The lines a port drives: its output register where a pin is an output
    // (0 port A, 1 port B, 2 port C).
    void PortDriven(int port, std::uint16_t levels, std::uint16_t outputs);
    struct Drive {
        std::uint16_t mask = 0;    // lines the box drives
        std::uint16_t levels = 0;  // their levels
    };
    // What the box drives into a port's inputs; each call counts as one sample of the keys.
    Drive BoxDrive(int port);

    // ---- the user's side ----
    void SetKey(int key, bool pressed);
    bool KeyPressed(int key) const;
    // Port reads since the keys last changed: a firmware that polls its keys
    // has seen the present state once this has grown past its debounce.
    std::uint64_t KeySamples() const { return keySamples_; }

    // ---- views ----
    WaveTable WaveMemory() const;
    std::uint64_t WaveWrites() const;  // write strobes so far
    int ClockSetting() const;
    std::uint64_t ClockShifts() const;
    std::uint16_t PortAOutputs() const;
    // The latest port A output values, oldest first, each different from the one before.
    std::vector<std::uint16_t> PortAHistory() const;

    // Lines for a person watching, about what has settled since the last call:
    // the waveform memory when it holds a new table, the clock setting and
    // port A's output lines when they changed. Something counts as settled
    // once it has not changed between two calls, so calling this every few
    // tens of milliseconds also limits how fast lines come. Output lines that
    // never settle are shown every kBusyReports calls as still changing.
    std::vector<std::string> Report();
    static constexpr int kBusyReports = 20;

private:
    mutable std::mutex mutex_;
    std::uint16_t portA_ = 0;
    std::uint16_t shift_ = 0;
    int clock_ = 0;
    WaveTable memory_{};
    std::uint64_t writes_ = 0, clockShifts_ = 0, portAChanges_ = 0;
    std::deque<std::uint16_t> history_;
    std::atomic<std::uint8_t> keysPressed_{0};
    std::atomic<std::uint64_t> keySamples_{0};

    // What Report saw last time, and what it has told.
    struct Seen {
        std::uint64_t writes = 0, clockShifts = 0, portAChanges = 0;
    } seen_;
    WaveTable reportedTable_{};
    bool tableReported_ = false;
    int reportedClock_ = -1;
    int reportedPortA_ = -1;
    int portABusy_ = 0;  // calls in a row that saw port A change
};

}  // namespace quillon::sim
