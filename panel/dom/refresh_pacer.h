#pragma once
// Paces the ladder's redraws (and, with a shorter interval, the depth feed's
// receives). The books take every depth message at once, but the rows are
// drawn at most once an interval: a request that comes
// sooner after the last refresh waits for the rest of the interval, and the
// requests that come meanwhile fold into that one, so every change is on
// screen within about one interval. The pacer is pure logic: its times are
// milliseconds of a steady clock (SteadyClockMs), given by the caller.
#include <chrono>
#include <cstdint>

// Milliseconds of the steady clock: the times the pacers take.
inline int64_t SteadyClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class RefreshPacer {
public:
    static constexpr int64_t kIntervalMs = 33;  // about 30 refreshes a second

    explicit RefreshPacer(int64_t intervalMs = kIntervalMs) : interval_(intervalMs) {}

    // A refresh is asked for at `nowMs`: 0 when it may run now, else the
    // milliseconds left until it may.
    int64_t DelayFor(int64_t nowMs) const {
        if (!refreshed_) return 0;
        const int64_t elapsed = nowMs - last_;
        if (elapsed < 0 || elapsed >= interval_) return 0;  // a clock that went back does not hold it up
        return interval_ - elapsed;
    }
    // A refresh ran at `nowMs`, whatever asked for it.
    void Refreshed(int64_t nowMs) {
        last_ = nowMs;
        refreshed_ = true;
    }

private:
    int64_t interval_;
    int64_t last_ = 0;
    bool refreshed_ = false;
};
