#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/record_reader.h"

namespace fifo::record {

// A line that the lines before it in its record contradict.
struct Contradiction {
    std::uint64_t line = 0;
    std::string what;
};

// Checks that the lines of one record file agree with one another, as a witness must:
// run_end's counts (and board_left's) against the pass lines; pass numbers contiguous
// per board; times never going backwards (per board, and every line of a run after its
// start); one run_start per run (no run ID started twice, no board named twice); each
// completed pass's "ok" as its depth, expected count, stuck count and error make it. A
// pass cut short counts in neither passes nor failed, as its writer counts it.
class RecordCheck : public RecordVisitor {
  public:
    void runStart(const RunStartLine& start, std::uint64_t line) override;
    void pass(const PassLine& pass, std::uint64_t line) override;
    void settings(const SettingsLine& settings, std::uint64_t line) override;
    void boardLeft(const BoardLeftLine& left, std::uint64_t line) override;
    void runEnd(const RunEndLine& end, std::uint64_t line) override;

    const std::vector<Contradiction>& contradictions() const { return found_; }

  private:
    struct Board {
        std::optional<std::uint64_t> lastPass;
        std::optional<record::SystemTime> lastTime;
        std::uint64_t passes = 0;
        std::uint64_t failed = 0;
        std::uint64_t leftAt = 0;  // the board_left line; 0 while in the run
    };

    void contradiction(std::uint64_t line, std::string what);
    // A completed pass's "ok" against its depth, expected count, stuck count and error.
    void verdict(const PassLine& pass, const std::string& which, std::uint64_t line);
    // A line of the run at `time`, which must not be before the run's start or before
    // `after` (the time the line must follow, when there is one).
    void notBefore(std::uint64_t line, const std::string& what, record::SystemTime time,
                   const std::optional<record::SystemTime>& after, const std::string& afterWhat);

    record::SystemTime started_;
    record::SystemTime latest_;  // the latest time of the run so far
    std::map<std::int64_t, Board> boards_;
    std::optional<record::SystemTime> lastSettings_;
    std::map<std::string, std::uint64_t> runIds_;  // run ID -> its run_start line
    std::vector<Contradiction> found_;
};

}  // namespace fifo::record
