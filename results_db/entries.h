#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "limits/limits.h"
#include "record/entry_figures.h"
#include "results_db/database.h"
#include "results_db/yield.h"

// The entries' figures in the results database: per run, board and channel entry the
// readings within the depth (count, mean and M2, min, max, out of limits, marginal and
// the limits in force), added to batch by batch as a record is imported, and pooled per
// group for --yield --cpk.
namespace fifo::results_db {

// The limits each board of a run with limits was checked against (a run with one file
// gives it to each of its boards; a rack run with a file per board, each board its own,
// and a board without one none), and the input mode in force after its last line imported.
struct RunLimits {
    std::map<int, limits::Limits> boards;
    bool differential = false;
};

// Keeps a run's boards' limits (once: a run's limits never change).
void storeRunLimits(Database& db, const std::string& runId, const RunLimits& run);
// The run's boards' limits; nullopt for a run without limits.
std::optional<RunLimits> loadRunLimits(Database& db, const std::string& runId);
void storeDifferential(Database& db, const std::string& runId, bool differential);

// Adds a batch's figures of one entry to those the database holds (pooled, as the same
// readings in one stream would give them).
void addEntryFigures(Database& db, const std::string& runId, std::int64_t board, std::size_t entry,
                     const record::EntryFigures& figures);

// One group's and entry's pooled figures.
struct CpkRow {
    std::string key;  // as the yield's groups name it
    std::size_t entry = 0;
    std::uint64_t runs = 0;
    record::EntryFigures figures;
};

// Per group (station, serial, lot, board, operator; day and week: those a run started in)
// and entry, the figures of the runs with limits that started in `window`, pooled; an
// entry whose runs met different limits keeps none (mixed). Throws
// SchemaError for a database without the results schema, or of version 1 (no figures).
// `by` is not Group::kind, which no entry has.
std::vector<CpkRow> cpkRows(Database& db, Group by, const Window& window);

// The rows as a table: group, entry, runs, count, mean, sd, min, max, out of limits,
// marginal, low, high and Cpk, as the report shows an entry's figures.
std::string cpkText(Group by, const std::vector<CpkRow>& rows);

}  // namespace fifo::results_db
