/*
 * Derives each tick's deadline from the one before, which PassClock keeps between calls.
 */
#include "run/pass_clock.h"

#include <algorithm>

namespace fifo::run {

SteadyClock::time_point nextTickDeadline(SteadyClock::time_point deadline,
                                         SteadyClock::time_point fired,
                                         SteadyClock::time_point done,
                                         SteadyClock::duration interval) {
    SteadyClock::time_point next = deadline + interval;
    // With a 100 ms interval, a tick due at 0 but fired at 60 leaves 40, under 50, so next becomes
    // 160.
    if (next - fired < interval / 2) {
        next = fired + interval;
    }
    if (done <= next) {
        return next;
    }
    // Continuing that example, passes done at 175 give 185.
    const SteadyClock::duration gap = std::min<SteadyClock::duration>(minTickGap, interval);
    return done + gap;
}

SteadyClock::time_point PassClock::next(SteadyClock::time_point fired,
                                        SteadyClock::time_point done) {
    // Computed before deadline_ is overwritten, so that late_ can compare the two.
    const SteadyClock::time_point cadence = deadline_ + interval_;
    deadline_ = nextTickDeadline(deadline_, fired, done, interval_);
    late_ = interval_ > SteadyClock::duration::zero() && deadline_ != cadence;
    return deadline_;
}

}  // namespace fifo::run
