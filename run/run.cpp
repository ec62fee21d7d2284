#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/current_error.h"
#include "common/text_format.h"
#include "record/host.h"
#include "record/junit.h"
#include "record/version.h"
#include "run/exit_guard.h"
#include "run/readings_check.h"

namespace fifo::run {

namespace {

// Now, to the millisecond the record keeps, so that the run's own JUnit output and one
// made from its record agree.
record::SystemTime nowInMilliseconds() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Thrown into a pass once a second stop request has come: the pass ends at its next
// register access.
struct PassCutShort {};

// The library as the run's pass sees it. A pass reaches the board through PIO_In32 and
// PIO_Out32 only, and every wait and busy poll of it makes one of them within
// microseconds: the counter reading at the first of them starts the pass's wall time,
// and once a second stop request has come, the next of them ends the pass.
class PassLibrary final : public board::ForwardingLibrary {
  public:
    PassLibrary(board::BoardLibrary& library, board::PerfCounter& counter,
                const StopRequests* stops)
        : ForwardingLibrary(library), counter_(counter), stops_(stops) {}

    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        access();
        return board::ForwardingLibrary::PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        access();
        return board::ForwardingLibrary::PIO_Out32(board, offset, value);
    }

    // The counter at the first register access; none when the pass made none.
    const std::optional<std::int64_t>& firstAccess() const { return first_; }

  private:
    // The stop check comes before the counter reading and the forwarded call, so the access that
    // throws never reaches the board. A pass cut short at its very first access leaves no start
    // reading, and its wall time is 0.
    void access() {
        if (stops_ != nullptr && stops_->passAbortRequested()) {
            throw PassCutShort{};
        }
        if (!first_) {
            first_ = counter_.now();
        }
    }

    board::PerfCounter& counter_;
    const StopRequests* stops_;
    std::optional<std::int64_t> first_;
};

// Whole microseconds in `ticks` of a counter of `frequency` ticks a second, without
// overflow for any reading difference; 0 for a counter that says no frequency.
std::uint64_t counterMicroseconds(std::int64_t ticks, std::int64_t frequency) {
    if (ticks <= 0 || frequency <= 0) {
        return 0;
    }
    constexpr std::int64_t perSecond = 1'000'000;
    // Whole seconds and the remainder are converted apart, because ticks * 1,000,000 would
    // overflow beyond about 9.2e12 ticks. 25,000,000 ticks at 10 MHz give 2 whole seconds,
    // 2,000,000, plus 5,000,000 left over, 500,000: 2,500,000 us in all.
    const auto whole = static_cast<std::uint64_t>(ticks / frequency) * perSecond;
    // Below a second: exact in a double for any counter up to some 9 GHz.
    const double rest =
        static_cast<double>(ticks % frequency) * perSecond / static_cast<double>(frequency);
    return whole + static_cast<std::uint64_t>(rest);
}

// Milliseconds with one decimal.
std::string millisecondsText(SteadyClock::duration value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f",
                  std::chrono::duration<double, std::milli>(value).count());
    return buffer;
}

std::string passesLine(std::uint64_t passes, std::uint64_t failed) {
    return "Summary: " + common::formatUnsigned(passes) + " passes run, " +
           common::formatUnsigned(failed) + " failed";
}

// ", K marginal" when K > 0, then ", J out of limits": a run with limits says how many
// passes its readings failed, none included.
std::string limitsCounts(std::uint64_t marginal, std::uint64_t outOfLimits) {
    std::string text;
    if (marginal > 0) {
        text += ", " + common::formatUnsigned(marginal) + " marginal";
    }
    return text + ", " + common::formatUnsigned(outOfLimits) + " out of limits";
}

}  // namespace

// One board's pass under way, and what it found: the copy of its lines for the record,
// the library as the pass sees it, and the result.
struct Run::BoardPass {
    PassCapture capture;
    std::optional<PassLibrary> library;
    PassResult result;
    std::string firstLimitLine;  // of this pass, or empty
};

