#include "simulator/la/unit.h"

#include <algorithm>
#include <cstring>

#include "link/instrument_constants.h"

namespace quillon::sim::la {

namespace {
constexpr std::uint64_t kKeepAlive = std::uint64_t(kStampMask) + 1;  // one turn of the stamp counter
constexpr std::uint64_t kActivityTicks = 1000000;                    // 10 ms: a line that rose lately is "pulsing"
constexpr std::uint64_t kCounterMask = (std::uint64_t(1) << 48) - 1;

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t((at < b.size() ? b[at] : 0) | (at + 1 < b.size() ? b[at + 1] : 0) << 8);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
}  // namespace

Function FunctionOf(std::uint32_t analysisVersion) {
    if (analysisVersion == instrument::kLaVersion) return Function::Analyser;
    if (analysisVersion == instrument::kWgVersion) return Function::Generator;
    return Function::None;
}

Unit::Unit(TimeSource now, bool loopback) : now_(std::move(now)), loopback_(loopback), builtIn_(BuiltInSignals()) {
    simTick_ = NowTicks();
    probeTick_ = gateStart_ = simTick_;
    BuildWave();
}

// ---------------------------------------------------------------- time

void Unit::CatchUp() {
    std::uint64_t now = NowTicks();
    if (now <= simTick_) return;
    ProbeUntil(now);
    if (sampling_) SampleUntil(now);
    CheckFinished(now);
    simTick_ = now;
}

// ---------------------------------------------------------------- selection

void Unit::Select(Function f) {
    CatchUp();
    if (f == function_) return;
    function_ = f;
    InstrumentRestart();
}

void Unit::InstrumentRestart() {
    CatchUp();
    sampling_ = armed_ = complete_ = wrapped_ = triggered_ = false;
    writePtr_ = readPtr_ = 0;
    memory_.fill({});
    control_ = 0x08;
    std::uint8_t probe = registers_[8];
    registers_.fill(0);
    registers_[8] = probe;  // the probe's input selection is hardware, like the generator
}

// ---------------------------------------------------------------- registers

void Unit::WriteRegister(std::uint8_t reg, std::uint8_t value) {
    CatchUp();
    reg &= 15;
    registers_[reg] = value;
    if (reg == 8) {
        probeInput_ = value & 7;
        if (value & 0x40) counter_ = 0;  // every selection also clears the count
        // A gate that mixed two inputs would show neither's frequency: start a new one.
        gateStart_ = simTick_;
        gateCount_ = 0;
        return;
    }
    if (reg != 4) return;
    if (function_ == Function::Analyser) AnalyserControl(value);
    else if (function_ == Function::Generator) GeneratorControl(value);
}

std::uint8_t Unit::ReadRegister(std::uint8_t reg) {
    CatchUp();
    reg &= 15;
    if (reg != 4) return registers_[reg];
    if (function_ == Function::Analyser)
        return std::uint8_t((wrapped_ ? status::kWrapped : 0) | (complete_ ? status::kComplete : 0));
    if (function_ == Function::Generator)
        return std::uint8_t((finished_ ? status::kWrapped : 0) | (playing_ ? status::kComplete : 0));
    return 0;
}

// ---------------------------------------------------------------- analyser

void Unit::Setup(std::span<const std::uint8_t> bytes) {
    CatchUp();
    if (function_ != Function::Analyser) return;
    for (std::size_t i = 0; i < setup_.size(); ++i) setup_[i] = i < bytes.size() ? bytes[i] : 0;
}

void Unit::ResetCapture() {
    // The second copy of the channel mask is the memory's; both come from the same host byte.
    mask_ = setup_[1];
    levelValues_ = setup_[3];
    levelMask_ = setup_[4];
    edgeMask_ = setup_[5];
    remainingEvents_ = Le16(setup_, 6);
    postTrigger_ = Le16(setup_, 8);
    remainingSamples_ = postTrigger_;
    memory_.fill({});
    writePtr_ = readPtr_ = 0;
    wrapped_ = complete_ = triggered_ = sampling_ = false;
    armed_ = true;
}

void Unit::AnalyserControl(std::uint8_t value) {
    control_ = value;
    if (value & ctl::kRestart) ResetCapture();
    if (value & ctl::kForce) {
        // Whatever the memory holds is the capture now.
        complete_ = true;
        sampling_ = armed_ = false;
    }
    if (value & ctl::kReadOut) readPtr_ = 0;
    if ((value & ctl::kRun) && armed_ && !(value & ctl::kRestart)) {
        armed_ = false;
        automatic_ = value & ctl::kAutomatic;
        rising_ = value & ctl::kRising;
        StartSampling(simTick_);
    } else if (!(value & ctl::kRun)) {
        sampling_ = false;
    }
}

void Unit::Store(std::uint8_t v, std::uint64_t t) {
    memory_[std::size_t(writePtr_)] = {v, std::uint32_t(t) & kStampMask};
    lastStore_ = t;
    ++totalWrites_;
    if (++writePtr_ == kDepth) {
        writePtr_ = 0;
        wrapped_ = true;
    }
}

bool Unit::Event(std::uint8_t prev, std::uint8_t v, bool first) const {
    std::uint8_t lm = levelMask_ & mask_, em = edgeMask_ & mask_;
    if (((v ^ levelValues_) & lm) != 0) return false;
    if (em) {
        if (first) return false;
        return rising_ ? (~prev & v & em) != 0 : (prev & ~v & em) != 0;
    }
    // A level condition happens when the levels come to match; no condition at all: every change.
    if (lm == 0) return true;
    return first || ((prev ^ levelValues_) & lm) != 0;
}

void Unit::StartSampling(std::uint64_t t) {
    sampling_ = true;
    cursor_ = t;
    quietSince_ = t;
    marked_ = false;
    lastValue_ = Input().Level(t);
    Store(lastValue_, t);
    // After the first entry: the condition may already hold.
    bool event = !automatic_ && Event(lastValue_, lastValue_, true);
    if (event) {
        if (remainingEvents_ > 0) --remainingEvents_;
        else {
            triggered_ = true;
            if (remainingSamples_ == 0) complete_ = true, sampling_ = false;
        }
    }
}

void Unit::SampleUntil(std::uint64_t to) {
    const Waveform& input = Input();
    const std::uint64_t period = input.period();
    std::uint64_t at = cursor_;  // every entry up to here is stored
    Waveform::Cursor in(input, at);
    while (sampling_) {
        std::uint64_t change = in.next();
        std::uint64_t keepAlive = lastStore_ + kKeepAlive;
        std::uint64_t t = std::min(change, keepAlive);
        if (t > to) break;

        // Once a whole period of a repeating input has passed without a
        // condition event, none will ever come: the memory only cycles. Jump
        // whole periods ahead, keeping enough of them before `to` to refill
        // the memory exactly as sampling every change would have left it.
        if (!triggered_ && input.loops() && at >= quietSince_ + period) {
            if (!marked_) {
                marked_ = true;
                markTick_ = at;
                markWrites_ = totalWrites_;
                markChanges_ = totalChanges_;
            } else if (t > markTick_ + period) {
                // Entries of exactly one period. Only a period with a change
                // in it repeats its entries: across a still one the keep-alive
                // entries run to their own rhythm.
                std::uint64_t perPeriod = totalWrites_ - markWrites_;
                bool changed = totalChanges_ != markChanges_;
                std::uint64_t keep = perPeriod ? kDepth / perPeriod + 2 : 0;
                std::uint64_t periods = (to - at) / period;
                marked_ = false;
                if (changed && perPeriod && periods > keep) {
                    std::uint64_t k = periods - keep;
                    std::uint64_t writes = k * perPeriod;
                    if (std::uint64_t(writePtr_) + writes >= kDepth) wrapped_ = true;
                    writePtr_ = int((std::uint64_t(writePtr_) + writes) % kDepth);
                    totalWrites_ += writes;
                    lastStore_ += k * period;
                    at += k * period;
                    in = Waveform::Cursor(input, at);
                    marked_ = false;
                    quietSince_ = at;  // measure again before another jump
                    continue;
                }
            }
        }

        std::uint8_t v = t == change ? in.Advance() : lastValue_;
        at = t;
        bool event = false;
        if (v != lastValue_) {
            std::uint8_t prev = lastValue_;
            lastValue_ = v;
            ++totalChanges_;
            Store(v, t);
            event = !automatic_ && !triggered_ && Event(prev, v, false);
        } else if (t == keepAlive) {
            // Nothing changed for a whole turn of the stamp counter: an entry
            // with the same value keeps the time measurable.
            Store(v, t);
        } else {
            continue;
        }
        if (triggered_) {
            if (remainingSamples_ > 0) --remainingSamples_;
            if (remainingSamples_ == 0) complete_ = true, sampling_ = false;
        } else if (event) {
            quietSince_ = t;
            marked_ = false;
            if (remainingEvents_ > 0) {
                --remainingEvents_;
            } else {
                triggered_ = true;
                if (remainingSamples_ == 0) complete_ = true, sampling_ = false;
            }
        }
    }
    cursor_ = to;
}

std::array<std::uint8_t, 60> Unit::ReadSamples() {
    CatchUp();
    std::array<std::uint8_t, 60> out{};
    for (std::size_t i = 0; i < 15; ++i, ++readPtr_) {
        if (readPtr_ >= kDepth) continue;  // past the memory: zeros
        const Sample& s = memory_[std::size_t(readPtr_)];
        out[4 * i] = s.value;
        out[4 * i + 1] = std::uint8_t(s.stamp);
        out[4 * i + 2] = std::uint8_t(s.stamp >> 8);
        out[4 * i + 3] = std::uint8_t(s.stamp >> 16);
    }
    readPtr_ = std::min(readPtr_, kDepth);
    return out;
}

// ---------------------------------------------------------------- probe

void Unit::ProbeUntil(std::uint64_t to) {
    const Waveform& in = Input();
    // After a long quiet spell only the last gates matter for the meter.
    std::uint64_t gates = (to - gateStart_) / kGateTicks;
    if (gates >= 2) {
        std::uint64_t skipTo = gateStart_ + (gates - 1) * kGateTicks;
        counter_ = (counter_ + in.RisingEdges(probeInput_, probeTick_, skipTo)) & kCounterMask;
        probeTick_ = gateStart_ = skipTo;
        gateCount_ = 0;
    }
    while (probeTick_ < to) {
        std::uint64_t gateEnd = gateStart_ + kGateTicks;
        std::uint64_t end = std::min(to, gateEnd);
        std::uint64_t n = in.RisingEdges(probeInput_, probeTick_, end);
        counter_ = (counter_ + n) & kCounterMask;
        gateCount_ += n;
        probeTick_ = end;
        if (end == gateEnd) {
            frequency_ = std::uint32_t(std::min<std::uint64_t>(gateCount_, 0xFFFFFFFF));
            gateCount_ = 0;
            gateStart_ = end;
        }
    }
}

std::uint8_t Unit::InputLevels() {
    CatchUp();
    return Input().Level(simTick_);
}

std::array<std::uint8_t, 20> Unit::ReadStatus() {
    CatchUp();
    std::array<std::uint8_t, 20> out{};
    const Waveform& in = Input();
    std::uint8_t levels = in.Level(simTick_);
    std::uint64_t since = simTick_ > kActivityTicks ? simTick_ - kActivityTicks : 0;
    std::uint32_t states = 0;
    // 0 low, 1 high, 2 pulsing.
    for (int n = 0; n < 8; ++n) {
        std::uint32_t s = in.RisingEdges(n, since, simTick_) > 0 ? 2 : (levels >> n & 1);
        states |= s << (4 * n);
    }
    Put32(&out[0], states);
    Put32(&out[4], frequency_);
    Put32(&out[8], std::uint32_t(counter_));
    Put16(&out[12], std::uint32_t(counter_ >> 32));
    Put16(&out[14], remainingEvents_);
    Put16(&out[16], remainingSamples_);
    Put16(&out[18], std::uint32_t(writePtr_));
    return out;
}

std::array<std::uint16_t, 8> Unit::Measurements() {
    CatchUp();
    ++measurementRequests_;
    return {std::uint16_t(frequency_),     std::uint16_t(frequency_ >> 16),
            std::uint16_t(counter_),       std::uint16_t(counter_ >> 16),
            std::uint16_t(counter_ >> 32), Input().Level(simTick_),
            std::uint16_t(probeInput_),    measurementRequests_};
}

// ---------------------------------------------------------------- generator

void Unit::StoreBlock(std::span<const std::uint8_t> block) {
    CatchUp();
    if (function_ != Function::Generator) return;
    std::size_t n = std::min<std::size_t>(block.size(), instrument::kDataBlockSize);
    std::copy_n(block.begin(), n, table_.begin() + std::ptrdiff_t(block_) * instrument::kDataBlockSize);
    block_ = (block_ + 1) % int(table_.size() / instrument::kDataBlockSize);
}

bool Unit::WgSetup(std::span<const std::uint8_t> bytes) {
    CatchUp();
    if (function_ != Function::Generator) return true;
    for (std::size_t i = 0; i < wgSetup_.size(); ++i) wgSetup_[i] = i < bytes.size() ? bytes[i] : 0;
    return BuildWave();
}

bool Unit::BuildWave() {
    int count = wgSetup_[3] * 256 + wgSetup_[2] + 1;
    steps_.clear();
    starts_.clear();
    period_ = 1;
    if (count > kWaveSteps) {
        // More steps than the wave memory holds (an empty table announces
        // 0 - 1, read as 65536): the firmware cannot play it and says so. The
        // output stops and stays without a table until a set-up that fits.
        if (playing_) Hold(simTick_);
        heldPos_ = 0;
        finished_ = false;
        return false;
    }
    starts_.clear();
    std::uint64_t at = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = &table_[std::size_t(4 * i)];
        std::uint64_t ticks = (std::uint64_t(e[1]) | std::uint64_t(e[2]) << 8 | std::uint64_t(e[3]) << 16) + 1;
        steps_.push_back({e[0], ticks});
        starts_.push_back(at);
        at += ticks;
    }
    period_ = at;
    return true;
}

