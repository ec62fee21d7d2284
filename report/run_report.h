#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/entry_figures.h"
#include "record/record_reader.h"
#include "record/tally.h"

// What the report says about each run of a record, gathered line by line.
namespace fifo::report {

// Where a word of a pass was first seen.
struct WordSeen {
    std::uint64_t pass = 0;
    std::size_t entry = 0;
    std::uint32_t word = 0;
};

// Facts about the words read that never change a pass's verdict: range codes other than
// the one the pass used, and readings beyond the nominal span of their range.
struct Diagnosis {
    struct Count {
        std::uint64_t words = 0;
        WordSeen first;
    };
    // (range code the words carry, range code the pass used) -> those words.
    std::map<std::pair<unsigned, unsigned>, Count> rangeMismatches;
    // The words' own range code -> readings beyond its span (|count| > 16,000).
    std::map<unsigned, Count> beyondSpan;

    // The words of one pass that it read within its depth; `rangeCode` is the code the
    // pass wrote (none when the record does not say).
    void add(const record::PassLine& pass, std::optional<int> rangeCode);
    bool empty() const { return rangeMismatches.empty() && beyondSpan.empty(); }
};

// How many of a pass's words it read within its depth (record::wordsWithinDepth).
using record::wordsWithinDepth;

// The diagnosis in words, as the text report and the page show it:
// "3 words carry range code 0; the pass used 1 (first: pass 7, entry 2, word 3E8)".
std::vector<std::string> diagnosisTexts(const Diagnosis& diagnosis);
// When there is nothing to say.
inline constexpr const char* cleanDiagnosis =
    "every word read carries the pass's range code, every reading within its range's nominal "
    "span";

struct BoardReport {
    explicit BoardReport(record::BoardInfo info) : tally(std::move(info)) {}

    record::BoardTally tally;
    std::uint64_t notCompleted = 0;  // passes cut short, in neither passes nor failed
    std::optional<record::BoardLeftLine> left;
    std::uint64_t leftAfterPass = 0;  // the last pass before it left
    Diagnosis diagnosis;
    // Its figures per channel entry: gathered for a run with limits, and for every run
    // when the collector is asked to (the entries CSV); empty otherwise.
    record::BoardEntries entries;
};

struct RunReport {
    std::string file;
    std::uint64_t line = 0;      // run_start's
    std::uint64_t lastLine = 0;  // the run's last line read in the file
    std::string id;              // record::runIdOf its run_start: the same in every copy of the run
    record::RunStartLine start;
    std::vector<record::SettingsLine> settingsChanges;
    std::vector<BoardReport> boards;
    std::optional<record::RunEndLine> end;
    record::SystemTime lastTime;  // run_end's, or the last line's
    // The record's writer still holds it and this, its last run, has no run_end yet.
    bool inProgress = false;

    // Its lines in the file, run_start included: the fuller of two copies of a run holds
    // more, as the database counts them.
    std::uint64_t lines() const { return lastLine - line + 1; }
    std::uint64_t passes() const;
    std::uint64_t failed() const;
    std::uint64_t lastPass() const;  // the highest pass number of any board
    // The station the run names, or its host for records older than the run header.
    std::string station() const;
    // Ended by run_end other than by an error.
    bool endedCleanly() const;
    // The run as JUnit writes it.
    record::RunSummary summary() const;
};

// Gathers the runs of one file.
class RunCollector : public record::RecordVisitor {
  public:
    // `allFigures`: the entries' figures of every run, not only of those with limits.
    explicit RunCollector(std::string file, bool allFigures = false)
        : file_(std::move(file)), allFigures_(allFigures) {}

    void runStart(const record::RunStartLine& start, std::uint64_t line) override;
    void pass(const record::PassLine& pass, std::uint64_t line) override;
    void settings(const record::SettingsLine& settings, std::uint64_t line) override;
    void boardLeft(const record::BoardLeftLine& left, std::uint64_t line) override;
    void runEnd(const record::RunEndLine& end, std::uint64_t line) override;
    void tornLine(std::uint64_t line) override { tornLine_ = line; }

    std::vector<RunReport>& runs() { return runs_; }
    std::uint64_t tornLine() const { return tornLine_; }

  private:
    BoardReport& board(std::int64_t index);

    std::string file_;
    std::vector<RunReport> runs_;
    bool allFigures_ = false;
    std::optional<int> rangeCode_;  // the code the run's passes use now
    bool differential_ = false;     // the input mode the run's passes use now
    std::uint64_t tornLine_ = 0;
};

}  // namespace fifo::report
