/*
 * Builds the yield, Pareto and history figures by querying the unit_tests view and the failures
 * table. Each query function checks the schema first, then joins its SQL from key expressions and
 * a time window whose values travel as numbered parameters. The database does the grouping and
 * counting; the code here splits combined failure kinds, sorts the yield and Pareto rows and fills
 * in texts for missing values. Result columns are read by position, so a change to a SELECT list
 * must be matched in the loop that reads it.
 */
#include "results_db/yield.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "results_db/schema.h"

namespace fifo::results_db {

namespace {

// The group's key for a row of the unit_tests view `t`: the test's, its day and week
// those of its run's start.
std::string keyOf(const Database& db, Group group) {
    // Returns SQL text, not a value; it is pasted into the query, so it must come from these fixed
    // expressions and never from user input.
    switch (group) {
        case Group::station:
            return "t.station";
        case Group::serial:
            return "COALESCE(t.serial, '(no serial)')";
        case Group::lot:
            return "COALESCE(t.lot, '(none)')";
        case Group::day:
            return db.dayText("t.started");
        // In SQLite, 'weekday 0' moves forward to Sunday unless the day is one, and six days back
        // is that week's Monday: a Wednesday goes to the coming Sunday, then to the Monday two
        // days before it. A Sunday stays put and ends at the Monday before it, which matches
        // date_trunc.
        case Group::week:
            // Named by its Monday (UTC).
            return db.dialect() == Dialect::sqlite
                       ? "date(t.started, 'weekday 0', '-6 days')"
                       : "to_char(date_trunc('week', t.started AT TIME ZONE 'UTC'), "
                         "'YYYY-MM-DD')";
        case Group::board:
            return "CAST(t.board AS TEXT)";
        case Group::operatorName:
            return "COALESCE(t.operator, '(none)')";
        case Group::kind:
            break;  // split from failures.kinds by the Pareto
    }
    return "''";
}

// A NULL cell counts as 0; text that is not a number makes stoull throw.
std::uint64_t count(const std::optional<std::string>& cell) {
    return cell ? std::stoull(*cell) : 0;
}

// " AND t.started >= $N AND t.started < $M" for the window's ends given, their values
// appended to `params`.
std::string windowSql(const Window& window, std::vector<DbValue>& params) {
    // A placeholder's number is the size of `params` after its value is added, so numbering
    // continues from what the caller put in. With the serial already at $1, `since` becomes $2 and
    // `until` $3; without `since`, `until` is $2.
    std::string sql;
    if (window.since) {
        params.emplace_back(*window.since);
        sql += " AND t.started >= $" + std::to_string(params.size());
    }
    if (window.until) {
        params.emplace_back(*window.until);
        sql += " AND t.started < $" + std::to_string(params.size());
    }
    return sql;
}

// Keys in order: board indexes as numbers, the rest as text.
bool keysBefore(const std::vector<Group>& by, const std::vector<std::string>& a,
                const std::vector<std::string>& b) {
    // The first differing key decides, and equal keys give false, as std::sort requires. Compared
    // as text, board "10" would come before "2".
    for (std::size_t i = 0; i < by.size(); ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        if (by[i] == Group::board) {
            return std::stoll(a[i]) < std::stoll(b[i]);
        }
        return a[i] < b[i];
    }
    return false;
}

// "a+b" gives "a" and "b". An empty string gives one empty kind, so a failure without kinds still
// gets counted.
std::vector<std::string> splitKinds(const std::string& kinds) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t plus = kinds.find('+', from);
        // Without a further '+', the length is huge and substr stops at the end of the string.
        out.push_back(kinds.substr(from, plus - from));
        if (plus == std::string::npos) {
            return out;
        }
        from = plus + 1;
    }
}

// The failure lines ("Error, ...") of a pass's results as the failures table keeps them
// (JSON: each line a string, or {"line", "repeat"}), joined by "; " as the report joins
// them; empty when there is none.
std::string errorLines(const std::string& results) {
    // With exceptions off, unreadable JSON yields a discarded value, which is no array and so ends
    // as an empty result.
    const nlohmann::json lines = nlohmann::json::parse(results, nullptr, false);
    std::string out;
    if (!lines.is_array()) {
        return out;
    }
    for (const nlohmann::json& line : lines) {
        // An object without "line" gives null here, which the string test below skips.
        const nlohmann::json& text = line.is_object() ? line.value("line", nlohmann::json()) : line;
        if (text.is_string() && text.get_ref<const std::string&>().rfind("Error", 0) == 0) {
            out += (out.empty() ? "" : "; ") + text.get<std::string>();
        }
    }
    return out;
}

}  // namespace

