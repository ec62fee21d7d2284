#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "depth_check/depth_pass.h"
#include "record/tally.h"
#include "run/pass_capture.h"
#include "run/pass_clock.h"
#include "run/record_entry.h"
#include "run/record_writer.h"
#include "run/run_description.h"
#include "run/stop_request.h"

namespace fifo::run {

// When a run ends by itself. Zero or none: no such limit.
struct StopRules {
    bool stopOnFailure = false;     // after a failed pass of any board
    std::uint64_t maxFailures = 0;  // a board leaves the run at this many failed passes
    std::uint64_t passes = 0;       // passes per board
    std::optional<SteadyClock::duration> duration;

    // Whether the run ends by itself once it has done what was asked: a pass count or
    // a duration. A run without one ends when it is stopped, and that is its normal end.
    bool hasEndCondition() const { return passes != 0 || duration.has_value(); }
};

// What one guarded pass did.
struct PassResult {
    depth_check::PassOutcome outcome;
    bool failed = false;
    // False for a pass that a second stop request cut short: neither good nor failed,
    // and not counted.
    bool completed = true;
    std::string error;  // what ended the pass early, or empty
    // In a run with limits: its readings out of limits and marginal ones; none without.
    std::optional<std::uint32_t> outOfLimits;
    std::optional<std::uint32_t> marginal;
    // Microseconds from the pass's first register access to its end, by the pass's own
    // counter; 0 when it made none.
    std::uint64_t wallUs = 0;
    // With this pass its board failed the most passes allowed (StopRules::maxFailures)
    // and left a run of several boards, which goes on without it; the front end says so.
    bool leftRun = false;
};

// How long the end of a run waits for the record writer to write its last lines and
// close the file before it gives the writer up.
inline constexpr std::chrono::seconds recordFinishBound{5};

// One run from its start to its end, the same for every front end: it runs each pass
// guarded, counts passes and failures per board, decides which boards are still in the
// run and when the run is over, counts the pass clock's ticks, words the summary, and
// hands every pass to the record writer. The front ends keep only presentation.
//
// Threads: a board's passes run on one thread at a time, and the passes of different
// boards may run on different threads (a rack run's RackSettings::threads): beginPass, endPass,
// due, active, endDue and the counts may be called from any of them. Everything else
// (pass, the ticks, settings, end, the summary texts) belongs to the run's own thread
// while no pass runs elsewhere. The record is written on the writer's own thread; stop
// requests may come from anywhere.
class Run {
  public:
    // Starts the run; with a record, its run_start line is the first one queued. With
    // `stops`, the run ends on a stop request, and a second request cuts the pass in
    // progress short.
    Run(RunInfo info, StopRules rules, std::unique_ptr<RecordWriter> record,
        const StopRequests* stops = nullptr);
    // A run not ended by end() leaves its record without run_end, as a crash would.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // One pass on the run's board `slot` through `window`. Any exception that ends the
    // pass becomes one results line, "Error, pass ended early: <what>" (under the
    // pass's header, written first if the pass wrote none), and a failed pass. A
    // failing pass's results and trace lines go into the record with it. A board that
    // has now failed the most passes allowed leaves the run; in a run of several boards
    // the record says so and the result's leftRun.
    const PassResult& pass(std::size_t slot, common::WindowOps& window,
                           board::BoardLibrary& library, board::PerfCounter& counter);
    // One tick's passes: a pass on each board still due (`windows[slot]` is board slot's),
    // in slot order. A failed pass ends the tick there when the run stops on failure,
    // and a stop request cutting a pass short ends it too.
    void passEach(std::span<common::WindowOps* const> windows, board::BoardLibrary& library,
                  board::PerfCounter& counter);

    // The same pass as pass(), for a driver that takes turns among boards: not yet begun,
    // giving the thread back at each of its waits (PassYield::always). Its board's next
    // call is endPass, however the pass ended; until then `window`, `library` and
    // `counter` must stay.
    depth_check::ResumablePass beginPass(std::size_t slot, common::WindowOps& window,
                                         board::BoardLibrary& library, board::PerfCounter& counter);
    // The pass beginPass gave for board `slot` has ended, normally or by `error` (what its
    // resume threw): guarded, counted and recorded as pass() does it. `late`: it began
    // late, its board's pass before having ended after it was due.
    const PassResult& endPass(std::size_t slot, common::WindowOps& window,
                              board::PerfCounter& counter, std::exception_ptr error, bool late);

    // A tick of the pass clock begins, `late` when the clock had to move it off its
    // cadence; endTick() when its passes are over. run_end then carries the counts.
    void beginTick(bool late);
    void endTick();
    // The ticks as a front end that times them itself counted them (a rack run, whose
    // boards keep clocks of their own), in place of beginTick and endTick.
    void setTicks(const TickCount& ticks) { ticks_ = ticks; }
    const std::optional<TickCount>& ticks() const { return ticks_; }

    // The operator changed a setting during the run: the record states the new ones
    // before the next pass. Unchanged settings write nothing.
    void settingsChanged(const RunSettings& settings);
    // The window's Stop at First Failure may be switched during a run.
    void setStopOnFailure(bool stop) { rules_.stopOnFailure = stop; }
    bool stopsOnFailure() const { return rules_.stopOnFailure; }

