/*
 * Gathers the lines of a record into a RunReport per run and answers questions about it.
 * RunCollector is called line by line: runStart adds a run, and the other callbacks work on the
 * last one, so they need a runStart before them. It also carries the range code and input mode in
 * force, which settings lines change, so the order of calls decides how a pass is diagnosed.
 * Finished passes feed the board's tally, its Diagnosis and, where wanted, its figures per entry.
 */
#include "report/run_report.h"

#include <algorithm>
#include <cstdlib>

#include "common/data_word.h"
#include "common/text_format.h"

namespace fifo::report {

void Diagnosis::add(const record::PassLine& pass, std::optional<int> rangeCode) {
    const std::size_t read = wordsWithinDepth(pass);
    for (std::size_t entry = 0; entry < read; ++entry) {
        const std::uint32_t w = pass.words[entry];
        const unsigned code = common::word::rangeCode(w);
        const WordSeen seen{pass.pass, entry, w};
        // Without a known range code this check is left out, but the span check below still runs,
        // as it uses the word's own code. One word may count in both maps.
        if (rangeCode && code != static_cast<unsigned>(*rangeCode)) {
            Count& c = rangeMismatches[{code, static_cast<unsigned>(*rangeCode)}];
            // Keeps the first sighting: it is set while the count is still 0, so the increment
            // must come after it.
            c.first = c.words == 0 ? seen : c.first;
            ++c.words;
        }
        // Leaves the reserved code out of beyondSpan, whose keys diagnosisTexts uses as indexes
        // into the volts and caption tables. A count equal to nominalCount is still within the
        // span.
        if (code != common::word::reservedRange &&
            std::abs(common::word::count(w)) > common::word::nominalCount) {
            Count& c = beyondSpan[code];
            c.first = c.words == 0 ? seen : c.first;
            ++c.words;
        }
    }
}

namespace {

std::string wordSeenText(const WordSeen& seen) {
    return "pass " + std::to_string(seen.pass) + ", entry " + std::to_string(seen.entry) +
           ", word " + common::formatHex(seen.word);
}

}  // namespace

std::vector<std::string> diagnosisTexts(const Diagnosis& d) {
    std::vector<std::string> texts;
    for (const auto& [codes, count] : d.rangeMismatches) {
        texts.push_back(
            std::to_string(count.words) +
            (count.words == 1 ? " word carries range code " : " words carry range code ") +
            std::to_string(codes.first) + "; the pass used " + std::to_string(codes.second) +
            " (first: " + wordSeenText(count.first) + ")");
    }
    for (const auto& [code, count] : d.beyondSpan) {
        // Converts the first such word only, with the scale of the range code it carries itself,
        // not the one the pass used.
        const double volts = common::word::count(count.first.word) * common::voltsPerCount[code];
        texts.push_back(std::to_string(count.words) +
                        (count.words == 1 ? " reading beyond" : " readings beyond") +
                        " the nominal span " + std::string(common::rangeCaptions[code]) +
                        " of range code " + std::to_string(code) +
                        " (first: " + wordSeenText(count.first) + ", " +
                        common::formatFixed(volts, 0, 7, ".") + " V)");
    }
    return texts;
}

std::uint64_t RunReport::passes() const {
    std::uint64_t sum = 0;
    for (const BoardReport& b : boards) {
        sum += b.tally.passes;
    }
    return sum;
}

std::uint64_t RunReport::failed() const {
    std::uint64_t sum = 0;
    for (const BoardReport& b : boards) {
        sum += b.tally.failed;
    }
    return sum;
}

// Boards that reached passes 40 and 12 give 40; without boards it is 0.
std::uint64_t RunReport::lastPass() const {
    std::uint64_t last = 0;
    for (const BoardReport& b : boards) {
        last = std::max(last, b.tally.lastPass);
    }
    return last;
}

std::string RunReport::station() const {
    // A header without a station falls back to the host too.
    if (start.header && start.header->station) {
        return *start.header->station;
    }
    return start.host;
}

bool RunReport::endedCleanly() const {
    // A run without run_end is not clean, and a reason other than these three counts as clean.
    return end && end->reason != record::EndReason::error &&
           end->reason != record::EndReason::recordError &&
           end->reason != record::EndReason::libraryExit;
}

record::RunSummary RunReport::summary() const {
    record::RunSummary s = record::summaryOf(start);
    s.ended = lastTime;
    if (end) {
        s.reason = end->reason;
    }
    // Drops the boards that summaryOf may have set, so that the tallies gathered here stand alone.
    s.boards.clear();
    for (const BoardReport& b : boards) {
        s.boards.push_back(b.tally);
    }
    return s;
}

void RunCollector::runStart(const record::RunStartLine& start, std::uint64_t line) {
    RunReport run;
    run.file = file_;
    run.line = line;
    run.lastLine = line;
    run.id = record::runIdOf(start);
    run.start = start;
    run.lastTime = start.started;
    for (const record::BoardInfo& board : start.boards) {
        run.boards.emplace_back(board);
    }
    // Set anew for each run, so that the settings of the run before do not leak into this one.
    rangeCode_ = start.settings ? std::optional(start.settings->rangeCode) : std::nullopt;
    differential_ = start.settings && start.settings->differential;
    runs_.push_back(std::move(run));
}

BoardReport& RunCollector::board(std::int64_t index) {
    for (BoardReport& b : runs_.back().boards) {
        if (b.tally.board.index == index) {
            return b;
        }
    }
    return runs_.back().boards.front();  // the reader lets no other index through
}

void RunCollector::pass(const record::PassLine& pass, std::uint64_t line) {
    RunReport& run = runs_.back();
    BoardReport& b = board(pass.board);
    // Time and line move on even for a pass that was cut short, so it counts in the run's duration
    // and lines() but not in the tally.
    run.lastTime = pass.time;
    run.lastLine = line;
    if (pass.verdict == record::PassVerdict::notCompleted) {
        ++b.notCompleted;
        return;
    }
    b.tally.add(pass.facts());
    b.diagnosis.add(pass, rangeCode_);
    if (run.start.hasLimits() || allFigures_) {
        record::addReadings(b.entries, pass, run.start.limitsOf(pass.board), differential_);
    }
}

void RunCollector::settings(const record::SettingsLine& settings, std::uint64_t line) {
    runs_.back().lastLine = line;
    runs_.back().settingsChanges.push_back(settings);
    runs_.back().lastTime = settings.time;
    // Applies to the passes that follow; those already added were diagnosed with the earlier code.
    rangeCode_ = settings.settings.rangeCode;
    differential_ = settings.settings.differential;
}

void RunCollector::boardLeft(const record::BoardLeftLine& left, std::uint64_t line) {
    runs_.back().lastLine = line;
    BoardReport& b = board(left.board);
    b.left = left;
    // A copy of the tally's value at this moment. Passes cut short do not reach the tally and so
    // do not move it.
    b.leftAfterPass = b.tally.lastPass;
    runs_.back().lastTime = left.time;
}

void RunCollector::runEnd(const record::RunEndLine& end, std::uint64_t line) {
    runs_.back().lastLine = line;
    runs_.back().end = end;
    runs_.back().lastTime = end.ended;
}

}  // namespace fifo::report
