#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "record/record_format.h"
#include "run/interleaver.h"
#include "run/pass_clock.h"
#include "run/record_entry.h"
#include "run/run.h"
#include "run/tick_run.h"

namespace fifo::run {

// The ticks of a rack run, whose boards keep pass clocks of their own: tick n is the
// n-th pass of every board, as in a run whose ticks run each board's pass in turn. A
// tick is late when any of its passes started late. Its passes run at once, so they
// took as long as the longest of them, from its start to its end: once a late pass has
// moved a board's cadence, the time from the tick's first start to its last end would
// add the distance between the boards' cadences. A tick is over once every board still
// in the run has begun its pass of it and all those passes have ended.
//
// A board whose passes take longer than the interval falls behind the others; the ticks
// it has not yet reached stay open for it, at most maxOpen of them: beyond that the
// oldest is counted as it stands, and a pass that such a board begins for it later is
// left out of the times and of the late count.
class RackTicks {
  public:
    explicit RackTicks(std::size_t boards);

    // Board `slot` begins its next pass at `at`; returns that pass's tick, from 1.
    std::uint64_t begun(std::size_t slot, SteadyClock::time_point at);
    // The pass of tick `tick` of board `slot` ended at `at`; `late`: it started late.
    void ended(std::size_t slot, std::uint64_t tick, SteadyClock::time_point at, bool late);
    // Board `slot` takes no further pass.
    void finished(std::size_t slot);

    // Passes board `slot` has begun.
    std::uint64_t begunBy(std::size_t slot) const { return begun_.at(slot); }
    // The tick in progress: the most passes any board has begun.
    std::uint64_t inProgress() const { return highest_; }
    // Every tick begun, those not yet over counted as they stand.
    TickCount count() const;

    static constexpr std::size_t maxOpen = 4096;

  private:
    struct Tick {
        SteadyClock::duration longest{};  // of its passes ended so far
        std::size_t begun = 0;
        std::size_t ended = 0;
        bool late = false;
    };
    void close();
    static void add(TickCount& count, const Tick& tick);

    std::vector<std::uint64_t> begun_;              // by slot
    std::vector<SteadyClock::time_point> startOf_;  // by slot: its last pass's start
    std::vector<bool> finished_;
    std::size_t unfinished_;
    // boardsAt_[k]: boards still in the run that have begun lowest_ + k passes.
    std::deque<std::size_t> boardsAt_;
    std::uint64_t lowest_ = 0;
    std::uint64_t highest_ = 0;
    std::deque<Tick> open_;    // ticks first_ and on
    std::uint64_t first_ = 1;  // the oldest tick not yet counted
    TickCount closed_;
};

struct RackSettings {
    // Between the starts of one board's passes; 0: back to back.
    std::chrono::nanoseconds interval = defaultInterval;
    // Threads the boards are shared out to, board slot k to thread k mod N; never more
    // than there are boards. The first is the caller's.
    std::size_t threads = 1;
};

// What a front end does around a rack run's passes. Its upkeep, writeOut and then
// progress while the output lasts, comes on the caller's thread, between passes, about
// every upkeepEvery while the run lasts (and at least every busyUpkeepEvery while that
// thread's boards keep it busy), and once more when the passes are over.
class RackFrontEnd : public FrontEnd {
  public:
    // A pass of board `slot` has ended and is counted and recorded, with `result`: its
    // lines may go out now. On the thread that runs the board.
    virtual void passDone(std::size_t slot, const PassResult& result) = 0;

    static constexpr std::chrono::milliseconds upkeepEvery{10};
    static constexpr std::chrono::milliseconds busyUpkeepEvery{100};
};

// How a rack run went.
struct RackOutcome {
    record::EndReason reason = record::EndReason::passes;
    std::vector<BoardCadence> cadence;  // by slot: how each board kept its clock
    Lateness resumeLateness;            // how late passes were resumed, on every thread
};

// Runs the passes of a rack run until the run's rules or a stop request end it (or the
// front end cannot go on), every board on a pass clock of its own: one pass every
// `interval`, all boards' first passes at once. Each thread interleaves the passes of
// its boards (Interleaver): a board that waits gives the thread to the others, so a
// board whose passes are slow (stuck conversions) delays only its own next pass. When a
// board's pass ends after its next start was due, that next pass starts minTickGap
// after it (the interval, when shorter) and counts as late, and the board's cadence goes
// on from there.
//
// How it ends:
// - a board takes passes while the run says it is due (its pass count, the most failed
//   passes allowed);
// - the duration, a first stop request, a record that stopped or an output that is gone
//   (afterWriteOut) end the run after the tick in progress: a board that has not yet begun its pass
//   of that tick begins it when it is due, and begins no later one, so every board ends with the
//   same number of passes; only a board more than one tick behind (its passes take longer than the
//   interval) ends with the pass it has under way;
// - a failed pass when the run stops on failure, and a second stop request, end it at
//   once: no board begins a further pass, and the passes under way run to their ends
//   (after a second request, their next register access ends them, not completed).
// The run's ticks (Run::ticks) are RackTicks'. Returns the reason the run ended, by the
// run's rules first (endDue) unless the front end or the record gave out; an output that
// is gone when the last passes' lines are written out ends the run as after the last
// tick. An exception
// from the run, the front end or the window operations outside a pass ends every thread's
// passes under way and comes out of here.
RackOutcome runRack(Run& run, std::span<common::WindowOps* const> windows,
                    board::BoardLibrary& library, board::PerfCounter& counter,
                    const RackSettings& settings, RackFrontEnd& frontEnd);

}  // namespace fifo::run
