#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results_db/database.h"

// The yield of the passes in the results database, grouped: what fifo-depth-report
// --yield prints, so that the fleet's questions need no SQL.
namespace fifo::results_db {

enum class YieldBy { station, serial, lot, day, board };

// "station", "serial", "lot", "day", "board".
std::optional<YieldBy> yieldByFromName(const std::string& name);
const char* yieldByName(YieldBy by);

struct YieldRow {
    std::string key;  // the station, serial, lot, UTC day or board index; "(none)" when none
    std::uint64_t runs = 0;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::optional<std::string> firstFailure;  // UTC times
    std::optional<std::string> lastFailure;
};

// The groups in order (boards by index, the rest by their text), from the passes from
// `since` on (a UTC time as the record writes it; the passes are counted by the minute
// they ended in), or all. Throws SchemaError for a database without the results schema.
std::vector<YieldRow> yieldRows(Database& db, YieldBy by, const std::optional<std::string>& since);

// The rows as a table: runs, passes, failed, share (as the report shows it, "<0.01%"
// for a share that would round to none) and the first and last failure.
std::string yieldText(YieldBy by, const std::vector<YieldRow>& rows);

}  // namespace fifo::results_db
