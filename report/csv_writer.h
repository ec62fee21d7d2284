#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "record/record_reader.h"

namespace fifo::report {

// One CSV row per pass (RFC 4180: CRLF line ends, a field quoted when it holds a comma,
// a quote or a line break, a quote in it doubled), under one header row:
// run_id, board, serial, pass, t, ok, depth, expected, stuck, wall_us, kinds.
// An unknown value (no run ID, no serial, no depth, a pass cut short's "ok", an older
// record's wall time) is an empty field; `kinds` joins a failed pass's kinds with '+'.
// A text field (run ID, serial) that starts with '=', '+', '-', '@', a tab or a carriage
// return gets a leading '\'' (inside the quotes when quoted), so that a spreadsheet shows
// it as text instead of running it as a formula; the numbers we write never do.
// A run is written once by its ID (runIdOf), as the database imports it: of a copy of a
// run written before, only the lines beyond those the copies before held give rows.
class CsvWriter : public record::RecordVisitor {
  public:
    // Writes the header row.
    explicit CsvWriter(std::ostream& out);
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void runStart(const record::RunStartLine& start, std::uint64_t line) override;
    void pass(const record::PassLine& pass, std::uint64_t line) override;

    // Writes out what is buffered; false when the stream has failed.
    bool flush();

  private:
    void field(const std::string& text);

    std::ostream& out_;
    std::string buffer_;
    std::string runId_;
    std::map<std::int64_t, std::string> serials_;  // the run's boards
    // Run ID -> the lines of the run, from run_start, whose rows are written.
    std::map<std::string, std::uint64_t> written_;
    std::uint64_t* taken_ = nullptr;  // the current run's entry
    std::uint64_t takenBefore_ = 0;   // ... as its run_start found it
    std::uint64_t runLine_ = 0;       // the current run's run_start line
};

}  // namespace fifo::report
