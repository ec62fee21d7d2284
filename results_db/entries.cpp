/*
 * Keeps per-entry measurement figures and the limits they were checked against in the database,
 * and pools them into Cpk rows. Limits are stored one row per run and board, their table as JSON
 * text that is turned back into limits on loading. Each batch's figures are merged in memory with
 * the stored row and written back whole, so this belongs inside a write transaction. For the
 * report, cpkRows reads the stored rows of runs with limits and merges them per group and entry,
 * and cpkText lays the result out. Both directions share one column order, figureColumns, which
 * figuresOf reads by position.
 */
#include "results_db/entries.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "common/text_format.h"
#include "common/text_table.h"
#include "results_db/schema.h"

namespace fifo::results_db {

namespace {

using Json = nlohmann::json;

// The JSON kept in run_limits.rows, which limitsOf reads back: an array in the order of the
// limits' rows, so the two functions must agree on the key names.
std::string rowsJson(const limits::Limits& l) {
    Json rows = Json::array();
    for (const limits::Row& row : l.rows) {
        Json r{{"entry", row.entry},
               {"mode", std::string(limits::modeName(row.mode))},
               {"low", row.low},
               {"high", row.high}};
        // An optional limit that is not set gets no key at all; optionalOf takes the missing key
        // as nullopt, so unset stays distinct from 0.
        for (const auto& [name, value] :
             {std::pair{"marginal_low", row.marginalLow},
              std::pair{"marginal_high", row.marginalHigh}, std::pair{"nominal", row.nominal}}) {
            if (value) {
                r[name] = *value;
            }
        }
        rows.push_back(std::move(r));
    }
    return rows.dump();
}

// Only a missing key means "not set": a key that is there must hold a number, or get throws.
std::optional<double> optionalOf(const Json& r, const char* name) {
    const auto it = r.find(name);
    return it == r.end() ? std::nullopt : std::optional(it->get<double>());
}

// The reverse of rowsJson. A row without entry, mode, low or high makes at() throw, while a mode
// name that is not known is read as Mode::both.
limits::Limits limitsOf(std::string path, std::string sha256, const std::string& rows) {
    limits::Limits l{std::move(path), std::move(sha256), {}};
    for (const Json& r : Json::parse(rows)) {
        limits::Row row;
        row.entry = r.at("entry").get<int>();
        row.mode =
            limits::modeFromName(r.at("mode").get<std::string>()).value_or(limits::Mode::both);
        row.low = r.at("low").get<double>();
        row.high = r.at("high").get<double>();
        row.marginalLow = optionalOf(r, "marginal_low");
        row.marginalHigh = optionalOf(r, "marginal_high");
        row.nominal = optionalOf(r, "nominal");
        l.rows.push_back(row);
    }
    return l;
}

DbValue real(const std::optional<double>& v) {
    return v ? DbValue(*v) : DbValue(nullptr);
}

// DbValue's only integer alternative is signed, so the unsigned counts are converted before they
// are bound.
std::int64_t asInt(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

// Null or text that does not parse gives 0, so a caller for whom null differs from 0 has to look
// at the cell first, as figuresOf does for the limits. from_chars reads the point as the decimal
// sign whatever the locale.
double realOf(const std::optional<std::string>& cell) {
    double v = 0;
    if (cell) {
        std::from_chars(cell->data(), cell->data() + cell->size(), v);
    }
    return v;
}

// Also reads the 0/1 flags (mixed, differential). Null counts as 0; text that is not a number
// makes stoull throw.
std::uint64_t countOf(const std::optional<std::string>& cell) {
    return cell ? std::stoull(*cell) : 0;
}

// The columns of a figure, in the order figuresOf reads them.
constexpr const char* figureColumns =
    "readings, count, mean, m2, min, max, out_of_limits, marginal, low, high, marginal_low, "
    "marginal_high, mixed";

// Reads 13 cells in figureColumns' order, starting at `at`: 0 when the query selects only the
// figures, 3 in cpkRows, where group, entry and run come first. A column added or moved has to
// change here, in figureColumns, in addEntryFigures' INSERT and in cpkRows' SELECT.
record::EntryFigures figuresOf(const DbRow& row, std::size_t at) {
    record::EntryFigures e;
    e.readings = countOf(row.at(at));
    e.moments.count = countOf(row.at(at + 1));
    // With no counted reading the four columns are null; the moments then keep their initial
    // values instead of taking 0 as a measured minimum or maximum.
    if (e.moments.count > 0) {
        e.moments.mean = realOf(row.at(at + 2));
        e.moments.m2 = realOf(row.at(at + 3));
        e.moments.min = realOf(row.at(at + 4));
        e.moments.max = realOf(row.at(at + 5));
    }
    // The NaN readings have no column of their own: 100 readings with a count of 98 give 2.
    e.nan = e.readings - e.moments.count;
    e.outOfLimits = countOf(row.at(at + 6));
    e.marginal = countOf(row.at(at + 7));
    // Low and high are needed together for limits to exist; each marginal limit may be missing by
    // itself.
    if (row.at(at + 8) && row.at(at + 9)) {
        e.limits = record::EntryLimits{
            realOf(row.at(at + 8)), realOf(row.at(at + 9)),
            row.at(at + 10) ? std::optional(realOf(row.at(at + 10))) : std::nullopt,
            row.at(at + 11) ? std::optional(realOf(row.at(at + 11))) : std::nullopt};
    }
    e.mixed = countOf(row.at(at + 12)) != 0;
    return e;
}

}  // namespace

// One row per board, each carrying the run's differential flag. A row already there is left as it
// is, flag included, so a later change of mode goes through storeDifferential.
void storeRunLimits(Database& db, const std::string& runId, const RunLimits& run) {
    for (const auto& [board, l] : run.boards) {
        db.exec(
            "INSERT INTO run_limits (run_id, board, path, sha256, rows, differential) VALUES "
            "($1, $2, $3, $4, $5, $6) ON CONFLICT (run_id, board) DO NOTHING",
            {runId, std::int64_t{board}, l.path, l.sha256, rowsJson(l),
             std::int64_t{run.differential ? 1 : 0}});
    }
}

std::optional<RunLimits> loadRunLimits(Database& db, const std::string& runId) {
    const auto rows =
        db.query("SELECT board, path, sha256, rows, differential FROM run_limits WHERE run_id = $1",
                 {runId});
    // Boards are the only thing stored, so no rows is how a run without limits looks.
    if (rows.empty()) {
        return std::nullopt;
    }
    RunLimits run;
    for (const DbRow& r : rows) {
        run.boards.emplace(
            static_cast<int>(std::stoll(r.at(0).value_or("0"))),
            limitsOf(r.at(1).value_or(""), r.at(2).value_or(""), r.at(3).value_or("[]")));
        // storeDifferential sets the flag in all of the run's rows at once, so it does not matter
        // which row is read last.
        run.differential = countOf(r.at(4)) != 0;
    }
    return run;
}

void storeDifferential(Database& db, const std::string& runId, bool differential) {
    db.exec("UPDATE run_limits SET differential = $2 WHERE run_id = $1",
            {runId, std::int64_t{differential ? 1 : 0}});
}

// Read, merge, write: the caller's transaction has to span both statements, or another importer
// could write between them and its readings would be lost.
void addEntryFigures(Database& db, const std::string& runId, std::int64_t board, std::size_t entry,
                     const record::EntryFigures& figures) {
    const auto index = static_cast<std::int64_t>(entry);
    record::EntryFigures all;
    // forUpdate() holds the row until the transaction ends on PostgreSQL; on SQLite it adds
    // nothing, since begin() has already taken the write lock.
    const auto rows = db.query(std::string("SELECT ") + figureColumns +
                                   " FROM entries WHERE run_id = $1 AND board = $2 AND entry = "
                                   "$3" +
                                   db.forUpdate(),
                               {runId, board, index});
    if (!rows.empty()) {
        all = figuresOf(rows[0], 0);
    }
    all.merge(figures);
    const limits::Moments& m = all.moments;
    const bool any = m.count > 0;
    // Binds null when there are no limits. `pick` returns an optional even for low and high, so
    // that an unset marginal limit becomes null by the same path.
    const auto limit = [&](auto pick) {
        return all.limits ? real(pick(*all.limits)) : DbValue(nullptr);
    };
    // The update replaces the columns by the merged values and does not add to them: mean, M2,
    // minimum and maximum cannot be pooled by adding columns. $1 to $3 are the row's key, $4 to
    // $16 the 13 figures in figureColumns' order.
    db.exec(
        std::string("INSERT INTO entries (run_id, board, entry, ") + figureColumns +
            ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) ON "
            "CONFLICT (run_id, board, entry) DO UPDATE SET readings = excluded.readings, count = "
            "excluded.count, mean = excluded.mean, m2 = excluded.m2, min = excluded.min, max = "
            "excluded.max, out_of_limits = excluded.out_of_limits, marginal = excluded.marginal, "
            "low = excluded.low, high = excluded.high, marginal_low = excluded.marginal_low, "
            "marginal_high = excluded.marginal_high, mixed = excluded.mixed",
        {runId, board, index, asInt(all.readings), asInt(m.count),
         any ? DbValue(m.mean) : DbValue(nullptr), any ? DbValue(m.m2) : DbValue(nullptr),
         any ? DbValue(m.min) : DbValue(nullptr), any ? DbValue(m.max) : DbValue(nullptr),
         asInt(all.outOfLimits), asInt(all.marginal),
         limit([](const record::EntryLimits& l) { return std::optional(l.low); }),
         limit([](const record::EntryLimits& l) { return std::optional(l.high); }),
         limit([](const record::EntryLimits& l) { return l.marginalLow; }),
         limit([](const record::EntryLimits& l) { return l.marginalHigh; }),
         std::int64_t{all.mixed ? 1 : 0}});
}

namespace {

// The group's key, as the units' figures name it: the run's, its day and week those of
// its start (a week named by its Monday, UTC).
std::string groupKey(const Database& db, Group by) {
    switch (by) {
        case Group::station:
            return "COALESCE(r.station, r.host)";
        case Group::serial:
            return "COALESCE(b.serial, '(no serial)')";
        case Group::lot:
            return "COALESCE(r.lot, '(none)')";
        case Group::day:
            return db.dayText("r.started");
        case Group::week:
            // SQLite's 'weekday 0' moves forward to Sunday, or stays on one, and six days back is
            // that week's Monday: a Wednesday goes on 4 days and back 6, a Sunday just back 6.
            // date_trunc starts its weeks on Monday too, so both back ends name the same week.
            return db.dialect() == Dialect::sqlite
                       ? "date(r.started, 'weekday 0', '-6 days')"
                       : "to_char(date_trunc('week', r.started AT TIME ZONE 'UTC'), "
                         "'YYYY-MM-DD')";
        case Group::board:
            return "CAST(b.board AS TEXT)";
        case Group::operatorName:
            return "COALESCE(r.operator, '(none)')";
        case Group::kind:
            break;
    }
    return "''";
}

}  // namespace

std::vector<CpkRow> cpkRows(Database& db, Group by, const Window& window) {
    // Checked before the query, which reads tables that a version 1 database does not have.
    if (checkSchema(db) < 2) {
        throw SchemaError(db.shown() +
                          ": holds schema version 1, without the entries' figures: import "
                          "records with this version first");
    }
    // The placeholder's number is the count of parameters so far, so `until` is $2 after `since`
    // and $1 alone. The window includes `since` and excludes `until`; adjoining windows therefore
    // never count a run twice.
    std::vector<DbValue> params;
    std::string where;
    if (window.since) {
        params.emplace_back(*window.since);
        where += " WHERE r.started >= $" + std::to_string(params.size());
    }
    if (window.until) {
        params.emplace_back(*window.until);
        where += std::string(where.empty() ? " WHERE" : " AND") + " r.started < $" +
                 std::to_string(params.size());
    }
    // The figures start at column 3, in figureColumns' order. Joining run_limits leaves out boards
    // without limits, and the ORDER BY fixes the order of merging, on which the last digits of
    // pooled doubles can depend.
    const std::string sql = "SELECT " + groupKey(db, by) + ", e.entry, e.run_id, " +
                            "e.readings, e.count, e.mean, e.m2, e.min, e.max, e.out_of_limits, "
                            "e.marginal, e.low, e.high, e.marginal_low, e.marginal_high, e.mixed "
                            "FROM entries e JOIN run_limits l ON l.run_id = e.run_id AND l.board = "
                            "e.board JOIN runs r ON r.run_id = e.run_id JOIN boards b ON "
                            "b.run_id = e.run_id AND b.board = e.board" +
                            where + " ORDER BY e.run_id, e.board, e.entry";
    std::map<std::pair<std::string, std::size_t>, CpkRow> groups;
    std::map<std::pair<std::string, std::size_t>, std::vector<std::string>> runs;
    for (const DbRow& r : db.query(sql, params)) {
        const std::string key = r.at(0).value_or("(none)");
        const auto entry = static_cast<std::size_t>(countOf(r.at(1)));
        CpkRow& row = groups[{key, entry}];
        row.key = key;
        row.entry = entry;
        row.figures.merge(figuresOf(r, 3));
        std::vector<std::string>& ids = runs[{key, entry}];
        // A run gives one row per board, so its id can come up several times in a group: a run
        // with boards 0 and 1 counts as one run under its station, though both rows' figures are
        // merged.
        if (std::find(ids.begin(), ids.end(), r.at(2).value_or("")) == ids.end()) {
            ids.push_back(r.at(2).value_or(""));
        }
    }
    std::vector<CpkRow> out;
    // The map's order, by key and then entry, becomes the order of the rows.
    for (auto& [key, row] : groups) {
        row.runs = runs[key].size();
        out.push_back(std::move(row));
    }
    // The keys are text, which puts "10" before "2"; boards are sorted again as numbers, and the
    // stable sort keeps each board's entries in order.
    if (by == Group::board) {
        std::stable_sort(out.begin(), out.end(), [](const CpkRow& a, const CpkRow& b) {
            return std::stoll(a.key) < std::stoll(b.key);
        });
    }
    return out;
}

namespace {

std::string volts(double v) {
    return common::formatFixed(v, 0, 7, ".");
}

}  // namespace

// "-" stands for nothing to show, "n/a" for a figure that cannot be given from the readings there
// are, and "mixed" for limits that differed between the pooled runs. The Cpk cell is "-" whenever
// there are no single limits, mixed ones included.
std::string cpkText(Group by, const std::vector<CpkRow>& rows) {
    common::TextTable table(
        {groupName(by), "entry", "runs", "count", "mean", "sd", "min", "max", "out of limits",
         "marginal", "low", "high", "Cpk"},
        {false, true, true, true, true, true, true, true, true, true, true, true, true});
    for (const CpkRow& r : rows) {
        const record::EntryFigures& e = r.figures;
        const limits::Moments& m = e.moments;
        const bool any = m.count > 0;
        const std::string noLimits = e.mixed ? "mixed" : "-";
        const std::optional<double> cpk = e.cpk();
        table.row({r.key, std::to_string(r.entry), std::to_string(r.runs), std::to_string(m.count),
                   any ? volts(m.mean) : "-", m.sd() ? volts(*m.sd()) : "n/a",
                   any ? volts(m.min) : "-", any ? volts(m.max) : "-",
                   std::to_string(e.outOfLimits), std::to_string(e.marginal),
                   e.limits ? volts(e.limits->low) : noLimits,
                   e.limits ? volts(e.limits->high) : noLimits,
                   !e.limits ? "-"
                   : cpk     ? common::formatFixed(*cpk, 0, 2, ".")
                             : "n/a"});
    }
    return table.text("");
}

}  // namespace fifo::results_db
