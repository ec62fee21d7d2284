#include "window/tick_timer.h"

#include <algorithm>

namespace fifo {

TickTimer::Clock::time_point nextTickDeadline(TickTimer::Clock::time_point deadline,
                                              TickTimer::Clock::time_point fired,
                                              TickTimer::Clock::time_point done,
                                              TickTimer::Clock::duration interval) {
    TickTimer::Clock::time_point next = deadline + interval;
    if (next - fired < interval / 2) {
        next = fired + interval;
    }
    return std::max(next, done + TickTimer::Clock::duration(minTickGap));
}

std::chrono::milliseconds timerWait(TickTimer::Clock::time_point deadline,
                                    TickTimer::Clock::time_point now) {
    // Rounded down: the timer never wakes later than earlyWake before the deadline.
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(deadline - earlyWake - now);
    return std::max(wait, std::chrono::milliseconds(0));
}

TickTimer::TickTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TickTimer::fire);
}

void TickTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    ++generation_;
    if (enabled) {
        deadline_ = Clock::now() + interval_;
        schedule(deadline_);
    } else {
        timer_.stop();
    }
}

void TickTimer::schedule(Clock::time_point deadline) {
    timer_.start(timerWait(deadline, Clock::now()));
}

void TickTimer::fire() {
    if (!enabled_) {
        return;
    }
    // The timer woke early on purpose; the tick begins at its deadline, never before.
    // A spin, not a sleep: waking from a sleep is what may come late.
    while (Clock::now() < deadline_) {
    }
    const std::uint64_t generation = generation_;
    const Clock::time_point fired = Clock::now();
    emit timeout();
    // Disabled (or disabled and enabled again) by the work itself: nothing to add.
    if (!enabled_ || generation != generation_) {
        return;
    }
    deadline_ = nextTickDeadline(deadline_, fired, Clock::now(), interval_);
    schedule(deadline_);
}

}  // namespace fifo
