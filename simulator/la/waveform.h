#pragma once
// Eight digital lines as a table of timed steps, played once or repeated,
// in ticks of 10 ns. It is both the built-in test signal set and the
// generator's output, so the analyser samples either the same way. Levels,
// the next change and rising-edge counts are answered arithmetically, never
// by walking tick by tick: a frequency meter gates a whole second at a time.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillon::sim::la {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

class Waveform {
public:
    struct Step {
        std::uint8_t value = 0;
        std::uint64_t ticks = 1;  // at least 1
    };

    // Level 0 everywhere.
    Waveform() : Waveform(0) {}
    explicit Waveform(std::uint8_t constant);
    // The steps start at tick `origin`; before it the lines show `before`.
    // Without `loop` the last value holds after the last step.
    Waveform(std::vector<Step> steps, bool loop, std::uint64_t origin, std::uint8_t before);

    std::uint8_t Level(std::uint64_t t) const;
    // The first tick after t at which a step begins (the level may change there); kNever when none.
    std::uint64_t NextChange(std::uint64_t t) const;
    // Rising edges of line `line` at ticks in (from, to].
    std::uint64_t RisingEdges(int line, std::uint64_t from, std::uint64_t to) const;

    // Walks the step starts from a given tick on, one step at a time, for
    // samplers that visit every change: no search per step.
    class Cursor {
    public:
        Cursor(const Waveform& w, std::uint64_t t);
        // The tick of the next step start; kNever when none follows.
        std::uint64_t next() const { return next_; }
        // Moves to the next step start and returns the level from there.
        std::uint8_t Advance();

    private:
        void Aim();
        const Waveform* w_;
        std::ptrdiff_t k_ = -1;   // -1: before the origin
        std::uint64_t base_ = 0;  // tick at which the current pass began
        std::uint64_t next_ = kNever;
    };

    std::uint64_t period() const { return period_; }
    bool loops() const { return loop_; }
    const std::vector<Step>& steps() const { return steps_; }

private:
    // Rising edges at ticks up to and including t.
    std::uint64_t EdgesUpTo(int line, std::uint64_t t) const;
    // Index of the step that holds position p (0 <= p < period).
    std::size_t StepAt(std::uint64_t p) const;

    std::vector<Step> steps_;
    std::vector<std::uint64_t> starts_;  // position of each step within one pass
    std::uint64_t period_ = 1;
    bool loop_ = true;
    std::uint64_t origin_ = 0;
    std::uint8_t before_ = 0;
    // Per line: rising edges at the step starts 1..k, and the edge where a pass repeats.
    std::array<std::vector<std::uint32_t>, 8> inner_;
    std::array<std::uint8_t, 8> wrap_{};
    std::array<std::uint8_t, 8> atOrigin_{};
};

// The built-in test signals, repeating every millisecond:
//   lines 0-3  a 4-bit counter stepping every 500 ns (1 MHz, 500, 250, 125 kHz)
//   line 4     10 kHz clock, line 5  1 kHz clock (high in their first half)
//   line 6     "QUILLON\r\n" at 115200 baud, 8N1, idle high, once per millisecond
//   line 7     a 1 us pulse every 25 us (40 kHz)
Waveform BuiltInSignals();

// Ticks of one bit of the built-in serial line, and the text it repeats.
constexpr std::uint64_t kBuiltInBaudTicks = 868;
constexpr const char* kBuiltInUartText = "QUILLON\r\n";
constexpr std::uint64_t kBuiltInPeriod = 100000;

}  // namespace quillon::sim::la
