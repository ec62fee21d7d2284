#pragma once

// The HTML page's parts: what the page keeps of each run while the record is read, and
// the charts and tables made from it. Used by html_report.cpp and html_charts.cpp only.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_reader.h"
#include "record/tally.h"
#include "report/run_report.h"
#include "report/time_buckets.h"

namespace fifo::report {

// The most columns of a chart over time, and of the volts charts (16 bands each, so
// fewer columns keep the page light).
inline constexpr std::size_t chartColumns = 1000;
inline constexpr std::size_t voltsColumns = 200;

// The lowest and highest of some values; empty while lo > hi.
struct Span {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();

    bool empty() const { return lo > hi; }
    void add(float v) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    void merge(const Span& o) {
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
    }
};

// One entry's finite readings within a column of time, for its control chart (runs with
// limits only).
struct EntryColumn {
    double sum = 0;
    std::uint32_t count = 0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    void add(double v) {
        sum += v;
        ++count;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    void merge(const EntryColumn& o) {
        sum += o.sum;
        count += o.count;
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
    }
};

// One board's passes within one column of time.
struct BoardColumn {
    std::uint32_t passes = 0;  // completed ones
    std::uint32_t failed = 0;
    // The number of the column's first completed pass (0: none), for the x axis.
    std::uint64_t firstPass = 0;
    std::array<std::uint32_t, record::failureKinds> kinds{};  // failed passes by kind
    std::vector<std::uint32_t> wallUs;                        // of the passes that say it
    std::vector<Span> volts;                                  // per channel entry
    std::vector<EntryColumn> entries;  // per channel entry, in a run with limits

    void merge(BoardColumn&& o);
};

// Every board's passes within one column of time.
struct RunColumn {
    std::vector<BoardColumn> boards;

    void merge(RunColumn&& o);
};

// A failing pass as the page shows it in full; repeats collapsed.
struct ShownPass {
    std::int64_t board = 0;
    std::uint64_t pass = 0;
    record::SystemTime time;
    std::string what;   // its failure in one line
    std::string kinds;  // its kinds' names joined by '+'
    std::vector<record::PaneLine> results;
    std::vector<record::PaneLine> trace;
};

struct RunCharts {
    RunCharts(const record::RunStartLine& start);

    std::string file;        // the file that holds the run
    std::uint64_t line = 0;  // its run_start's

    TimeBuckets<RunColumn> columns;
    std::vector<std::int64_t> boardIndexes;  // run_start's order
    std::vector<ShownPass> firstFailing;
    std::deque<ShownPass> lastFailing;  // after the first ones, the latest
    std::uint64_t failing = 0;          // all failed passes of the run
    bool limits = false;                // the run has limits: control charts drawn

    std::size_t slot(std::int64_t board) const;
};

// Text as HTML text or attribute value, shown as visibleText shows it: a name's controls
// and bidirectional overrides appear as escapes ("\x1B", "\u202E") on the page.
std::string escapeHtml(std::string_view text);
// A whole number as the SVG and the tables write it.
inline std::string num(long long v) {
    return std::to_string(v);
}

// The charts of one board, each an SVG figure with its numbers in a table beneath.
std::string timelineFigure(const RunCharts& charts, std::size_t slot, const BoardReport& board);
std::string wallFigure(const RunCharts& charts, std::size_t slot);
std::string voltsFigure(const RunCharts& charts, std::size_t slot);

// A run with limits (html_limits.cpp): its entries' figures as a table, the worst Cpk
// first; and per board a control chart of each entry: the mean and the lowest to highest
// reading of each column, with the entry's limits and marginal band.
std::string entriesTable(const RunReport& run);
std::string controlCharts(const RunCharts& charts, std::size_t slot, const BoardReport& board);
void addEntryReadings(BoardColumn& column, const record::PassLine& pass);

// "09:30:00.123" or, when `withDate`, "2026-12-15 09:30:00.123" (UTC).
std::string clockText(record::SystemTime time, bool withDate);

}  // namespace fifo::report
