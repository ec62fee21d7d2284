#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results_db/yield.h"

// fifo-depth-report --db: importing records into the results database, watching a
// folder of records, and the yield table; the same on Linux and Windows.
namespace fifo::results_db {

struct DbCommand {
    std::string url;
    std::vector<std::string> files;      // records to import
    std::string watchDir;                // --watch: keep importing the records in this folder
    double pollSeconds = 2.0;            // --watch: how often it looks without a notification
    bool yield = false;                  // --yield: print the yield table
    bool pareto = false;                 // --pareto: the failures, most first
    std::optional<std::string> history;  // --history SERIAL: every test of the unit
    std::string by;                      // --by, one or two groups ("lot,day"); empty: default
    std::optional<std::string> since;    // --since, as given
    std::optional<std::string> until;    // --until, as given
    std::optional<std::string> last;     // --last ("7d")
    std::string csv;                     // --csv FILE: the figures as CSV too
    std::string html;                    // --html FILE: the fleet page too
    bool cpk = false;                    // --cpk: with --yield, the pooled figures per entry
};

// What the fleet page shows: the figures printed, and the daily trend beside them.
struct FleetFigures {
    std::string heading;  // the text output's first line
    std::optional<YieldTable> yield;
    std::optional<YieldTable> daily;  // first-pass yield per day, for the trend (not of --history)
    std::optional<ParetoTable> pareto;
    std::optional<std::string> serial;
    std::vector<HistoryRow> history;
};

// Makes the fleet page's HTML (the report's, which results_db does not link).
using FleetPageMaker = std::function<std::string(const FleetFigures&)>;

// Runs the command; its exit status: 0 done, 2 an error (message on standard error).
// `page` makes --html's page.
int runDbCommand(const DbCommand& command, const FleetPageMaker& page = {});

}  // namespace fifo::results_db
