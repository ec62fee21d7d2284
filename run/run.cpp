#include "run/run.h"

#include <utility>

#include "common/current_error.h"
#include "common/text_format.h"
#include "record/version.h"
#include "run/host.h"

namespace fifo::run {

namespace {

// Now, to the millisecond the record keeps, so that the run's own JUnit output and one
// made from its record agree.
record::SystemTime nowInMilliseconds() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

Run::Run(RunInfo info, StopRules rules, std::unique_ptr<RecordWriter> record)
    : info_(std::move(info)),
      rules_(rules),
      record_(std::move(record)),
      started_(nowInMilliseconds()),
      steadyStart_(SteadyClock::now()),
      recordedSettings_(info_.settings) {
    for (const record::BoardInfo& board : info_.boards) {
        tallies_.push_back(record::BoardTally(board));
    }
    if (record_) {
        record_->post(
            RunStartEntry{started_, info_.program, std::string(programVersion), hostName(),
                          userName(), info_.library, info_.boards, info_.settings},
            false);
    }
}

Run::~Run() {
    if (record_) {
        record_->finish();
    }
}

const PassResult& Run::pass(std::size_t slot, WindowOps& window, BoardLibrary& library,
                            PerfCounter& counter) {
    capture_.attach(window);
    capture_.begin(record_ != nullptr);
    result_.error.clear();
    try {
        runPass(capture_, library, counter, result_.outcome);
    } catch (...) {
        result_.error = currentError();
        if (result_.error.empty()) {
            result_.error = "unknown error";
        }
    }
    if (!result_.error.empty()) {
        reportPassError(result_.error);
    }
    const PassOutcome& o = result_.outcome;
    result_.failed = !result_.error.empty() || o.failed();
    anyFailed_ = anyFailed_ || result_.failed;

    const record::SystemTime now = std::chrono::system_clock::now();
    record::PassFacts facts;
    facts.pass = o.pass;
    facts.time = now;
    facts.ok = !result_.failed;
    facts.depth = o.depthRead ? std::optional(o.depth) : std::nullopt;
    facts.expected = o.expected;
    facts.stuck = o.stuckConversions;
    facts.error = result_.error;
    record::BoardTally& tally = tallies_.at(slot);
    tally.add(facts);

    if (record_) {
        PassEntry entry{tally.board.index, now, o, !result_.failed, result_.error, {}, {}};
        if (result_.failed) {
            entry.results = capture_.results().lines();
            entry.trace = capture_.trace().lines();
        }
        // A failed pass is put on the disk at once.
        record_->post(std::move(entry), result_.failed);
        if (result_.failed && info_.boards.size() > 1 && !active(slot) &&
            tally.failed == rules_.maxFailures) {
            record_->post(BoardLeftEntry{tally.board.index, now, record::EndReason::failures,
                                         tally.passes, tally.failed},
                          true);
        }
    }
    return result_;
}

void Run::reportPassError(const std::string& what) {
    try {
        if (result_.outcome.pass == 0) {
            result_.outcome.pass = capture_.passCount();
        }
        // Under the pass header, which the pass writes before its first report.
        if (capture_.results().empty()) {
            capture_.appendResults("\r\nPASS: " + formatUnsigned(capture_.passCount()));
        }
        capture_.appendResults("Error, pass ended early: " + what);
    } catch (...) {
        // The window cannot take even this line: the record and the counts still say it.
    }
}

void Run::tick(bool late) {
    TickCount& count = ticks_ ? *ticks_ : ticks_.emplace();
    ++count.ticks;
    count.late += late ? 1 : 0;
}

void Run::settingsChanged(const RunSettings& settings) {
    if (settings == recordedSettings_) {
        return;
    }
    recordedSettings_ = settings;
    if (record_) {
        record_->post(SettingsEntry{std::chrono::system_clock::now(), settings}, false);
    }
}

bool Run::active(std::size_t slot) const {
    return rules_.maxFailures == 0 || tallies_.at(slot).failed < rules_.maxFailures;
}

std::optional<record::EndReason> Run::endDue(SteadyClock::time_point now) const {
    if (rules_.stopOnFailure && anyFailed_) {
        return record::EndReason::failure;
    }
    bool anyActive = false;
    bool allDone = true;
    for (std::size_t slot = 0; slot < tallies_.size(); ++slot) {
        if (active(slot)) {
            anyActive = true;
            allDone = allDone && rules_.passes != 0 && tallies_[slot].passes >= rules_.passes;
        }
    }
    if (!tallies_.empty() && !anyActive) {
        return record::EndReason::failures;
    }
    if (rules_.passes != 0 && allDone) {
        return record::EndReason::passes;
    }
    if (rules_.duration && now - steadyStart_ >= *rules_.duration) {
        return record::EndReason::duration;
    }
    return std::nullopt;
}

void Run::end(record::EndReason reason) {
    if (ended_) {
        return;
    }
    ended_ = nowInMilliseconds();
    reason_ = reason;
    if (record_) {
        record_->post(RunEndEntry{*ended_, reason, passes(), failed(), ticks_}, true);
        record_->finish();
    }
}

std::uint64_t Run::passes() const {
    std::uint64_t sum = 0;
    for (const record::BoardTally& t : tallies_) {
        sum += t.passes;
    }
    return sum;
}

std::uint64_t Run::failed() const {
    std::uint64_t sum = 0;
    for (const record::BoardTally& t : tallies_) {
        sum += t.failed;
    }
    return sum;
}

record::RunSummary Run::summary() const {
    record::RunSummary s;
    s.program = info_.program;
    s.version = std::string(programVersion);
    s.host = hostName();
    s.library = info_.library;
    s.started = started_;
    s.ended = ended_.value_or(nowInMilliseconds());
    s.reason = reason_;
    s.boards = tallies_;
    return s;
}

std::optional<std::string> Run::recordStopped() const {
    return record_ ? record_->stopReason() : std::nullopt;
}

}  // namespace fifo::run
