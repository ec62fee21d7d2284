#pragma once

#include <chrono>
#include <cstdint>

#include <QObject>
#include <QTimer>

#include "run/pass_clock.h"

namespace fifo::window {

// The window's pass clock (PollTime): the run core's PassClock driven by the event loop.
//
// Each tick is one single-shot timer started from a deadline on the steady clock,
// after the tick's work has returned: the next deadline comes from the pass clock's
// cadence and its one catch-up rule, so timer latency does not add up over a run, a
// tick's work never overlaps the next tick, and no tick waits behind it. A periodic
// QTimer would not do: on some platforms it posts one event per period however long the
// work takes.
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
    using Clock = run::SteadyClock;

    explicit TickTimer(std::chrono::milliseconds interval, QObject* parent = nullptr);

    // Enabling starts the clock: the first tick comes one interval later. Enabling an
    // enabled clock changes nothing; disabling drops any tick not yet delivered.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    std::chrono::milliseconds interval() const { return interval_; }
    // While a tick is delivered: whether the pass clock had moved it off its cadence.
    bool lateTick() const { return lateTick_; }

  signals:
    // One tick; the next is scheduled when the connected work has returned.
    void timeout();

  private:
    void fire();
    void schedule(Clock::time_point deadline);

    QTimer timer_;
    std::chrono::milliseconds interval_;
    run::PassClock clock_;
    bool enabled_ = false;
    bool lateTick_ = false;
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

}  // namespace fifo::window
