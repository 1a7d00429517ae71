#pragma once
// The instrument's analysis slot: the 8-channel logic analyser and the
// 8-channel waveform generator, with the logic probe (counter and frequency
// meter) that both images serve. Which of the two answers the class-3
// commands follows the analysis function in flash; the generator's wave
// memory and output belong to the hardware and keep running across a
// switch or a restart, so a pattern generated before switching to the
// analyser can be captured back through the loopback.
//
// Time is counted in 10 ns ticks from a time source (real or manual). The
// unit lives lazily: every command first catches up with the time passed.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "simulator/la/waveform.h"

namespace quillon::sim::la {

enum class Function { None, Analyser, Generator };
// The function named by the version word at the end of the analysis area.
Function FunctionOf(std::uint32_t analysisVersion);

constexpr int kDepth = 1024;                   // sample memory entries
constexpr int kWaveSteps = 2048;               // generator table entries
constexpr std::uint32_t kStampMask = 0x7FFFF;  // 19-bit time stamps
constexpr std::uint64_t kTickNs = 10;
constexpr std::uint64_t kGateTicks = 100000000;  // frequency meter gate: one second

// Register 4 bits as written (analyser) and as read (both).
namespace ctl {
constexpr std::uint8_t kRestart = 0x02, kReadOut = 0x04, kAutomatic = 0x08, kRun = 0x10, kRising = 0x20, kForce = 0x40;
constexpr std::uint8_t kWgLoop = 0x04;
}  // namespace ctl
namespace status {
constexpr std::uint8_t kWrapped = 0x01, kComplete = 0x02;  // generator: finished, running
}

struct Sample {
    std::uint8_t value = 0;
    std::uint32_t stamp = 0;
};

class Unit {
public:
    using TimeSource = std::function<std::uint64_t()>;  // nanoseconds
    // `loopback`: the analyser samples the generator's output instead of the built-in signals.
    Unit(TimeSource now, bool loopback);

    // The function the next commands address; a change starts the analyser afresh.
    void Select(Function f);
    Function function() const { return function_; }
    // The instrument restarted: the analyser forgets its capture; the generator plays on.
    void InstrumentRestart();

    // ---- the class-3 commands ----
    void WriteRegister(std::uint8_t reg, std::uint8_t value);
    std::uint8_t ReadRegister(std::uint8_t reg);
    // LaSetup: control, channel mask twice, level values, level mask, edge mask,
    // event count (LE16), post-trigger samples (LE16).
    void Setup(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 20> ReadStatus();
    std::array<std::uint8_t, 60> ReadSamples();
    // WgSetup: control, parameter, last step (low byte), 256-step blocks - 1.
    // False when the set-up announces more steps than the wave memory holds:
    // it is refused and the generator is left without a table.
    bool WgSetup(std::span<const std::uint8_t> bytes);
    // The data block just received becomes the next 1024 bytes of the wave table.
    void StoreBlock(std::span<const std::uint8_t> block);
    std::array<std::uint8_t, 6> ReadPosition();
    // ReadMeasurements: frequency (2 words, low first), counter (3 words),
    // probe levels (low byte), selected input, and a running request number.
    std::array<std::uint16_t, 8> Measurements();

    // ---- views for tests ----
    std::uint64_t NowTicks() const { return now_() / kTickNs; }
    std::uint8_t InputLevels();
    int WritePointer() const { return writePtr_; }
    bool Sampling() const { return sampling_; }
    bool GeneratorRunning();
    int WaveSteps() const { return int(steps_.size()); }

private:
    void CatchUp();
    const Waveform& Input() const { return loopback_ ? output_ : builtIn_; }
    // Analyser
    void ResetCapture();
    void StartSampling(std::uint64_t t);
    void SampleUntil(std::uint64_t to);
    void Store(std::uint8_t v, std::uint64_t t);
    bool Event(std::uint8_t prev, std::uint8_t v, bool first) const;
    void AnalyserControl(std::uint8_t value);
    // Probe
    void ProbeUntil(std::uint64_t to);
    // Generator
    void GeneratorControl(std::uint8_t value);
    bool BuildWave();
    void Play(std::uint64_t t);
    void Hold(std::uint64_t t);
    std::uint64_t Position(std::uint64_t t) const;
    void CheckFinished(std::uint64_t t);

    TimeSource now_;
    bool loopback_;
    Function function_ = Function::Analyser;
    std::uint64_t simTick_ = 0;
    std::array<std::uint8_t, 16> registers_{};
    Waveform builtIn_;

    // Analyser configuration (as set up, and as taken at the last restart).
    std::array<std::uint8_t, 10> setup_{0x08, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0x01};
    std::uint8_t control_ = 0x08;
    std::uint8_t mask_ = 0xFF, levelValues_ = 0, levelMask_ = 0, edgeMask_ = 0;
    std::uint16_t postTrigger_ = 511;
    bool automatic_ = true, rising_ = false;
    // Capture state.
    std::array<Sample, kDepth> memory_{};
    int writePtr_ = 0;
    int readPtr_ = 0;
    bool wrapped_ = false, complete_ = false, armed_ = false, sampling_ = false, triggered_ = false;
    std::uint16_t remainingEvents_ = 0, remainingSamples_ = 511;
    std::uint64_t cursor_ = 0;     // sampled up to here
    std::uint64_t lastStore_ = 0;  // tick of the newest entry
    std::uint8_t lastValue_ = 0;
    // Fast-forward through a repeating input that can no longer trigger.
    std::uint64_t totalWrites_ = 0;
    std::uint64_t quietSince_ = 0;  // sampling start or the last condition event
    bool marked_ = false;
    std::uint64_t totalChanges_ = 0;
    std::uint64_t markTick_ = 0, markWrites_ = 0, markChanges_ = 0;

    // Probe: counter and frequency meter on the selected input.
    int probeInput_ = 0;
    std::uint64_t probeTick_ = 0, gateStart_ = 0, gateCount_ = 0, counter_ = 0;
    std::uint32_t frequency_ = 0;
    std::uint16_t measurementRequests_ = 0;

    // Generator: wave memory, table, output.
    std::array<std::uint8_t, kWaveSteps * 4> table_{};
    int block_ = 0;
    std::uint8_t wgControl_ = 0x08;
    std::array<std::uint8_t, 4> wgSetup_{0x08, 0xFF, 0xFF, 3};
    std::vector<Waveform::Step> steps_;  // the table as set up
    std::vector<std::uint64_t> starts_;  // position of each step
    std::uint64_t period_ = 1;
    Waveform output_;  // what the output lines do from now on
    bool playing_ = false, finished_ = false;
    std::uint64_t origin_ = 0;   // tick at which the table position was 0 (while playing)
    std::uint64_t heldPos_ = 0;  // position while not playing
};

}  // namespace quillon::sim::la
