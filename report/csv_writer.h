#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "record/record_reader.h"
#include "report/run_report.h"

namespace fifo::report {

// One CSV row per pass (RFC 4180: CRLF line ends, a field quoted when it holds a comma,
// a quote or a line break, a quote in it doubled), under one header row:
// run_id, board, serial, pass, t, ok, depth, expected, stuck, wall_us, kinds, and with
// `limitsColumns` out_of_limits and marginal (the pass line's counts; empty for a pass of
// a run without limits).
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
    explicit CsvWriter(std::ostream& out, bool limitsColumns = false);
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void runStart(const record::RunStartLine& start, std::uint64_t line) override;
    void pass(const record::PassLine& pass, std::uint64_t line) override;

    // Writes out what is buffered; false when the stream has failed.
    bool flush();
    // A run with limits was read into a CSV without their columns (its header was
    // written before that run's file could be looked at).
    bool limitsLeftOut() const { return limitsLeftOut_; }

  private:
    void field(const std::string& text);

    std::ostream& out_;
    bool limitsColumns_ = false;
    bool limitsLeftOut_ = false;
    std::string buffer_;
    std::string runId_;
    std::map<std::int64_t, std::string> serials_;  // the run's boards
    // Run ID -> the lines of the run, from run_start, whose rows are written.
    std::map<std::string, std::uint64_t> written_;
    std::uint64_t* taken_ = nullptr;  // the current run's entry
    std::uint64_t takenBefore_ = 0;   // ... as its run_start found it
    std::uint64_t runLine_ = 0;       // the current run's run_start line
};

// Appends `text` as one CSV field, quoted and guarded against formulas as above.
void appendCsvField(std::string& out, const std::string& text);

// The entries CSV: one row per run, board and channel entry with readings, under the
// header run_id,board,serial,entry,count,mean,sd,min,max,out_of_limits,marginal,low,high,cpk,
// in the runs' order (each run once, as counted), boards in run_start's order, entries
// by index. The figures are of the finite readings within the depth; a number is
// written as the shortest text that reads back as the same double; a field with no
// value (no run ID, no serial, mean and min and max of no finite reading, sd of fewer
// than 2, the limits and cpk of an entry without limits or whose readings met
// different rows, cpk for no spread) is empty.
std::string entriesCsv(const std::vector<const RunReport*>& runs);

}  // namespace fifo::report
