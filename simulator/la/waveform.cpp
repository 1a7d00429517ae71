/*
 * Builds the step tables that Waveform answers from: each step's start position, the period, and
 * per-line running counts of rising edges, so Level, NextChange and RisingEdges each cost one
 * binary search instead of a walk through the ticks. Cursor walks the same start table forward one
 * step at a time, with base_ marking the tick at which the current pass began. BuiltInSignals
 * evaluates the test pattern only at the points where it can change within one period and merges
 * equal neighbours into steps of a looping waveform.
 */
#include "simulator/la/waveform.h"

#include <algorithm>
#include <cstring>

namespace quillon::sim::la {

// Played once from tick 0 and then held: no step boundaries to visit later.
Waveform::Waveform(std::uint8_t constant) : Waveform({{constant, 1}}, false, 0, constant) {}

// An empty list becomes one step at the `before` level, and zero-length steps are widened to one
// tick, so starts_ is strictly increasing and StepAt's search is well defined. Example: steps of
// 3, 0 and 5 ticks give starts 0, 3, 4 and a period of 9.
Waveform::Waveform(std::vector<Step> steps, bool loop, std::uint64_t origin, std::uint8_t before)
    : steps_(std::move(steps)), loop_(loop), origin_(origin), before_(before) {
    if (steps_.empty()) steps_.push_back({before, 1});
    std::uint64_t at = 0;
    starts_.reserve(steps_.size());
    for (auto& s : steps_) {
        s.ticks = std::max<std::uint64_t>(s.ticks, 1);
        starts_.push_back(at);
        at += s.ticks;
    }
    period_ = at;
    auto rises = [](std::uint8_t from, std::uint8_t to, int line) {
        return std::uint8_t(!(from >> line & 1) && (to >> line & 1));
    };
    // For values 0, 1, 0, 1 on a line, inner_ becomes 0, 1, 1, 2; wrap_ is 0 because the last
    // value 1 falls to the first value 0; atOrigin_ counts a rise from `before` into the first
    // step.
    for (int line = 0; line < 8; ++line) {
        auto& cum = inner_[std::size_t(line)];
        cum.assign(steps_.size(), 0);
        for (std::size_t k = 1; k < steps_.size(); ++k)
            cum[k] = cum[k - 1] + rises(steps_[k - 1].value, steps_[k].value, line);
        wrap_[std::size_t(line)] = rises(steps_.back().value, steps_.front().value, line);
        atOrigin_[std::size_t(line)] = rises(before_, steps_.front().value, line);
    }
}

// upper_bound finds the first start greater than p, so the step just before it holds p; starts_[0]
// is 0, so the index never falls before the first step. With starts 0, 3, 4 and p = 3, it points
// at index 2 and the result is step 1.
std::size_t Waveform::StepAt(std::uint64_t p) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), p);
    return std::size_t(it - starts_.begin()) - 1;
}

std::uint8_t Waveform::Level(std::uint64_t t) const {
    if (t < origin_) return before_;
    std::uint64_t rel = t - origin_;
    if (rel >= period_) {
        if (!loop_) return steps_.back().value;
        rel %= period_;
    }
    return steps_[StepAt(rel)].value;
}

// In a looping wave, the end of a pass counts as a step start. Example: period 9, origin 0, starts
// 0, 3, 4, t = 20 gives r = 2 in step 0, next start 3, result 21.
std::uint64_t Waveform::NextChange(std::uint64_t t) const {
    if (t < origin_) return origin_;
    std::uint64_t rel = t - origin_;
    if (!loop_) {
        if (rel >= period_) return kNever;
        std::size_t k = StepAt(rel);
        return k + 1 < starts_.size() ? origin_ + starts_[k + 1] : kNever;
    }
    std::uint64_t r = rel % period_;
    std::size_t k = StepAt(r);
    std::uint64_t next = k + 1 < starts_.size() ? starts_[k + 1] : period_;
    return t + (next - r);
}

// The edge into the first step is counted once, each full pass adds its inner edges plus the wrap
// edge, and the partial pass adds the count up to the step holding the position. Example: atOrigin
// 1, inner total 2, wrap 1, two full passes, partial count 1 gives 1 + 2*3 + 1 = 8.
std::uint64_t Waveform::EdgesUpTo(int line, std::uint64_t t) const {
    if (t < origin_) return 0;
    std::size_t l = std::size_t(line);
    std::uint64_t rel = t - origin_;
    std::uint64_t n = atOrigin_[l];
    const auto& cum = inner_[l];
    if (!loop_) return n + (rel >= period_ ? cum.back() : cum[StepAt(rel)]);
    std::uint64_t passes = rel / period_;
    return n + passes * (cum.back() + wrap_[l]) + cum[StepAt(rel % period_)];
}

