#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/run_report.h"

// The report in text, as fifo-depth-report prints it.
namespace fifo::report {

// One run, `number` of the `of` runs in its file: everything its record holds.
std::string runText(const RunReport& run, std::size_t number, std::size_t of);

// Whether a run counts as good: ended cleanly, or still in progress, and no pass failed.
bool runGood(const RunReport& run);

// One line of the totals: the runs of one station, or the boards of one serial.
struct TotalsRow {
    std::string key;  // the station or the serial ("(none)" for boards without one)
    std::uint64_t runs = 0;
    std::uint64_t boards = 0;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
};
std::vector<TotalsRow> totalsByStation(const std::vector<const RunReport*>& runs);
std::vector<TotalsRow> totalsBySerial(const std::vector<const RunReport*>& runs);

// The totals of several runs, by station and by serial; empty for one run.
std::string totalsText(const std::vector<const RunReport*>& runs, std::size_t files);

// "1:02:03.456" (hours, minutes, seconds); a negative duration shows as 0.
std::string durationText(record::SystemTime from, record::SystemTime to);

// An entry's Cpk as the report shows it: two decimals, "n/a" for fewer than 2 readings or
// no spread, "-" for an entry without limits (or whose readings met different rows).
std::string cpkText(const record::EntryFigures& figures);

// "board 0, range code 1 (±5V), single-ended, doSleep on, interval 100 ms".
std::string settingsText(const record::RecordSettings& settings);

}  // namespace fifo::report