Run::Run(RunInfo info, StopRules rules, std::unique_ptr<RecordWriter> record,
         const StopRequests* stops)
    : info_(std::move(info)),
      rules_(rules),
      record_(std::move(record)),
      stops_(stops),
      started_(nowInMilliseconds()),
      steadyStart_(SteadyClock::now()),
      runId_(randomRunId()),
      recordedSettings_(info_.settings) {
    for (record::BoardInfo& board : info_.boards) {
        board.serial = info_.details.serialOf(board.index);
        tallies_.push_back(record::BoardTally(board));
        passes_.push_back(std::make_unique<BoardPass>());
    }
    if (record_) {
        // Written at once, not with the next passes: from its start the run's record is
        // one that a reader (the window's Open Report, fifo-depth-report) can read.
        record::RunStartLine start;
        start.program = info_.program;
        start.version = programVersion;
        start.started = started_;
        start.host = record::hostName();
        start.user = record::userName();
        start.library = info_.library;
        start.pid = record::processId();
        start.runId = runId_;
        start.header = info_.details.header;
        start.boards = info_.boards;
        start.settings = recordSettings(info_.settings);
        start.limits = info_.limits;
        start.boardLimits = info_.boardLimits;
        record_->post(std::move(start), true);
    }
    runOpened(this);
}

Run::~Run() {
    runClosed(this);
    if (record_) {
        record_->finish();
    }
}

depth_check::ResumablePass Run::makePass(std::size_t slot, common::WindowOps& window,
                                         board::BoardLibrary& library, board::PerfCounter& counter,
                                         depth_check::PassYield yield) {
    BoardPass& board = *passes_.at(slot);
    board.capture.attach(window);
    board.capture.begin(record_ != nullptr);
    board.result.outcome = depth_check::PassOutcome{};
    board.result.error.clear();
    board.result.completed = true;
    board.result.leftRun = false;
    board.result.outOfLimits.reset();
    board.result.marginal.reset();
    board.library.emplace(library, counter, stops_);
    // The front end's window, its panes through the capture.
    return resumablePass(depth_check::PassWindow(window, window, window, board.capture),
                         *board.library, counter, board.result.outcome, yield);
}

depth_check::ResumablePass Run::beginPass(std::size_t slot, common::WindowOps& window,
                                          board::BoardLibrary& library,
                                          board::PerfCounter& counter) {
    return makePass(slot, window, library, counter, depth_check::PassYield::always);
}

const PassResult& Run::pass(std::size_t slot, common::WindowOps& window,
                            board::BoardLibrary& library, board::PerfCounter& counter) {
    std::exception_ptr error;
    try {
        depth_check::ResumablePass pass =
            makePass(slot, window, library, counter, depth_check::PassYield::whenWaiting);
        depth_check::runAlone(pass, counter);
    } catch (...) {
        error = std::current_exception();
    }
    return endPass(slot, window, counter, error, tickLate_);
}

