#include "results_db/schema.h"

#include <string>
#include <vector>

namespace fifo::results_db {

namespace {

// The tables, with {time} and {int} for the types that differ: timestamptz and bigint in
// PostgreSQL; ISO 8601 UTC text and INTEGER (64 bits) in SQLite.
constexpr const char* tables[] = {
    R"(CREATE TABLE schema_version (
    name TEXT PRIMARY KEY,
    version {int} NOT NULL))",
    R"(CREATE TABLE runs (
    run_id TEXT PRIMARY KEY,
    program TEXT NOT NULL,
    version TEXT NOT NULL,
    host TEXT NOT NULL,
    user_name TEXT NOT NULL,
    station TEXT,
    operator TEXT,
    lot TEXT,
    note TEXT,
    library TEXT NOT NULL,
    started {time} NOT NULL,
    ended {time},
    end_reason TEXT,
    passes {int} NOT NULL,
    failed {int} NOT NULL,
    settings TEXT))",
    R"(CREATE TABLE boards (
    run_id TEXT NOT NULL REFERENCES runs (run_id),
    board {int} NOT NULL,
    serial TEXT,
    name TEXT NOT NULL,
    device_id TEXT,
    adcs {int} NOT NULL,
    revision TEXT,
    passes {int} NOT NULL,
    failed {int} NOT NULL,
    left_at_pass {int},
    PRIMARY KEY (run_id, board)))",
    R"(CREATE TABLE failures (
    run_id TEXT NOT NULL,
    board {int} NOT NULL,
    pass {int} NOT NULL,
    t {time} NOT NULL,
    kinds TEXT NOT NULL,
    depth {int},
    expected {int} NOT NULL,
    results TEXT NOT NULL,
    trace TEXT NOT NULL,
    PRIMARY KEY (run_id, board, pass),
    FOREIGN KEY (run_id, board) REFERENCES boards (run_id, board)))",
    R"(CREATE TABLE minutes (
    run_id TEXT NOT NULL,
    board {int} NOT NULL,
    minute {time} NOT NULL,
    passes {int} NOT NULL,
    failed {int} NOT NULL,
    wall_us_max {int},
    PRIMARY KEY (run_id, board, minute),
    FOREIGN KEY (run_id, board) REFERENCES boards (run_id, board)))",
    // How many lines of each run are in the tables, counted from its run_start (1):
    // the same run read again, from any copy of its record, adds only the lines after.
    R"(CREATE TABLE imported_runs (
    run_id TEXT PRIMARY KEY,
    lines {int} NOT NULL))",
    // Where each record file was imported up to, so that a growing file is read on from
    // there. `head` (the first line's hash) and `tail` (the hash of the bytes before
    // `position`) tell whether the file at `path` is still the one imported.
    R"(CREATE TABLE imported_files (
    host TEXT NOT NULL,
    path TEXT NOT NULL,
    head TEXT NOT NULL,
    position {int} NOT NULL,
    lines {int} NOT NULL,
    tail TEXT NOT NULL,
    open_run TEXT,
    open_run_line {int},
    imported {time} NOT NULL,
    PRIMARY KEY (host, path)))",
    "CREATE INDEX minutes_by_minute ON minutes (minute)",
    "CREATE INDEX failures_by_time ON failures (t)",
};

// Version 2: the units' figures (docs/database.md, "Units and tests"), as views that a
// dashboard reads as fifo-depth-report --yield does, and the indexes that their queries
// use. Made in a new database after the tables, and added to a version 1 database.
// One row per test: a board of a run. `result` is "passed", "failed", "open" (the run is
// still being written and nothing has failed yet) or "untested" (no pass of the board, and
// the run ended by its limit or by the operator: nothing was tested). `unit` is the serial
// number, or for a board without one a unit of its own, never merged with another.
constexpr const char* unitViews[] = {
    R"(CREATE VIEW unit_tests AS
SELECT b.run_id, b.board,
    COALESCE(b.serial, '(no serial) ' || b.run_id || ' board ' || CAST(b.board AS TEXT)) AS unit,
    b.serial, COALESCE(r.station, r.host) AS station, r.operator, r.lot, r.started, r.ended,
    r.end_reason, b.passes, b.failed, b.left_at_pass,
    CASE
        WHEN b.left_at_pass IS NOT NULL OR b.failed > 0 THEN 'failed'
        WHEN r.end_reason IS NULL THEN 'open'
        WHEN r.end_reason NOT IN ('passes', 'duration', 'failure', 'failures', 'stop', 'closed',
                                  'interrupted') THEN 'failed'
        WHEN b.passes = 0 THEN 'untested'
        ELSE 'passed'
    END AS result
FROM boards b JOIN runs r ON r.run_id = b.run_id)",
    // Each unit's tests in order (test 1 its first), over the whole database.
    R"(CREATE VIEW unit_yield AS