// `by` needs at least one group, since its keys form the GROUP BY list. A unit's tests are
// numbered within its group: one that fails twice and then passes there adds 1 unit, 3 tests, 0
// first passed, 1 final passed and 1 retested. Tested at two stations, it counts as a unit at each
// when grouped by station.
YieldTable yieldTable(Database& db, const std::vector<Group>& by, const Window& window) {
    checkSchema(db);
    YieldTable table;
    table.by = by;
    std::vector<DbValue> params;
    const std::string where = windowSql(window, params);
    std::string keys;
    std::string inner;
    for (std::size_t i = 0; i < by.size(); ++i) {
        // The aliases k1, k2 and so on let the outer queries name the key expressions that the
        // innermost one computes.
        const std::string k = "k" + std::to_string(i + 1);
        keys += k + ", ";
        inner += keyOf(db, by[i]) + " AS " + k + ", ";
    }
    // Each unit's tests in its group in order (n = 1 its first, n = c its last), as the
    // unit_yield view numbers them over the whole database.
    const std::string sql =
        "SELECT " + keys +
        "sum(CASE WHEN n = 1 THEN 1 ELSE 0 END), count(*), "
        "sum(CASE WHEN n = 1 AND result = 'passed' THEN 1 ELSE 0 END), "
        "sum(CASE WHEN n = c AND result = 'passed' THEN 1 ELSE 0 END), "
        "sum(CASE WHEN n = 2 THEN 1 ELSE 0 END), sum(passes), sum(failed), "
        "sum(CASE WHEN n = 1 AND serial IS NULL THEN 1 ELSE 0 END) FROM (SELECT " +
        keys + "unit, serial, result, passes, failed, row_number() OVER (PARTITION BY " + keys +
        "unit ORDER BY started, run_id, board) AS n, count(*) OVER (PARTITION BY " + keys +
        "unit) AS c FROM (SELECT " + inner +
        "t.unit, t.serial, t.started, t.run_id, t.board, t.result, t.passes, t.failed FROM "
        "unit_tests t WHERE t.result IN ('passed', 'failed')" +
        where + ") w) o GROUP BY " + keys.substr(0, keys.size() - 2);
    // The figures follow the keys: with two groups, units are column 2 and the units without a
    // serial column 9.
    const std::size_t n = by.size();
    for (const DbRow& r : db.query(sql, params)) {
        YieldRow row;
        for (std::size_t i = 0; i < n; ++i) {
            row.keys.push_back(r.at(i).value_or("(none)"));
        }
        row.units = count(r.at(n));
        row.tests = count(r.at(n + 1));
        row.firstPassed = count(r.at(n + 2));
        row.finalPassed = count(r.at(n + 3));
        row.retested = count(r.at(n + 4));
        row.passes = count(r.at(n + 5));
        row.failedPasses = count(r.at(n + 6));
        table.noSerialUnits += count(r.at(n + 7));
        table.rows.push_back(std::move(row));
    }
    // The query has no ORDER BY; sorting here also puts boards in numeric order.
    std::sort(table.rows.begin(), table.rows.end(), [&by](const YieldRow& a, const YieldRow& b) {
        return keysBefore(by, a.keys, b.keys);
    });
    // A second query needs its own parameters, as its placeholders start again at $1.
    std::vector<DbValue> openParams;
    const std::string open =
        "SELECT count(*) FROM unit_tests t WHERE t.result = 'open'" + windowSql(window, openParams);
    table.openTests = count(db.query(open, openParams).at(0).at(0));
    return table;
}

