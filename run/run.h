#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    PassOutcome outcome;
    bool failed = false;
    // False for a pass that a second stop request cut short: neither good nor failed,
    // and not counted.
    bool completed = true;
    std::string error;  // what ended the pass early, or empty
    // Microseconds from the pass's first register access to its end, by the pass's own
    // counter; 0 when it made none.
    std::uint64_t wallUs = 0;
};

// One run from its start to its end, the same for every front end: it runs each pass
// guarded, counts passes and failures per board, decides which boards are still in the
// run and when the run is over, counts the pass clock's ticks, words the summary, and
// hands every pass to the record writer. The front ends keep only presentation. Not
// thread-safe: one thread runs the passes (the window's), the record is written on the
// writer's own; stop requests may come from anywhere.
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
    // has now failed the most passes allowed leaves the run, which its results pane
    // says in a run of several boards.
    const PassResult& pass(std::size_t slot, WindowOps& window, BoardLibrary& library,
                           PerfCounter& counter);
    // One tick's passes: a pass on each board still due (`windows[slot]` is board slot's),
    // in slot order. A failed pass ends the tick there when the run stops on failure,
    // and a stop request cutting a pass short ends it too.
    void passEach(std::span<WindowOps* const> windows, BoardLibrary& library, PerfCounter& counter);

    // A tick of the pass clock begins, `late` when the clock had to move it off its
    // cadence; endTick() when its passes are over. run_end then carries the counts.
    void beginTick(bool late);
    void endTick();
    const std::optional<TickCount>& ticks() const { return ticks_; }

    // The operator changed a setting during the run: the record states the new ones
    // before the next pass. Unchanged settings write nothing.
    void settingsChanged(const RunSettings& settings);
    // The window's Stop at First Failure may be switched during a run.
    void setStopOnFailure(bool stop) { rules_.stopOnFailure = stop; }

    // False once board `slot` has failed the most passes allowed.
    bool active(std::size_t slot) const;
    // Whether board `slot` gets a pass in the next tick: still in the run, and short of
    // its pass count.
    bool due(std::size_t slot) const;
    // Why the run should end now, by its rules or a stop request, if it should; checked
    // between passes. The rules come first: a run that has done what was asked ended
    // by that, even if a stop request came with its last pass.
    std::optional<record::EndReason> endDue(SteadyClock::time_point now) const;
    SteadyClock::time_point startedAt() const { return steadyStart_; }

    // Ends the run: the run_end line, and waits until the record is on the disk and
    // its lock released. Once.
    void end(record::EndReason reason);
    // Whether a stop request ended the run before the end condition it was given, or a
    // hang-up ended it: not the run that was asked for. Known once ended.
    bool stoppedEarly() const { return stoppedEarly_; }

    const std::vector<record::BoardTally>& tallies() const { return tallies_; }
    std::uint64_t passes() const;
    std::uint64_t failed() const;
    // The whole run so far, as JUnit writes it.
    record::RunSummary summary() const;

    // "Summary: N passes run, M failed" for the whole run, and for board `slot` with
    // the failures that made it leave the run, if they did.
    std::string summaryLine() const;
    std::string boardSummaryLine(std::size_t slot) const;
    // "Ticks: N run, L late; passes took A ms a tick on average, M ms at most".
    std::string ticksLine() const;

    bool recording() const { return record_ != nullptr; }
    // The run's UUID, as its record names it.
    const std::string& runId() const { return runId_; }
    // Why the record stopped, once it has; the run itself goes on.
    std::optional<std::string> recordStopped() const;

  private:
    void guardedPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter);
    void reportPassLine(const std::string& line);
    void recordPass(std::size_t slot, WindowOps& window, record::SystemTime now);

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
    PassCapture capture_;
    PassResult result_;
    bool lastFailed_ = false;  // the last pass run, of any board, failed
    std::optional<TickCount> ticks_;
    SteadyClock::time_point tickStart_{};
};

}  // namespace fifo::run
