#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "record/record_format.h"
#include "run/pass_clock.h"
#include "run/run.h"
#include "run/stop_request.h"

namespace fifo::run {

// What a front end does around a run's passes, on the thread that runs the run.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Writes out what the passes left. False once its output is gone (a closed terminal,
    // a full disk): the run then ends (afterWriteOut).
    virtual bool writeOut() = 0;
    // Between passes, while the run goes on: a progress line kept current.
    virtual void progress(SteadyClock::time_point now) = 0;
};

// The end reason of a run whose front end's output is gone: a hang-up takes the terminal
// with it, so a stop request that came says why; without one, output_closed.
record::EndReason outputGoneReason(const StopRequests* stops);
// Why the run must end once its front end wrote out (`written`: FrontEnd::writeOut's
// answer), if it must: its output is gone (outputGoneReason), or its record stopped
// (record_error).
std::optional<record::EndReason> afterWriteOut(bool written, const Run& run);

// How long a wait between ticks goes at most without looking at the stop requests.
inline constexpr std::chrono::milliseconds stopCheck{10};

// Runs the ticks of the run's pass clock on the caller's thread until the run's rules or
// a stop request end it (endDue), or afterWriteOut says it must end: each tick a pass on
// every board still due (Run::passEach, `windows[slot]` board slot's), one every
// `interval` with the clock's catch-up rule, the run's duration cutting the wait short.
// After each tick the front end writes out; between ticks it keeps its progress, at least
// every stopCheck while the run waits, and a stop request ends the wait. Returns the
// reason the run ended.
record::EndReason runTicks(Run& run, std::span<common::WindowOps* const> windows,
                           board::BoardLibrary& library, board::PerfCounter& counter,
                           SteadyClock::duration interval, FrontEnd& frontEnd);

}  // namespace fifo::run
