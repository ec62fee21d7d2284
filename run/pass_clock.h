#pragma once

#include <chrono>

namespace fifo::run {

using SteadyClock = std::chrono::steady_clock;

// The pause between the end of an overrunning tick and the next: time for the
// window's event loop to handle the operator's input and repaint. Never longer than the
// interval, so that passes back to back (interval 0) follow each other at once.
inline constexpr std::chrono::milliseconds minTickGap{10};

// When the next tick is due. `deadline` is when the tick just handled was due, `fired`
// when it actually began, `done` when its passes ended.
// - Normally: deadline + interval, the steady cadence.
// - If the tick began so late that this would come less than half an interval after
//   it, the cadence starts afresh from the tick's start: fired + interval. Ticks are
//   therefore never closer than half an interval.
// - Passes that ended by that moment leave it as it is: the next tick starts on time,
//   however short the time left, and is not late.
// - Passes that ended after it (a late pass): done + the gap (minTickGap, or the
//   interval when shorter): one tick soon after the long passes, never a burst of the
//   missed ones, and the cadence goes on from there. The gap follows late passes only,
//   as in the interleaving driver; an interval shorter than the gap would otherwise
//   make every tick late.
SteadyClock::time_point nextTickDeadline(SteadyClock::time_point deadline,
                                         SteadyClock::time_point fired,
                                         SteadyClock::time_point done,
                                         SteadyClock::duration interval);

// The pass clock of both front ends: one tick every interval on a steady cadence, so
// that waits do not add up to drift, with the one catch-up rule of nextTickDeadline.
// Ticks never overlap their passes and never burst to catch up. A tick that the rule
// moved off the cadence is late; the run's record counts those.
class PassClock {
  public:
    // The first tick is due at `firstDeadline`.
    PassClock(SteadyClock::duration interval, SteadyClock::time_point firstDeadline)
        : interval_(interval), deadline_(firstDeadline) {}

    SteadyClock::duration interval() const { return interval_; }
    // When the tick due next is due.
    SteadyClock::time_point deadline() const { return deadline_; }

    // The tick due at deadline() began at `fired` and its passes ended at `done`:
    // returns when the next tick is due.
    SteadyClock::time_point next(SteadyClock::time_point fired, SteadyClock::time_point done);

    // True when the tick due next is late: the passes of the tick before ended (or it
    // began) too late for the cadence. Passes back to back (interval 0) are never late.
    bool nextIsLate() const { return late_; }

  private:
    SteadyClock::duration interval_;
    SteadyClock::time_point deadline_;
    bool late_ = false;
};

}  // namespace fifo::run