const PassResult& Run::endPass(std::size_t slot, common::WindowOps& window,
                               board::PerfCounter& counter, std::exception_ptr error, bool late) {
    BoardPass& board = *passes_.at(slot);
    PassResult& result = board.result;
    // The pass has ended, however it ended; the lines below are not its work.
    const std::optional<std::int64_t> first =
        board.library ? board.library->firstAccess() : std::nullopt;
    if (first) {
        const std::uint64_t since = static_cast<std::uint64_t>(counter.now()) -
                                    static_cast<std::uint64_t>(*first);  // wraps as the counter
        result.wallUs = counterMicroseconds(static_cast<std::int64_t>(since), counter.frequency());
    } else {
        result.wallUs = 0;
    }
    board.library.reset();
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const PassCutShort&) {
            result.completed = false;
        } catch (...) {
            result.error = common::currentError();
            if (result.error.empty()) {
                result.error = "unknown error";
            }
        }
    }
    if (result.outcome.pass == 0) {
        result.outcome.pass = window.passCount();
    }
    const limits::Limits* limits = limitsOf(slot);
    if (limits != nullptr && result.completed) {
        // After the pass's last register access: the check costs the pass no board time.
        std::vector<std::string> lines;
        const ReadingsVerdict readings =
            checkReadings(*limits, result.outcome, window.settings().differential, lines);
        result.outOfLimits = readings.outOfLimits;
        result.marginal = readings.marginal;
        board.firstLimitLine = lines.empty() ? std::string() : lines.front();
        for (const std::string& line : lines) {
            reportPassLine(board, line);
        }
    }
    if (!result.completed) {
        reportPassLine(board, "Pass not completed: the run was stopped during it; not counted");
    } else if (!result.error.empty()) {
        reportPassLine(board, "Error, pass ended early: " + result.error);
    }
    result.failed = result.completed && (!result.error.empty() || result.outcome.failed() ||
                                         result.outOfLimits.value_or(0) > 0);
    const record::SystemTime now = std::chrono::system_clock::now();
    if (result.completed) {
        const depth_check::PassOutcome& o = result.outcome;
        record::PassFacts facts;
        facts.pass = o.pass;
        facts.time = now;
        facts.ok = !result.failed;
        facts.depth = o.depthRead ? std::optional(o.depth) : std::nullopt;
        facts.expected = o.expected;
        facts.stuck = o.stuckConversions;
        facts.error = result.error;
        facts.late = late;
        facts.outOfLimits = result.outOfLimits.value_or(0);
        facts.marginal = result.marginal.value_or(0);
        facts.firstLimitLine = board.firstLimitLine;
        recordPass(slot, board, now, late, &facts);
    } else {
        recordPass(slot, board, now, late, nullptr);
    }
    return result;
}

void Run::recordPass(std::size_t slot, BoardPass& board, record::SystemTime now, bool late,
                     const record::PassFacts* counted) {
    PassResult& result = board.result;
    std::optional<record::PassLine> entry;
    if (record_) {
        // The board's index never changes once the run has started.
        entry = passLine(tallies_.at(slot).board.index, now, result.outcome, !result.failed,
                         result.completed);
        entry->error = result.error;
        entry->wallUs = result.wallUs;
        entry->late = late;
        if (info_.hasLimits()) {
            entry->outOfLimits = result.outOfLimits.value_or(0);
            entry->marginal = result.marginal.value_or(0);
        }
        if (result.failed || !result.completed) {
            entry->results = board.capture.results().lines();
            entry->trace = board.capture.trace().lines();
        }
    }
    // Counted and queued for the record under one lock, so that endAtExit, which takes
    // the counts under it, finds every counted pass in the record before its run_end and
    // none after it.
    const std::lock_guard lock(mutex_);
    if (exiting_) {
        return;  // the program is being ended: run_end holds the counts as they stood
    }
    if (counted != nullptr) {
        lastFailed_ = result.failed;
        failedToStop_ = failedToStop_ || (result.failed && rules_.stopOnFailure);
        tallies_.at(slot).add(*counted);
    }
    const record::BoardTally& tally = tallies_.at(slot);
    const bool left = result.failed && !activeLocked(slot) && tally.failed == rules_.maxFailures;
    if (entry) {
        // A failed pass is put on the disk at once.
        record_->post(std::move(*entry), result.failed || !result.completed);
    }
    result.leftRun = left && info_.boards.size() > 1;
    if (result.leftRun && record_) {
        record_->post(record::BoardLeftLine{tally.board.index, now, record::EndReason::failures,
                                            tally.passes, tally.failed},
                      true);
    }
}

void Run::reportPassLine(BoardPass& board, const std::string& line) {
    try {
        // Under the pass header, which the pass writes before its first report.
        if (board.capture.results().empty()) {
            board.capture.appendResults(depth_check::passHeader(board.result.outcome.pass));
        }
        board.capture.appendResults(line);
    } catch (...) {
        // The window cannot take even this line: the record and the counts still say it.
    }
}

void Run::passEach(std::span<common::WindowOps* const> windows, board::BoardLibrary& library,
                   board::PerfCounter& counter) {
    for (std::size_t slot = 0; slot < windows.size(); ++slot) {
        if (!due(slot)) {
            continue;
        }
        const PassResult& result = pass(slot, *windows[slot], library, counter);
        if (!result.completed || (result.failed && rules_.stopOnFailure)) {
            return;
        }
    }
}

