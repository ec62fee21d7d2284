#include "window/tick_timer.h"

#include <algorithm>

namespace fifo::window {

std::chrono::milliseconds timerWait(TickTimer::Clock::time_point deadline,
                                    TickTimer::Clock::time_point now) {
    // Rounded down: the timer never wakes later than earlyWake before the deadline.
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(deadline - earlyWake - now);
    return std::max(wait, std::chrono::milliseconds(0));
}

TickTimer::TickTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval), clock_(interval, {}) {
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
        clock_ = run::PassClock(interval_, Clock::now() + interval_);
        schedule(clock_.deadline());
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
    while (Clock::now() < clock_.deadline()) {
    }
    const std::uint64_t generation = generation_;
    const Clock::time_point fired = Clock::now();
    lateTick_ = clock_.nextIsLate();
    emit timeout();
    lateTick_ = false;
    // Disabled (or disabled and enabled again) by the work itself: nothing to add.
    if (!enabled_ || generation != generation_) {
        return;
    }
    schedule(clock_.next(fired, Clock::now()));
}

}  // namespace fifo::window
