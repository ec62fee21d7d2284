#include "results_db/schema.h"

#include <iterator>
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

// Version 2: the figures of each run's boards' channel entries (the readings within the
// depth, in volts), and the limits each board of a run with limits was checked against
// (a rack run may give each board its own), with the input mode in force after the run's
// last line imported, so that an import that reads a run on from the middle checks each
// board's readings as the run did. {real} is a double.
constexpr const char* entryTables[] = {
    R"(CREATE TABLE entries (
    run_id TEXT NOT NULL,
    board {int} NOT NULL,
    entry {int} NOT NULL,
    readings {int} NOT NULL,
    count {int} NOT NULL,
    mean {real},
    m2 {real},
    min {real},
    max {real},
    out_of_limits {int} NOT NULL,
    marginal {int} NOT NULL,
    low {real},
    high {real},
    marginal_low {real},
    marginal_high {real},
    mixed {int} NOT NULL,
    PRIMARY KEY (run_id, board, entry),
    FOREIGN KEY (run_id, board) REFERENCES boards (run_id, board)))",
    R"(CREATE TABLE run_limits (
    run_id TEXT NOT NULL,
    board {int} NOT NULL,
    path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    rows TEXT NOT NULL,
    differential {int} NOT NULL,
    PRIMARY KEY (run_id, board),
    FOREIGN KEY (run_id, board) REFERENCES boards (run_id, board)))",
};
constexpr const char* entryTableNames[] = {"entries", "run_limits"};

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
    return replaced(replaced(text, "{int}", pg ? "bigint" : "INTEGER"), "{real}",
                    pg ? "double precision" : "REAL");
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

// The schema's version there: 0 for a database without tables. Throws SchemaError for
// one that holds something else.
int schemaThere(Database& db) {
    const std::vector<std::string> names = tableNames(db);
    if (!contains(names, "schema_version")) {
        if (names.empty()) {
            return 0;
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
        // Version 1 is the first: no database holds an older one to migrate.
        throw SchemaError(db.shown() + ": holds schema " + schemaName + " version " +
                          std::to_string(version) + ", which this program cannot migrate");
    }
    std::vector<const char*> expected(std::begin(ourTables), std::end(ourTables));
    if (version >= 2) {
        expected.insert(expected.end(), std::begin(entryTableNames), std::end(entryTableNames));
    }
    for (const char* table : expected) {
        if (!contains(names, table)) {
            throw SchemaError(db.shown() + ": schema " + schemaName + " without its table " +
                              table + "; left untouched");
        }
    }
    return static_cast<int>(version);
}

// Version 1 to 2: the tables stay as they are; the entries' figures' tables, the units'
// views and their indexes are added. A version 1 database's runs imported before keep no
// entries' figures (their words are not in the tables); runs imported from now on have them.
// Each part made only where it is missing, so that a database that a branch of the
// upgrade left half-made (or an administrator's copy of the views) comes through too.
void upgradeFromVersion1(Database& db) {
    for (const char* table : entryTables) {
        db.exec(replaced(ddl(db, table), "CREATE TABLE ", "CREATE TABLE IF NOT EXISTS "));
    }
    const char* createView =
        db.dialect() == Dialect::sqlite ? "CREATE VIEW IF NOT EXISTS " : "CREATE OR REPLACE VIEW ";
    for (const char* view : unitViews) {
        db.exec(replaced(ddl(db, view), "CREATE VIEW ", createView));
    }
    db.exec("UPDATE schema_version SET version = $2 WHERE name = $1",
            {std::string(schemaName), std::int64_t{schemaVersion}});
}

}  // namespace

void prepareSchema(Database& db) {
    inTransaction(db, [&db] {
        db.lockSchema();
        const int version = schemaThere(db);
        if (version == schemaVersion) {
            return;
        }
        if (version == 0) {
            for (const char* table : tables) {
                db.exec(ddl(db, table));
            }
            db.exec("INSERT INTO schema_version (name, version) VALUES ($1, $2)",
                    {std::string(schemaName), std::int64_t{1}});
        }
        upgradeFromVersion1(db);
    });
    db.schemaReady();
}

int checkSchema(Database& db) {
    const int version = schemaThere(db);
    if (version == 0) {
        throw SchemaError(db.shown() + ": holds no results (no tables): import records first");
    }
    if (version == 1) {
        // A database that an earlier version imported into is brought to this version on
        // its first reading too, so that the figures never wait for the next import.
        inTransaction(db, [&db] {
            db.lockSchema();
            if (schemaThere(db) == 1) {
                upgradeFromVersion1(db);
            }
        });
    }
    return version;
}

}  // namespace fifo::results_db