void Run::beginTick(bool late) {
    TickCount& count = ticks_ ? *ticks_ : ticks_.emplace();
    ++count.ticks;
    count.late += late ? 1 : 0;
    tickLate_ = late;
    tickStart_ = SteadyClock::now();
}

void Run::endTick() {
    if (ticks_) {
        const SteadyClock::duration took = SteadyClock::now() - tickStart_;
        ticks_->passTime += took;
        ticks_->longest = std::max(ticks_->longest, took);
    }
}

void Run::settingsChanged(const RunSettings& settings) {
    if (settings == recordedSettings_) {
        return;
    }
    recordedSettings_ = settings;
    if (record_) {
        record_->post(
            record::SettingsLine{std::chrono::system_clock::now(), recordSettings(settings)},
            false);
    }
}

const limits::Limits* Run::limitsOf(std::size_t slot) const {
    if (info_.limits) {
        return &*info_.limits;
    }
    const auto found = info_.boardLimits.find(info_.boards.at(slot).index);
    return found == info_.boardLimits.end() ? nullptr : &found->second;
}

bool Run::active(std::size_t slot) const {
    const std::lock_guard lock(mutex_);
    return activeLocked(slot);
}

bool Run::due(std::size_t slot) const {
    const std::lock_guard lock(mutex_);
    return dueLocked(slot);
}

bool Run::activeLocked(std::size_t slot) const {
    return rules_.maxFailures == 0 || tallies_.at(slot).failed < rules_.maxFailures;
}

bool Run::dueLocked(std::size_t slot) const {
    return activeLocked(slot) && (rules_.passes == 0 || tallies_.at(slot).passes < rules_.passes);
}

std::optional<record::EndReason> Run::endDue(SteadyClock::time_point now) const {
    {
        const std::lock_guard lock(mutex_);
        if (rules_.stopOnFailure && (lastFailed_ || failedToStop_)) {
            return record::EndReason::failure;
        }
        bool anyActive = false;
        bool allDone = true;
        for (std::size_t slot = 0; slot < tallies_.size(); ++slot) {
            if (activeLocked(slot)) {
                anyActive = true;
                allDone = allDone && !dueLocked(slot);
            }
        }
        if (!tallies_.empty() && !anyActive) {
            return record::EndReason::failures;
        }
        if (rules_.passes != 0 && allDone) {
            return record::EndReason::passes;
        }
    }
    return endRequested(now);
}

std::optional<record::EndReason> Run::endRequested(SteadyClock::time_point now) const {
    if (rules_.duration && now - steadyStart_ >= *rules_.duration) {
        return record::EndReason::duration;
    }
    if (stops_ != nullptr && stops_->first() != StopKind::none) {
        return endReasonOf(stops_->first());
    }
    return std::nullopt;
}

void Run::end(record::EndReason reason, SteadyClock::duration bound) {
    endWithoutWaiting(reason);
    finishRecord(bound, {});
}

bool Run::finishRecord(SteadyClock::duration bound, const std::function<bool()>& giveUp) {
    return !record_ || record_->finishWithin(SteadyClock::now() + bound, giveUp);
}

void Run::endWithoutWaiting(record::EndReason reason) {
    if (ended_) {
        return;
    }
    runClosed(this);
    ended_ = nowInMilliseconds();
    reason_ = reason;
    const bool stopped = reason == record::EndReason::interrupted ||
                         reason == record::EndReason::terminated ||
                         reason == record::EndReason::hangup;
    stoppedEarly_ = stopped && (rules_.hasEndCondition() || reason == record::EndReason::hangup);
    if (record_) {
        record_->post(runEndLine(*ended_, reason, passes(), failed(), ticks_), true);
        record_->close();
    }
}

std::uint64_t Run::passes() const {
    const std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const record::BoardTally& t : tallies_) {
        sum += t.passes;
    }
    return sum;
}