std::uint64_t Waveform::RisingEdges(int line, std::uint64_t from, std::uint64_t to) const {
    if (line < 0 || line > 7 || to <= from) return 0;
    return EdgesUpTo(line, to) - EdgesUpTo(line, from);
}

// Before the origin k_ stays -1 and the first Advance enters step 0; past the end of a non-looping
// wave the cursor rests on the last step with nothing to follow.
Waveform::Cursor::Cursor(const Waveform& w, std::uint64_t t) : w_(&w) {
    if (t < w.origin_) {
        next_ = w.origin_;
        return;
    }
    std::uint64_t rel = t - w.origin_;
    if (!w.loop_ && rel >= w.period_) {
        k_ = std::ptrdiff_t(w.steps_.size()) - 1;
        next_ = kNever;
        return;
    }
    std::uint64_t pass = w.loop_ ? rel / w.period_ : 0;
    base_ = w.origin_ + pass * w.period_;
    k_ = std::ptrdiff_t(w.StepAt(rel - pass * w.period_));
    Aim();
}

void Waveform::Cursor::Aim() {
    std::size_t k = std::size_t(k_);
    if (k + 1 < w_->starts_.size()) next_ = base_ + w_->starts_[k + 1];
    else next_ = w_->loop_ ? base_ + w_->period_ : kNever;
}

// After the last step of a pass the cursor returns to step 0 and moves base_ one period on; once
// next_ is kNever it stays put and keeps returning the same level.
std::uint8_t Waveform::Cursor::Advance() {
    if (next_ == kNever) return w_->steps_[std::size_t(k_)].value;
    if (k_ < 0) {
        k_ = 0;
        base_ = w_->origin_;
    } else if (std::size_t(k_) + 1 < w_->steps_.size()) {
        ++k_;
    } else {
        k_ = 0;
        base_ += w_->period_;
    }
    Aim();
    return w_->steps_[std::size_t(k_)].value;
}

namespace {
// Each character takes ten bit slots of kBuiltInBaudTicks ticks: slot 0 is the low start bit,
// slots 1 to 8 carry the data bits lowest first, slot 9 is the high stop bit, and after the text
// the line idles high.
int UartLevel(std::uint64_t t) {
    std::size_t length = std::strlen(kBuiltInUartText);
    std::uint64_t bit = t / kBuiltInBaudTicks;
    std::size_t ch = std::size_t(bit / 10);
    if (ch >= length) return 1;  // idle
    int j = int(bit % 10);
    if (j == 0) return 0;  // start bit
    if (j == 9) return 1;  // stop bit
    return (std::uint8_t(kBuiltInUartText[ch]) >> (j - 1)) & 1;
}

std::uint8_t BuiltInLevel(std::uint64_t t) {
    std::uint8_t v = std::uint8_t((t / 50) & 0x0F);
    if (t % 10000 < 5000) v |= 0x10;
    if (t % 100000 < 50000) v |= 0x20;
    if (UartLevel(t)) v |= 0x40;
    if (t % 2500 < 100) v |= 0x80;
    return v;
}
}  // namespace

// Sampling BuiltInLevel at each cut gives the level until the next cut, so the table matches the
// per-tick pattern; the serial cuts stop after the last character's stop bit, where the line goes
// idle.
Waveform BuiltInSignals() {
    // Every line changes only at multiples of 50 ticks or at serial bit boundaries.
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t t = 0; t < kBuiltInPeriod; t += 50) cuts.push_back(t);
    for (std::uint64_t k = 1; k * kBuiltInBaudTicks < kBuiltInPeriod && k <= 10 * std::strlen(kBuiltInUartText); ++k)
        cuts.push_back(k * kBuiltInBaudTicks);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(kBuiltInPeriod);
    std::vector<Waveform::Step> steps;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::uint8_t v = BuiltInLevel(cuts[i]);
        std::uint64_t d = cuts[i + 1] - cuts[i];
        if (!steps.empty() && steps.back().value == v) steps.back().ticks += d;
        else steps.push_back({v, d});
    }
    // Using the first value as `before` means no rising edge is counted at tick 0.
    std::uint8_t first = steps.front().value;
    return Waveform(std::move(steps), true, 0, first);
}

}  // namespace quillon::sim::la
