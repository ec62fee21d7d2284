#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results_db/database.h"

// The fleet's figures from the results database, grouped: what fifo-depth-report --yield,
// --pareto and --history print, so that the fleet's questions need no SQL. Units and
// tests are the unit_tests view's (schema.cpp, docs/database.md "Units and tests").
namespace fifo::results_db {

// What --by groups by. `kind` (the failure's kind) is for the Pareto only.
enum class Group { station, serial, lot, day, week, board, operatorName, kind };

// "station", "serial", "lot", "day", "week", "board", "operator", "kind".
std::optional<Group> groupFromName(const std::string& name);
const char* groupName(Group group);

// The tests whose run started in [since, until), as UTC times in the record's form; each
// end open when not given.
struct Window {
    std::optional<std::string> since;
    std::optional<std::string> until;
};

struct YieldRow {
    std::vector<std::string> keys;  // one per group; "(none)" or "(no serial)" when none
    std::uint64_t units = 0;
    std::uint64_t tests = 0;
    std::uint64_t firstPassed = 0;  // units whose first test in the group passed
    std::uint64_t finalPassed = 0;  // units whose last test in the group passed
    std::uint64_t retested = 0;     // units with more than one test in the group
    std::uint64_t passes = 0;
    std::uint64_t failedPasses = 0;
};

struct YieldTable {
    std::vector<Group> by;
    std::vector<YieldRow> rows;       // by their keys (boards by index)
    std::uint64_t openTests = 0;      // tests of runs still open, in no figure yet
    std::uint64_t noSerialUnits = 0;  // units without a serial: one test each
};

// Throws SchemaError for a database without the results schema.
YieldTable yieldTable(Database& db, const std::vector<Group>& by, const Window& window);

// The table as text: units, tests, first-pass and final yield, retested units, tests per
// unit, and the passes' failed share as the report shows it.
std::string yieldText(const YieldTable& table);
// group,units,tests,first_pass_yield,final_yield,retested_units,passes,failed_passes
// (group1,group2 with two groups), yields as fractions 0 to 1, RFC 4180.
std::string yieldCsv(const YieldTable& table);

// Failed passes counted per group, most first: by kind, a pass of two kinds counts under
// each; by anything else, once.
struct ParetoRow {
    std::vector<std::string> keys;  // by kind: the kind's name ("depth_low")
    std::uint64_t failures = 0;
    std::uint64_t cumulative = 0;  // this row's and those before it
};

struct ParetoTable {
    std::vector<Group> by;
    std::vector<ParetoRow> rows;
    std::uint64_t total = 0;  // the rows' failures together
};

ParetoTable paretoTable(Database& db, const std::vector<Group>& by, const Window& window);
// A kind's name in words ("depth too low"); other keys as they are.
std::string paretoLabel(Group group, const std::string& key);
std::string paretoText(const ParetoTable& table);
// group,failures,share,cumulative_share (group1,group2 with two groups).
std::string paretoCsv(const ParetoTable& table);

// One test of a unit, for --history.
struct HistoryRow {
    std::string started;  // the run's start, UTC
    std::string station;
    std::string operatorName;  // "(none)" when not given
    std::string lot;
    std::int64_t board = 0;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::string result;  // passed, failed, open or untested
    // The first failed pass and its failure lines ("pass 7: Error, FIFO has wrong amount
    // of data: 15 != 16"), its kinds when it has none, or "-".
    std::string firstFailure;
    std::string end;  // the run's end reason, "abrupt", "open", or the board's leaving
    std::string runId;
};

// Every test of the unit with `serial`, oldest first.
std::vector<HistoryRow> history(Database& db, const std::string& serial, const Window& window);
std::string historyText(const std::vector<HistoryRow>& rows);
// started,station,operator,lot,board,passes,failed,result,first_failure,end,run_id
std::string historyCsv(const std::vector<HistoryRow>& rows);

// A share in percent as the tables show it: two decimals, never rounded to none or to
// all ("<0.01%", ">99.99%").
std::string percentText(std::uint64_t part, std::uint64_t whole);
// part / whole with two decimals ("1.33"), for tests per unit.
std::string ratioText(std::uint64_t part, std::uint64_t whole);
// A fraction 0 to 1 in the fewest digits that read back as the same double.
std::string fractionText(std::uint64_t part, std::uint64_t whole);

}  // namespace fifo::results_db