ParetoTable paretoTable(Database& db, const std::vector<Group>& by, const Window& window) {
    checkSchema(db);
    ParetoTable table;
    table.by = by;
    std::vector<DbValue> params;
    const std::string where = windowSql(window, params);
    std::string keys;
    for (const Group g : by) {
        if (g != Group::kind) {
            keys += keyOf(db, g) + ", ";
        }
    }
    // Grouped by the kinds too, which are split here: a pass of two kinds counts under
    // each kind, and once under anything else.
    const std::string sql = "SELECT " + keys +
                            "f.kinds, count(*) FROM failures f JOIN unit_tests t ON t.run_id = "
                            "f.run_id AND t.board = f.board WHERE 1 = 1" +
                            where + " GROUP BY " + keys + "f.kinds";
    // Rows that share a kind are merged here. With 3 passes of "a" and 2 of "a+b", "a" gets 5 and
    // "b" 2, so the total is 7 for 5 failed passes.
    std::map<std::vector<std::string>, std::uint64_t> counts;
    for (const DbRow& r : db.query(sql, params)) {
        std::size_t column = 0;
        std::vector<std::string> fixed;
        for (const Group g : by) {
            // A kind has no column of its own in the result, so `column` moves on only for the
            // other groups and ends at f.kinds.
            fixed.push_back(g == Group::kind ? "" : r.at(column++).value_or("(none)"));
        }
        const std::string kinds = r.at(column).value_or("");
        const std::uint64_t n = count(r.at(column + 1));
        const bool byKind = std::find(by.begin(), by.end(), Group::kind) != by.end();
        // Without grouping by kind, the single empty entry makes the row count once.
        for (const std::string& kind :
             byKind ? splitKinds(kinds) : std::vector<std::string>{std::string()}) {
            std::vector<std::string> key = fixed;
            for (std::size_t i = 0; i < by.size(); ++i) {
                if (by[i] == Group::kind) {
                    key[i] = kind;
                }
            }
            counts[key] += n;
        }
    }
    for (const auto& [key, n] : counts) {
        table.rows.push_back({key, n, 0});
        table.total += n;
    }
    std::sort(table.rows.begin(), table.rows.end(), [&by](const ParetoRow& a, const ParetoRow& b) {
        // Equal counts fall back to the key order, which keeps the output the same from run to
        // run.
        return a.failures != b.failures ? a.failures > b.failures : keysBefore(by, a.keys, b.keys);
    });
    // The running sum depends on the sorted order, so it comes after the sort: counts 5 and 2 give
    // 5 and 7.
    std::uint64_t sum = 0;
    for (ParetoRow& row : table.rows) {
        sum += row.failures;
        row.cumulative = sum;
    }
    return table;
}

std::vector<HistoryRow> history(Database& db, const std::string& serial, const Window& window) {
    checkSchema(db);
    // The serial must go in first, because the query text names it as $1.
    std::vector<DbValue> params{serial};
    const std::string where = windowSql(window, params);
    const std::string sql =
        "SELECT " + db.timeText("t.started") +
        ", t.station, t.operator, t.lot, t.board, t.passes, t.failed, t.result, t.end_reason, "
        "t.left_at_pass, f.pass, f.kinds, f.depth, f.expected, t.run_id, f.results FROM unit_tests "
        "t LEFT "
        "JOIN failures f ON f.run_id = t.run_id AND f.board = t.board AND f.pass = (SELECT "
        "min(x.pass) FROM failures x WHERE x.run_id = t.run_id AND x.board = t.board) WHERE "
        "t.serial = $1" +
        where + " ORDER BY t.started, t.run_id, t.board";
    std::vector<HistoryRow> rows;
    // The LEFT JOIN keeps tests without a failure, with columns 10 to 13 and 15 NULL; the subquery
    // limits the others to their lowest failed pass.
    for (const DbRow& r : db.query(sql, params)) {
        HistoryRow row;
        row.started = r.at(0).value_or("");
        row.station = r.at(1).value_or("");
        row.operatorName = r.at(2).value_or("(none)");
        row.lot = r.at(3).value_or("(none)");
        row.board = std::stoll(r.at(4).value_or("0"));
        row.passes = count(r.at(5));
        row.failed = count(r.at(6));
        row.result = r.at(7).value_or("");
        row.firstFailure = "-";
        const std::string errors = errorLines(r.at(15).value_or("[]"));
        // Recorded error lines take precedence; the kinds, with the depth, are used when there are
        // none.
        if (r.at(10) && !errors.empty()) {
            row.firstFailure = "pass " + *r.at(10) + ": " + errors;
        } else if (r.at(10)) {
            std::string kinds;
            for (const std::string& kind : splitKinds(r.at(11).value_or(""))) {
                kinds += (kinds.empty() ? "" : ", ") + paretoLabel(Group::kind, kind);
            }
            row.firstFailure = "pass " + *r.at(10) + ": " + kinds;
            if (r.at(12) && r.at(12) != r.at(13)) {  // the depth, when it was off
                row.firstFailure += " (" + *r.at(12) + " of " + r.at(13).value_or("?") + ")";
            }
        }
        row.end = r.at(8).value_or("open");
        // A board that left early shows that in place of its run's end reason.
        if (r.at(9)) {
            row.end = "board left after pass " + *r.at(9);
        }
        row.runId = r.at(14).value_or("");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace fifo::results_db