std::uint64_t Run::failed() const {
    const std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const record::BoardTally& t : tallies_) {
        sum += t.failed;
    }
    return sum;
}

void Run::endAtExit() noexcept {
    std::string said = info_.program + ": the driver library ended the program during the run";
    try {
        const SteadyClock::time_point countsBy = SteadyClock::now() + exitCountsWait;
        std::unique_lock lock(mutex_, std::defer_lock);
        while (!lock.try_lock()) {
            if (SteadyClock::now() >= countsBy) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!lock.owns_lock()) {
            said += "; its counts were not to be had: no JUnit file or run_end written";
        } else {
            exiting_ = true;  // no pass counted or recorded from here on
            std::vector<record::BoardTally> tallies = tallies_;
            lock.unlock();
            ended_ = nowInMilliseconds();
            reason_ = record::EndReason::libraryExit;
            record::RunSummary s = summaryHead();
            s.boards = std::move(tallies);
            std::string error;
            if (!exitJUnit_.empty() && !record::writeJUnit({s}, exitJUnit_, error)) {
                said += "; " + error;
            }
            if (record_ &&
                !record_->endWithin(runEndLine(*ended_, *reason_, s.passes(), s.failed(), ticks_),
                                    exitRecordWait)) {
                const std::optional<std::string> stopped = record_->stopReason();
                said += "; run_end not written: " +
                        (stopped ? "record stopped: " + *stopped
                                 : std::string("the record writer did not take it in time"));
            }
        }
        said += "; exit status " + std::to_string(exitLibraryEnded) + "\n";
        std::fputs(said.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Out of memory: the exit status still says what happened.
    }
}

record::RunSummary Run::summary() const {
    record::RunSummary s = summaryHead();
    const std::lock_guard lock(mutex_);
    s.boards = tallies_;
    return s;
}

record::RunSummary Run::summaryHead() const {
    record::RunSummary s;
    s.program = info_.program;
    s.version = std::string(programVersion);
    s.host = record::hostName();
    s.library = info_.library;
    s.started = started_;
    s.ended = ended_.value_or(nowInMilliseconds());
    s.reason = reason_;
    s.stoppedEarly = stoppedEarly_;
    s.limits = info_.hasLimits();
    return s;
}

std::string Run::summaryLine() const {
    std::string line = passesLine(passes(), failed());
    if (info_.hasLimits()) {
        const std::lock_guard lock(mutex_);
        std::uint64_t marginal = 0;
        std::uint64_t out = 0;
        for (const record::BoardTally& t : tallies_) {
            marginal += t.marginal;
            out += t.kindCount(record::FailureKind::outOfLimits);
        }
        line += limitsCounts(marginal, out);
    }
    return line;
}

std::string Run::boardSummaryLine(std::size_t slot) const {
    const std::lock_guard lock(mutex_);
    const record::BoardTally& tally = tallies_.at(slot);
    std::string line = passesLine(tally.passes, tally.failed);
    if (info_.hasLimits()) {
        line += limitsCounts(tally.marginal, tally.kindCount(record::FailureKind::outOfLimits));
    }
    if (!activeLocked(slot)) {
        line += "; left the run after " + common::formatUnsigned(tally.failed) + " failed passes";
    }
    if (tally.late > 0) {
        line += "; " + common::formatUnsigned(tally.late) + " started late";
    }
    return line;
}

std::string Run::ticksLine() const {
    const TickCount count = ticks_.value_or(TickCount{});
    const SteadyClock::duration mean =
        count.ticks == 0 ? SteadyClock::duration{}
                         : count.passTime / static_cast<SteadyClock::rep>(count.ticks);
    return "Ticks: " + common::formatUnsigned(count.ticks) + " run, " +
           common::formatUnsigned(count.late) + " late; passes took " + millisecondsText(mean) +
           " ms a tick on average, " + millisecondsText(count.longest) + " ms at most";
}

std::optional<std::string> Run::recordStopped() const {
    return record_ ? record_->stopReason() : std::nullopt;
}

}  // namespace fifo::run