std::uint64_t Unit::Position(std::uint64_t t) const {
    if (!playing_) return heldPos_;
    std::uint64_t rel = t - origin_;
    return (wgControl_ & ctl::kWgLoop) ? rel % period_ : std::min(rel, period_);
}

void Unit::Play(std::uint64_t t) {
    if (heldPos_ >= period_ || heldPos_ > t) heldPos_ = 0;
    origin_ = t - heldPos_;
    playing_ = true;
    output_ = Waveform(steps_, (wgControl_ & ctl::kWgLoop) != 0, origin_, output_.Level(t));
}

void Unit::Hold(std::uint64_t t) {
    heldPos_ = Position(t);
    playing_ = false;
    output_ = Waveform(output_.Level(t));
}

void Unit::CheckFinished(std::uint64_t t) {
    if (!playing_ || (wgControl_ & ctl::kWgLoop) || t - origin_ < period_) return;
    Hold(t);
    heldPos_ = period_;
    finished_ = true;
}

void Unit::GeneratorControl(std::uint8_t value) {
    std::uint64_t t = simTick_;
    wgControl_ = value;
    if (value & ctl::kRestart) {
        // Stop, back to the first step, and the next blocks fill the table from its start.
        if (playing_) Hold(t);
        heldPos_ = 0;
        finished_ = false;
        block_ = 0;
        output_ = Waveform(0);
        return;
    }
    // Automatic output follows the target's run state; here the target always runs.
    bool run = value & (ctl::kRun | ctl::kAutomatic);
    if (run && !playing_ && !steps_.empty()) {
        if (finished_) heldPos_ = 0, finished_ = false;
        Play(t);
    } else if (!run && playing_) {
        Hold(t);
    }
}

bool Unit::GeneratorRunning() {
    CatchUp();
    return playing_;
}

std::array<std::uint8_t, 6> Unit::ReadPosition() {
    CatchUp();
    std::array<std::uint8_t, 6> out{};
    if (steps_.empty()) return out;
    std::uint64_t p = Position(simTick_);
    std::size_t k = steps_.size() - 1;
    std::uint64_t left = 0;
    if (p < period_) {
        k = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), p) - starts_.begin()) - 1;
        left = starts_[k] + steps_[k].ticks - p;
    }
    // The index is that of the step already fetched, one ahead of the one playing.
    left = std::min<std::uint64_t>(left, 0xFFFFFF);
    out[0] = playing_ || finished_ ? output_.Level(simTick_) : steps_[k].value;
    out[1] = std::uint8_t(left);
    out[2] = std::uint8_t(left >> 8);
    out[3] = std::uint8_t(left >> 16);
    Put16(&out[4], std::uint32_t(k + 1));
    return out;
}

}  // namespace quillon::sim::la
