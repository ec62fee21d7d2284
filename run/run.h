#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "depth_check/depth_pass.h"
#include "record/tally.h"
#include "run/pass_capture.h"
#include "run/record_entry.h"
#include "run/record_writer.h"

namespace fifo::run {

using SteadyClock = std::chrono::steady_clock;

// When a run ends by itself. Zero or none: no such limit.
struct StopRules {
    bool stopOnFailure = false;     // after the first failed pass of any board
    std::uint64_t maxFailures = 0;  // a board leaves the run at this many failed passes
    std::uint64_t passes = 0;       // passes per board
    std::optional<SteadyClock::duration> duration;
};

// What a run is about, for its record.
struct RunInfo {
    std::string program;
    std::string library;  // path of the driver library loaded
    std::vector<record::BoardInfo> boards;
    RunSettings settings;
};

// What one guarded pass did.
struct PassResult {
    PassOutcome outcome;
    bool failed = false;
    std::string error;  // what ended the pass early, or empty
};

// One run from its start to its end, the same for every front end: it runs each pass
// guarded, counts passes and failures per board, keeps the first and last failure,
// decides when the run is over, and hands every pass to the record writer. The front
// ends keep only presentation. Not thread-safe: one thread runs the passes (the
// window's), the record is written on the writer's own.
class Run {
  public:
    // Starts the run; with a record, its run_start line is the first one queued.
    Run(RunInfo info, StopRules rules, std::unique_ptr<RecordWriter> record);
    // A run not ended by end() leaves its record without run_end, as a crash would.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // One pass on the run's board `slot` through `window`. Any exception that ends the
    // pass becomes one results line, "Error, pass ended early: <what>" (under the
    // pass's header, written first if the pass wrote none), and a failed pass. A
    // failing pass's results and trace lines go into the record with it.
    const PassResult& pass(std::size_t slot, WindowOps& window, BoardLibrary& library,
                           PerfCounter& counter);

    // The operator changed a setting during the run: the record states the new ones
    // before the next pass. Unchanged settings write nothing.
    void settingsChanged(const RunSettings& settings);

    // False once board `slot` has reached the most failures allowed.
    bool active(std::size_t slot) const;
    // Why the run should end now, by its rules, if it should; checked between passes.
    std::optional<record::EndReason> endDue(SteadyClock::time_point now) const;
    SteadyClock::time_point startedAt() const { return steadyStart_; }

    // Ends the run: the run_end line, and waits until the record is on the disk. Once.
    void end(record::EndReason reason);

    const std::vector<record::BoardTally>& tallies() const { return tallies_; }
    std::uint64_t passes() const;
    std::uint64_t failed() const;
    // The whole run so far, as JUnit writes it.
    record::RunSummary summary() const;

    bool recording() const { return record_ != nullptr; }
    // Why the record stopped, once it has; the run itself goes on.
    std::optional<std::string> recordStopped() const;

  private:
    void reportPassError(const std::string& what);

    RunInfo info_;
    StopRules rules_;
    std::unique_ptr<RecordWriter> record_;
    std::vector<record::BoardTally> tallies_;
    record::SystemTime started_;
    SteadyClock::time_point steadyStart_;
    std::optional<record::SystemTime> ended_;
    std::optional<record::EndReason> reason_;
    RunSettings recordedSettings_;
    PassCapture capture_;
    PassResult result_;
    bool anyFailed_ = false;
};

}  // namespace fifo::run
