#pragma once

#include <chrono>
#include <cstdint>

#include <QObject>
#include <QTimer>

namespace fifo {

// A pass clock (PollTime) whose ticks keep a steady period without piling up.
//
// Each tick is one single-shot timer started from a deadline on the steady clock,
// after the tick's work has returned: the next deadline is the previous one plus the
// interval, so timer latency does not add up over a run. A tick's work can therefore
// never overlap the next tick, and no tick waits behind it; after a late tick or an
// overrunning pass the next tick comes once, soon, never as a burst of catch-up ticks
// (nextTickDeadline). A periodic QTimer would not do: on some platforms it posts one
// event per period however long the work takes.
//
// A tick should start on its deadline, not merely after it. A timer set for the deadline
// would not do: the event loop's timers count whole milliseconds and the loop may wake a
// further millisecond late (it rounds its poll timeout up), and a thread woken from
// sleep is now and then late by several milliseconds even on an idle machine (about one
// wake-up in 400 by over 2 ms on the 2-core development machine, while a running thread
// was held up by over 2 ms not once in 20 s). The timer is therefore set to wake
// earlyWake before the deadline (timerWait), and the tick spins on the steady clock for
// the rest, so that it starts within a few microseconds of its deadline unless the
// wake-up was later than that margin. The cost is that spin: about earlyWake of
// processor time per tick.
//
// Enabled is the run state: a run is active exactly while the clock is enabled.
class TickTimer final : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;

    explicit TickTimer(std::chrono::milliseconds interval, QObject* parent = nullptr);

    // Enabling starts the clock: the first tick comes one interval later. Enabling an
    // enabled clock changes nothing; disabling drops any tick not yet delivered.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    std::chrono::milliseconds interval() const { return interval_; }

  signals:
    // One tick; the next is scheduled when the connected work has returned.
    void timeout();

  private:
    void fire();
    void schedule(Clock::time_point deadline);

    QTimer timer_;
    std::chrono::milliseconds interval_;
    Clock::time_point deadline_{};
    bool enabled_ = false;
    std::uint64_t generation_ = 0;  // counts enablings, so a tick knows it is stale
};

// How long before a tick's deadline its timer wakes: the timer's own rounding (up to 1 ms
// either way) plus the wake-up lateness to absorb, and short, because the user-interface
// thread spins for the rest.
inline constexpr std::chrono::milliseconds earlyWake{3};

// The wait to give the single-shot timer at `now` for a tick due at `deadline`: whole
// milliseconds, ending no later than earlyWake before the deadline; 0 when that is past.
std::chrono::milliseconds timerWait(TickTimer::Clock::time_point deadline,
                                    TickTimer::Clock::time_point now);

// The shortest pause between the end of an overrunning pass and the next tick: time
// for the event loop to handle the operator's input and repaint.
inline constexpr std::chrono::milliseconds minTickGap{10};

// When the next tick is due. `deadline` is when the tick just handled was due, `fired`
// when it actually began, `done` when its work ended.
// - Normally: deadline + interval, the steady cadence.
// - If the tick began so late that this would come less than half an interval after
//   it, the cadence starts afresh from the tick's start: fired + interval. Ticks are
//   therefore never closer than half an interval.
// - If that moment has passed (or is within minTickGap of the work's end): done +
//   minTickGap, one tick soon after the long pass, and the cadence goes on from there.
TickTimer::Clock::time_point nextTickDeadline(TickTimer::Clock::time_point deadline,
                                              TickTimer::Clock::time_point fired,
                                              TickTimer::Clock::time_point done,
                                              TickTimer::Clock::duration interval);

}  // namespace fifo
