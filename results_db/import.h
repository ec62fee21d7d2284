#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "results_db/database.h"

// Importing records into the results database: incremental (a grown record adds only
// its new lines), idempotent (a record read again, also from a copy, adds nothing) and
// safe with several importers at once. Each batch of lines commits together with the
// file's new position and the count of each run's lines imported, so that a stopped
// import leaves the database consistent and the next one goes on where it stopped.
namespace fifo::results_db {

// What an import added.
struct ImportCounts {
    std::uint64_t runs = 0;       // runs new to the database
    std::uint64_t boards = 0;     // their boards
    std::uint64_t passes = 0;     // passes counted (good or failed; not those cut short)
    std::uint64_t failures = 0;   // failed passes
    std::uint64_t completed = 0;  // runs whose run_end arrived

    ImportCounts& operator+=(const ImportCounts& other);
};

// "2 runs, 3 boards, 1200 passes, 4 failures" and, when runs ended, "; 1 run completed".
std::string countsText(const ImportCounts& counts);

struct ImportOptions {
    // The host the file is on, which with its absolute path names the file's place.
    std::string host;
    // Lines are read and committed in batches of about this many bytes.
    std::size_t batchBytes = 8u << 20;
    // Asked before each batch: true ends the import there (what is committed stays).
    std::function<bool()> stopRequested;
};

struct ImportResult {
    ImportCounts added;
    // The file's last complete line was torn and is left for the next import; 0 when not.
    std::uint64_t tornLine = 0;
    // The file is not the one imported before under its path (replaced, or cut
    // shorter): it was read again from its start; runs already in the database were
    // not added twice.
    bool readAgain = false;
    // The file has no complete line yet.
    bool noLineYet = false;
    // The file's lines in the database after the import's last commit; 0 when this
    // import committed none.
    std::uint64_t lines = 0;
};

// Imports what the record at `path` holds beyond what the database has. Throws
// record::RecordError for a file that cannot be read or is no record (its message names the
// file and the line; the batch it was found in is not committed), DbError for the
// database. `committed`, when given, holds after each commit what the import has
// committed so far, and so, when it throws, what stays in the database.
ImportResult importRecord(Database& db, const std::filesystem::path& path,
                          const ImportOptions& options, ImportResult* committed = nullptr);

}  // namespace fifo::results_db
