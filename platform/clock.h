#pragma once
// Time limits of the link. A monotonic clock: a limit holds across midnight,
// the full hour and changes of the wall clock alike.
#include <chrono>
#include <cstdint>

namespace quillon::platform {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    explicit Deadline(int timeoutMs) : end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    bool Expired() const { return Clock::now() >= end_; }
    // Milliseconds left, rounded up, never negative; what poll() wants.
    int RemainingMs() const {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now()).count();
        if (left <= 0) return 0;
        return static_cast<int>((left + 999) / 1000);
    }

private:
    Clock::time_point end_;
};

void SleepMs(int ms);

}  // namespace quillon::platform
