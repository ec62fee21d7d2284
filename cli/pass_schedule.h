#pragma once

#include <chrono>

namespace fifo::cli {

// When passes start: one every `interval`, on a fixed grid of a steady clock, so that
// the waits do not add up to drift. Passes never overlap and never burst to catch up:
// when a pass ends after the next start was due, the next pass starts at once and the
// grid is laid anew from that moment.
template <typename Clock>
class PassSchedule {
  public:
    using time_point = typename Clock::time_point;
    using duration = typename Clock::duration;

    // The first pass is due at `firstStart`.
    PassSchedule(duration interval, time_point firstStart)
        : interval_(interval), due_(firstStart) {}

    time_point due() const { return due_; }

    // Called when a pass has ended at `now`: returns when the next pass is due.
    time_point next(time_point now) {
        due_ += interval_;
        late_ = interval_ > duration::zero() && due_ < now;
        if (due_ < now) {
            due_ = now;
        }
        return due_;
    }

    // True when the pass due next could not start on time: the one before ended after
    // the next start was due. Passes back to back (interval 0) are never late.
    bool nextIsLate() const { return late_; }

  private:
    duration interval_;
    time_point due_;
    bool late_ = false;
};

}  // namespace fifo::cli
