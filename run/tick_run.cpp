/*
 * Paces a run on one thread: each turn passes the boards, writes out, then waits for the next
 * tick. The wait does not say why it returned; the endDue call at the head of the loop turns a
 * stop request or a reached deadline into the end reason.
 */
#include "run/tick_run.h"

#include <algorithm>
#include <thread>

namespace fifo::run {

namespace {

bool stopRequested(const Run& run) {
    return run.stops() != nullptr && run.stops()->first() != StopKind::none;
}

// Waits until `due` or a stop request, whichever comes first, the front end keeping its
// progress.
void waitUntil(SteadyClock::time_point due, const Run& run, FrontEnd& frontEnd) {
    // Progress is refreshed before the due time is tested, so a tick that is already late still
    // gets one update.
    while (!stopRequested(run)) {
        const SteadyClock::time_point now = SteadyClock::now();
        frontEnd.progress(now);
        if (now >= due) {
            return;
        }
        // With 25 ms left, the sleeps are about 10, 10 and 5 ms, with the stop requests read
        // before each.
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - now, stopCheck));
    }
}

}  // namespace

record::EndReason outputGoneReason(const StopRequests* stops) {
    const StopKind stop = stops != nullptr ? stops->first() : StopKind::none;
    return stop != StopKind::none ? endReasonOf(stop) : record::EndReason::outputClosed;
}

std::optional<record::EndReason> afterWriteOut(bool written, const Run& run) {
    // Tested first, so lost output gives the reason even when the record has stopped too.
    if (!written) {
        return outputGoneReason(run.stops());
    }
    if (run.recordStopped()) {
        return record::EndReason::recordError;
    }
    return std::nullopt;
}

record::EndReason runTicks(Run& run, std::span<common::WindowOps* const> windows,
                           board::BoardLibrary& library, board::PerfCounter& counter,
                           SteadyClock::duration interval, FrontEnd& frontEnd) {
    PassClock clock(interval, SteadyClock::now());
    // Without a duration, max() lets the std::min below pick the clock's time.
    const SteadyClock::time_point deadline = run.rules().duration
                                                 ? run.startedAt() + *run.rules().duration
                                                 : SteadyClock::time_point::max();
    std::optional<record::EndReason> reason;
    while (!(reason = run.endDue(SteadyClock::now()))) {
        const SteadyClock::time_point fired = SteadyClock::now();
        run.beginTick(clock.nextIsLate());
        run.passEach(windows, library, counter);
        run.endTick();
        if ((reason = afterWriteOut(frontEnd.writeOut(), run))) {
            break;
        }
        if ((reason = run.endDue(SteadyClock::now()))) {
            break;
        }
        const SteadyClock::time_point done = SteadyClock::now();
        frontEnd.progress(done);
        waitUntil(std::min(clock.next(fired, done), deadline), run, frontEnd);
    }
    // The loop is left only with a reason set, so the dereference holds.
    return *reason;
}

}  // namespace fifo::run