    // False once board `slot` has failed the most passes allowed.
    bool active(std::size_t slot) const;
    // Whether board `slot` gets a pass in the next tick: still in the run, and short of
    // its pass count.
    bool due(std::size_t slot) const;
    // Why the run should end now, by its rules or a stop request, if it should; checked
    // between passes. The rules come first: a run that has done what was asked ended
    // by that, even if a stop request came with its last pass.
    std::optional<record::EndReason> endDue(SteadyClock::time_point now) const;
    // The part of endDue that no pass decides: the duration has passed, or a stop
    // request came. Costs the same however many boards the run has.
    std::optional<record::EndReason> endRequested(SteadyClock::time_point now) const;
    const StopRequests* stops() const { return stops_; }
    const StopRules& rules() const { return rules_; }
    SteadyClock::time_point startedAt() const { return steadyStart_; }

    // Ends the run: the run_end line, and waits until the record is on the disk and
    // its lock released, at most `bound`: a writer stuck on a frozen disk or a FIFO that
    // nobody reads is then abandoned (finishRecord), and recordStopped() says so. Once.
    void end(record::EndReason reason, SteadyClock::duration bound = recordFinishBound);
    // The JUnit file that endAtExit writes, as the front end would have at the run's end;
    // none by default.
    void setExitJUnit(std::string path) { exitJUnit_ = std::move(path); }
    // For the exit handlers (run/exit_guard.h), from any thread, also the run's own inside
    // a pass, while other boards' passes may go on: the program is being ended from
    // within. Ends the run with reason library_exit as far as it safely can: the counts
    // taken within exitCountsWait, the JUnit file written ("run interrupted: the driver
    // library ended the program"), run_end put on the disk within exitRecordWait (the
    // record refuses any line after it), and one line on standard error saying so. Never
    // throws, never waits longer; the process must end next.
    void endAtExit() noexcept;
    // Ends the run as end() does, but without waiting for the record: the writer goes on
    // writing its queue and run_end; finishRecord() waits for it. Once, in place of end().
    void endWithoutWaiting(record::EndReason reason);
    // Waits until the record is on the disk and its lock released, at most `bound`, and
    // no longer once `giveUp` (asked every 10 ms) says so. True when the record was
    // finished (or there is none); false when its writer was abandoned (see
    // RecordWriter::finishWithin): the record ends where its writer is stuck.
    bool finishRecord(SteadyClock::duration bound, const std::function<bool()>& giveUp);
    // Whether a stop request ended the run before the end condition it was given, or a
    // hang-up ended it: not the run that was asked for. Known once ended.
    bool stoppedEarly() const { return stoppedEarly_; }

    // Not while passes run on other threads.
    const std::vector<record::BoardTally>& tallies() const { return tallies_; }
    std::uint64_t passes() const;
    std::uint64_t failed() const;
    // The whole run so far, as JUnit writes it.
    record::RunSummary summary() const;

    // "Summary: N passes run, M failed" for the whole run, and for board `slot` with
    // the failures that made it leave the run, if they did, and its passes that started
    // late, if any did. In a run with limits each adds ", K marginal" when K > 0 and
    // ", J out of limits" (passes).
    std::string summaryLine() const;
    std::string boardSummaryLine(std::size_t slot) const;
    // "Ticks: N run, L late; passes took A ms a tick on average, M ms at most".
    std::string ticksLine() const;

    bool recording() const { return record_ != nullptr; }
    // The limits on board `slot`'s readings; nullptr: not checked.
    const limits::Limits* limitsOf(std::size_t slot) const;
    // The run's UUID, as its record names it.
    const std::string& runId() const { return runId_; }
    // Why the record stopped, once it has; the run itself goes on.
    std::optional<std::string> recordStopped() const;

  private:
    struct BoardPass;  // one board's pass under way, and what it found

    depth_check::ResumablePass makePass(std::size_t slot, common::WindowOps& window,
                                        board::BoardLibrary& library, board::PerfCounter& counter,
                                        depth_check::PassYield yield);
    void reportPassLine(BoardPass& board, const std::string& line);
    record::RunSummary summaryHead() const;     // all but the boards
    bool activeLocked(std::size_t slot) const;  // with mutex_ held
    bool dueLocked(std::size_t slot) const;
    // Counts a completed pass (`counted`, null for one cut short) and queues its lines.
    void recordPass(std::size_t slot, BoardPass& board, record::SystemTime now, bool late,
                    const record::PassFacts* counted);

    RunInfo info_;
    StopRules rules_;
    std::unique_ptr<RecordWriter> record_;
    const StopRequests* stops_;
    std::vector<record::BoardTally> tallies_;
    record::SystemTime started_;
    SteadyClock::time_point steadyStart_;
    std::string runId_;
    std::optional<record::SystemTime> ended_;
    std::optional<record::EndReason> reason_;
    bool stoppedEarly_ = false;
    RunSettings recordedSettings_;
    std::vector<std::unique_ptr<BoardPass>> passes_;  // by slot
    // Guards the tallies and the flags below against the boards' threads.
    mutable std::mutex mutex_;
    bool lastFailed_ = false;  // the last pass run, of any board, failed
    // A pass failed while the run stops on failure: with passes of several boards under
    // way at once, a good one that ends after it does not make the run go on.
    bool failedToStop_ = false;
    bool exiting_ = false;  // endAtExit has taken the counts for run_end
    std::optional<TickCount> ticks_;
    std::string exitJUnit_;
    SteadyClock::time_point tickStart_{};
    bool tickLate_ = false;  // the tick in progress began late
};

}  // namespace fifo::run
