/*
 * Follows a record's lines in file order and collects a message for each disagreement between a
 * line and those before it. runStart sets the starting time and an entry per board; pass and
 * boardLeft then update those entries, and runEnd compares its totals with their sums. Since every
 * later time is measured against the run's start, runStart has to be called before the run's other
 * lines. A contradiction does not stop the check: the state moves on to the new line's values, so
 * one slip is not reported again for each line after it.
 */
#include "record/record_check.h"

#include <algorithm>
#include <utility>

namespace fifo::record {

namespace {

std::string counts(std::uint64_t passes, std::uint64_t failed) {
    return std::to_string(passes) + (passes == 1 ? " pass and " : " passes and ") +
           std::to_string(failed) + " failed";
}

std::string boardName(std::int64_t board) {
    return "board " + std::to_string(board);
}

// Why a completed pass failed, as its writer judges it: a depth that is not the count
// expected (none read counts as wrong), a conversion given up still busy, an error that
// ended it. Empty for a good pass.
std::vector<std::string> failureReasons(const PassLine& pass) {
    std::vector<std::string> reasons;
    if (!pass.depth) {
        reasons.push_back("it has no depth");
    } else if (*pass.depth != pass.expected) {
        reasons.push_back("its depth " + std::to_string(*pass.depth) + " is not the expected " +
                          std::to_string(pass.expected));
    }
    if (pass.stuck > 0) {
        reasons.push_back(std::to_string(pass.stuck) +
                          (pass.stuck == 1 ? " conversion was" : " conversions were") +
                          " still busy");
    }
    if (!pass.error.empty()) {
        reasons.push_back("an error ended it");
    }
    // A pass without this count reads as 0 here and gets no reason from it.
    if (pass.outOfLimits.value_or(0) > 0) {
        reasons.push_back(std::to_string(*pass.outOfLimits) +
                          (*pass.outOfLimits == 1 ? " reading was" : " readings were") +
                          " out of limits");
    }
    return reasons;
}

// The separator depends on the part's place, so three parts read "a, b and c", two read "a and b",
// and one stands alone.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

}  // namespace

void RecordCheck::contradiction(std::uint64_t line, std::string what) {
    found_.push_back(Contradiction{line, std::move(what)});
}

// Adds at most one contradiction, testing the run's start first; equal times are accepted. latest_
// takes the maximum, so a line that went backwards does not lower the mark that run_end is
// measured against.
void RecordCheck::notBefore(std::uint64_t line, const std::string& what, record::SystemTime time,
                            const std::optional<record::SystemTime>& after,
                            const std::string& afterWhat) {
    if (time < started_) {
        contradiction(line, "time goes backwards: " + what + " at " + record::formatUtc(time) +
                                " is before the run's start at " + record::formatUtc(started_));
    } else if (after && time < *after) {
        contradiction(line, "time goes backwards: " + what + " at " + record::formatUtc(time) +
                                " follows " + afterWhat + " at " + record::formatUtc(*after));
    }
    latest_ = std::max(latest_, time);
}

void RecordCheck::runStart(const RunStartLine& start, std::uint64_t line) {
    started_ = start.started;
    latest_ = start.started;
    // Board and settings state belongs to one run, but runIds_ and found_ are kept across runs, or
    // a run ID started again later in the record would go unnoticed.
    boards_.clear();
    lastSettings_.reset();
    if (start.runId) {
        const auto [it, isNew] = runIds_.emplace(*start.runId, line);
        if (!isNew) {
            contradiction(line, "run ID " + *start.runId + " was started before, on line " +
                                    std::to_string(it->second) + ": one run, two run_start lines");
        }
    }
    for (const record::BoardInfo& board : start.boards) {
        if (!boards_.emplace(board.index, Board{}).second) {
            contradiction(line, "run_start names " + boardName(board.index) + " twice");
        }
    }
}

void RecordCheck::pass(const PassLine& pass, std::uint64_t line) {
    // A board that run_start did not name gets an empty entry here, so its passes still enter the
    // run's totals.
    Board& b = boards_[pass.board];
    const std::string which = "pass " + std::to_string(pass.pass) + " of " + boardName(pass.board);
    if (b.leftAt != 0) {
        contradiction(line, which + " comes after the board left the run, on line " +
                                std::to_string(b.leftAt));
    }
    // A board's first pass may have any number. After pass 3, a pass 5 is reported, but lastPass
    // then becomes 5, so a following 6 is accepted.
    if (b.lastPass && pass.pass != *b.lastPass + 1) {
        contradiction(line, which + " follows its pass " + std::to_string(*b.lastPass) +
                                ": pass numbers go up by one");
    }
    notBefore(line, which, pass.time, b.lastTime,
              b.lastPass ? "its pass " + std::to_string(*b.lastPass) : std::string());
    b.lastPass = pass.pass;
    b.lastTime = pass.time;
    // A pass cut short has already moved the board's number and time on, so the next pass is still
    // checked against it.
    if (pass.verdict != PassVerdict::notCompleted) {
        verdict(pass, which, line);
        ++b.passes;
        b.failed += pass.verdict == PassVerdict::failed ? 1 : 0;
    }
}

void RecordCheck::verdict(const PassLine& pass, const std::string& which, std::uint64_t line) {
    const std::vector<std::string> reasons = failureReasons(pass);
    if (pass.verdict == PassVerdict::good && !reasons.empty()) {
        contradiction(line, which + " says \"ok\": true, but " + joined(reasons));
    } else if (pass.verdict == PassVerdict::failed && reasons.empty()) {
        // No reasons means that the depth was read and equals the expected count, so it can be
        // dereferenced here.
        contradiction(line, which + " says \"ok\": false, but its depth " +
                                std::to_string(*pass.depth) + " is the expected " +
                                std::to_string(pass.expected) +
                                ", no conversion was still busy and no error ended it" +
                                (pass.outOfLimits ? ", and no reading was out of limits" : ""));
    }
}

void RecordCheck::settings(const SettingsLine& settings, std::uint64_t line) {
    notBefore(line, "a settings line", settings.time, lastSettings_, "the settings line before");
    lastSettings_ = settings.time;
}

void RecordCheck::boardLeft(const BoardLeftLine& left, std::uint64_t line) {
    Board& b = boards_[left.board];
    const std::string which = "board_left of " + boardName(left.board);
    if (left.passes != b.passes || left.failed != b.failed) {
        contradiction(line, which + " says " + counts(left.passes, left.failed) +
                                "; its pass lines hold " + counts(b.passes, b.failed));
    }
    notBefore(line, which, left.time, b.lastTime, "its last pass");
    // Set last; the entry stays in boards_, so runEnd still counts this board's passes.
    b.leftAt = line;
}

void RecordCheck::runEnd(const RunEndLine& end, std::uint64_t line) {
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    for (const auto& [index, b] : boards_) {
        passes += b.passes;
        failed += b.failed;
    }
    // Only the counts that run_end gives are compared. For the message, a missing one is filled
    // from the pass lines: a run_end with 10 passes and no failed count, against lines holding 9
    // and 1, is quoted as "10 passes and 1 failed".
    if ((end.passes && *end.passes != passes) || (end.failed && *end.failed != failed)) {
        contradiction(line, "run_end says " +
                                counts(end.passes.value_or(passes), end.failed.value_or(failed)) +
                                "; the run's pass lines hold " + counts(passes, failed));
    }
    notBefore(line, "run_end", end.ended, latest_, "the run's latest line");
}

}  // namespace fifo::record