SELECT unit, serial, count(*) AS tests,
    min(CASE WHEN n = 1 THEN started END) AS first_tested,
    max(started) AS last_tested,
    max(CASE WHEN n = 1 AND result = 'passed' THEN 1 ELSE 0 END) AS first_passed,
    max(CASE WHEN n = tests_of_unit AND result = 'passed' THEN 1 ELSE 0 END) AS final_passed,
    CASE WHEN count(*) > 1 THEN 1 ELSE 0 END AS retested,
    sum(passes) AS passes, sum(failed) AS failed_passes
FROM (SELECT t.*,
          row_number() OVER (PARTITION BY unit ORDER BY started, run_id, board) AS n,
          count(*) OVER (PARTITION BY unit) AS tests_of_unit
      FROM unit_tests t WHERE result IN ('passed', 'failed')) o
GROUP BY unit, serial)",
    "CREATE INDEX IF NOT EXISTS boards_by_serial ON boards (serial)",
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (started)",
};

constexpr const char* ourTables[] = {"schema_version", "runs",          "boards",        "failures",
                                     "minutes",        "imported_runs", "imported_files"};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string ddl(const Database& db, const char* table) {
    const bool pg = db.dialect() == Dialect::postgresql;
    const std::string text = replaced(table, "{time}", pg ? "timestamptz" : "TEXT");
    return replaced(text, "{int}", pg ? "bigint" : "INTEGER");
}

std::vector<std::string> tableNames(Database& db) {
    const char* sql = db.dialect() == Dialect::sqlite
                          ? "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"
                          : "SELECT table_name FROM information_schema.tables WHERE table_schema "
                            "= current_schema() ORDER BY table_name";
    std::vector<std::string> names;
    for (const DbRow& row : db.query(sql)) {
        names.push_back(row.at(0).value_or(""));
    }
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

std::string listed(const std::vector<std::string>& names) {
    constexpr std::size_t shownNames = 5;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < shownNames; ++i) {
        out += (i == 0 ? "" : ", ") + names[i];
    }
    if (names.size() > shownNames) {
        out += ", ...";
    }
    return out;
}

enum class Found { nothing, version1, current };

// Whether the schema is there, and which version: nothing for a database without tables.
// Throws SchemaError for one that holds something else.
Found schemaThere(Database& db) {
    const std::vector<std::string> names = tableNames(db);
    if (!contains(names, "schema_version")) {
        if (names.empty()) {
            return Found::nothing;
        }
        throw SchemaError(db.shown() + ": holds tables of another schema (" + listed(names) +
                          ") and no schema_version table: not a results database; left "
                          "untouched");
    }
    const auto rows =
        db.query("SELECT version FROM schema_version WHERE name = $1", {std::string(schemaName)});
    if (rows.empty() || !rows[0][0]) {
        throw SchemaError(db.shown() + ": its schema_version names another schema, not " +
                          schemaName + "; left untouched");
    }
    const long long version = std::stoll(*rows[0][0]);
    if (version > schemaVersion) {
        throw SchemaError(db.shown() + ": holds schema " + schemaName + " version " +
                          std::to_string(version) + ", newer than this program's version " +
                          std::to_string(schemaVersion) + "; left untouched (update " +
                          "fifo-depth-report)");
    }
    if (version < 1) {
        throw SchemaError(db.shown() + ": holds schema " + schemaName + " version " +
                          std::to_string(version) + ", which this program cannot migrate");
    }
    for (const char* table : ourTables) {
        if (!contains(names, table)) {
            throw SchemaError(db.shown() + ": schema " + schemaName + " without its table " +
                              table + "; left untouched");
        }
    }
    return version == 1 ? Found::version1 : Found::current;
}

// Version 1 to 2: the tables stay as they are; the views and their indexes are added.
void addUnitViews(Database& db) {
    for (const char* view : unitViews) {
        db.exec(ddl(db, view));
    }
    db.exec("UPDATE schema_version SET version = $2 WHERE name = $1",
            {std::string(schemaName), std::int64_t{schemaVersion}});
}

}  // namespace

void prepareSchema(Database& db) {
    inTransaction(db, [&db] {
        db.lockSchema();
        const Found found = schemaThere(db);
        if (found == Found::version1) {
            addUnitViews(db);
        }
        if (found != Found::nothing) {
            return;
        }
        for (const char* table : tables) {
            db.exec(ddl(db, table));
        }
        db.exec("INSERT INTO schema_version (name, version) VALUES ($1, $2)",
                {std::string(schemaName), std::int64_t{1}});
        addUnitViews(db);
    });
    db.schemaReady();
}

void checkSchema(Database& db) {
    const Found found = schemaThere(db);
    if (found == Found::nothing) {
        throw SchemaError(db.shown() + ": holds no results (no tables): import records first");
    }
    if (found == Found::version1) {
        // A database that an earlier version imported into gets the views on its first
        // reading too, so that the figures never wait for the next import.
        inTransaction(db, [&db] {
            db.lockSchema();
            if (schemaThere(db) == Found::version1) {
                addUnitViews(db);
            }
        });
    }
}

}  // namespace fifo::results_db
