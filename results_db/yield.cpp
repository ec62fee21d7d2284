#include "results_db/yield.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "common/text_table.h"
#include "record/tally.h"
#include "results_db/schema.h"

namespace fifo::results_db {

namespace {

constexpr const char* groupNames[] = {"station", "serial", "lot",      "day",
                                      "week",    "board",  "operator", "kind"};

// The group's key for a row of the unit_tests view `t`: the test's, its day and week
// those of its run's start.
std::string keyOf(const Database& db, Group group) {
    switch (group) {
        case Group::station:
            return "t.station";
        case Group::serial:
            return "COALESCE(t.serial, '(no serial)')";
        case Group::lot:
            return "COALESCE(t.lot, '(none)')";
        case Group::day:
            return db.dayText("t.started");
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

std::uint64_t count(const std::optional<std::string>& cell) {
    return cell ? std::stoull(*cell) : 0;
}

// " AND t.started >= $N AND t.started < $M" for the window's ends given, their values
// appended to `params`.
std::string windowSql(const Window& window, std::vector<DbValue>& params) {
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

std::vector<std::string> groupHeader(const std::vector<Group>& by) {
    std::vector<std::string> header;
    for (const Group g : by) {
        header.emplace_back(groupName(g));
    }
    return header;
}

std::string csvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

std::string csvHeader(const std::vector<Group>& by) {
    if (by.size() == 1) {
        return "group";
    }
    std::string out;
    for (std::size_t i = 0; i < by.size(); ++i) {
        out += (i == 0 ? "group" : ",group") + std::to_string(i + 1);
    }
    return out;
}

std::string csvKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        out += (i == 0 ? "" : ",") + csvCell(keys[i]);
    }
    return out;
}

}  // namespace

std::string ratioText(std::uint64_t part, std::uint64_t whole) {
    const auto hundredths = static_cast<std::uint64_t>(
        std::llround(100.0 * static_cast<double>(part) / static_cast<double>(whole)));
    const std::uint64_t fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           std::to_string(fraction);
}

namespace {

const std::map<std::string, std::string>& kindLabels() {
    static const std::map<std::string, std::string> labels = [] {
        std::map<std::string, std::string> m;
        for (std::size_t k = 0; k < record::failureKinds; ++k) {
            m[std::string(record::failureKindNames[k])] = record::failureKindLabels[k];
        }
        return m;
    }();
    return labels;
}

std::vector<std::string> splitKinds(const std::string& kinds) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t plus = kinds.find('+', from);
        out.push_back(kinds.substr(from, plus - from));
        if (plus == std::string::npos) {
            return out;
        }
        from = plus + 1;
    }
}

}  // namespace

std::optional<Group> groupFromName(const std::string& name) {
    for (std::size_t i = 0; i < std::size(groupNames); ++i) {
        if (name == groupNames[i]) {
            return static_cast<Group>(i);
        }
    }
    return std::nullopt;
}

const char* groupName(Group group) {
    return groupNames[static_cast<std::size_t>(group)];
}

std::string percentText(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? "-" : record::failedShare(part, whole);
}

std::string fractionText(std::uint64_t part, std::uint64_t whole) {
    const double value = static_cast<double>(part) / static_cast<double>(whole);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

YieldTable yieldTable(Database& db, const std::vector<Group>& by, const Window& window) {
    checkSchema(db);
    YieldTable table;
    table.by = by;
    std::vector<DbValue> params;
    const std::string where = windowSql(window, params);
    std::string keys;
    std::string inner;
    for (std::size_t i = 0; i < by.size(); ++i) {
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
    std::sort(table.rows.begin(), table.rows.end(), [&by](const YieldRow& a, const YieldRow& b) {
        return keysBefore(by, a.keys, b.keys);
    });
    std::vector<DbValue> openParams;
    const std::string open =
        "SELECT count(*) FROM unit_tests t WHERE t.result = 'open'" + windowSql(window, openParams);
    table.openTests = count(db.query(open, openParams).at(0).at(0));
    return table;
}

std::string yieldText(const YieldTable& table) {
    std::vector<std::string> header = groupHeader(table.by);
    std::vector<bool> right(header.size(), false);
    for (const char* h : {"units", "tests", "first-pass yield", "final yield", "retested",
                          "tests/unit", "passes", "failed passes", "failed share"}) {
        header.emplace_back(h);
        right.push_back(true);
    }
    common::TextTable text(header, right);
    for (const YieldRow& r : table.rows) {
        std::vector<std::string> cells = r.keys;
        for (std::string cell :
             {std::to_string(r.units), std::to_string(r.tests), percentText(r.firstPassed, r.units),
              percentText(r.finalPassed, r.units), std::to_string(r.retested),
              ratioText(r.tests, r.units), std::to_string(r.passes), std::to_string(r.failedPasses),
              record::shareText(r.failedPasses, r.passes)}) {
            cells.push_back(std::move(cell));
        }
        text.row(std::move(cells));
    }
    return text.text("");
}

std::string yieldCsv(const YieldTable& table) {
    std::string out = csvHeader(table.by) +
                      ",units,tests,first_pass_yield,final_yield,retested_units,passes,"
                      "failed_passes\r\n";
    for (const YieldRow& r : table.rows) {
        out += csvKeys(r.keys) + "," + std::to_string(r.units) + "," + std::to_string(r.tests) +
               "," + fractionText(r.firstPassed, r.units) + "," +
               fractionText(r.finalPassed, r.units) + "," + std::to_string(r.retested) + "," +
               std::to_string(r.passes) + "," + std::to_string(r.failedPasses) + "\r\n";
    }
    return out;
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
    std::map<std::vector<std::string>, std::uint64_t> counts;
    for (const DbRow& r : db.query(sql, params)) {
        std::size_t column = 0;
        std::vector<std::string> fixed;
        for (const Group g : by) {
            fixed.push_back(g == Group::kind ? "" : r.at(column++).value_or("(none)"));
        }
        const std::string kinds = r.at(column).value_or("");
        const std::uint64_t n = count(r.at(column + 1));
        const bool byKind = std::find(by.begin(), by.end(), Group::kind) != by.end();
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
        return a.failures != b.failures ? a.failures > b.failures : keysBefore(by, a.keys, b.keys);
    });
    std::uint64_t sum = 0;
    for (ParetoRow& row : table.rows) {
        sum += row.failures;
        row.cumulative = sum;
    }
    return table;
}

std::string paretoLabel(Group group, const std::string& key) {
    if (group != Group::kind) {
        return key;
    }
    const auto it = kindLabels().find(key);
    return it != kindLabels().end() ? it->second : key;
}

std::string paretoText(const ParetoTable& table) {
    std::vector<std::string> header = groupHeader(table.by);
    std::vector<bool> right(header.size(), false);
    for (const char* h : {"failures", "share", "cumulative"}) {
        header.emplace_back(h);
        right.push_back(true);
    }
    common::TextTable text(header, right);
    for (const ParetoRow& r : table.rows) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            cells.push_back(paretoLabel(table.by[i], r.keys[i]));
        }
        cells.push_back(std::to_string(r.failures));
        cells.push_back(percentText(r.failures, table.total));
        cells.push_back(percentText(r.cumulative, table.total));
        text.row(std::move(cells));
    }
    return text.text("");
}

std::string paretoCsv(const ParetoTable& table) {
    std::string out = csvHeader(table.by) + ",failures,share,cumulative_share\r\n";
    for (const ParetoRow& r : table.rows) {
        out += csvKeys(r.keys) + "," + std::to_string(r.failures) + "," +
               fractionText(r.failures, table.total) + "," +
               fractionText(r.cumulative, table.total) + "\r\n";
    }
    return out;
}

std::vector<HistoryRow> history(Database& db, const std::string& serial, const Window& window) {
    checkSchema(db);
    std::vector<DbValue> params{serial};
    const std::string where = windowSql(window, params);
    const std::string sql =
        "SELECT " + db.timeText("t.started") +
        ", t.station, t.operator, t.lot, t.board, t.passes, t.failed, t.result, t.end_reason, "
        "t.left_at_pass, f.pass, f.kinds, f.depth, f.expected, t.run_id FROM unit_tests t LEFT "
        "JOIN failures f ON f.run_id = t.run_id AND f.board = t.board AND f.pass = (SELECT "
        "min(x.pass) FROM failures x WHERE x.run_id = t.run_id AND x.board = t.board) WHERE "
        "t.serial = $1" +
        where + " ORDER BY t.started, t.run_id, t.board";
    std::vector<HistoryRow> rows;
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
        if (r.at(10)) {
            std::string kinds;
            for (const std::string& kind : splitKinds(r.at(11).value_or(""))) {
                kinds += (kinds.empty() ? "" : ", ") + paretoLabel(Group::kind, kind);
            }
            row.firstFailure = "pass " + *r.at(10) + ": " + kinds;
            if (r.at(12)) {
                row.firstFailure += " (" + *r.at(12) + " of " + r.at(13).value_or("?") + ")";
            }
        }
        row.end = r.at(8).value_or("open");
        if (r.at(9)) {
            row.end = "board left after pass " + *r.at(9);
        }
        row.runId = r.at(14).value_or("");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string historyText(const std::vector<HistoryRow>& rows) {
    common::TextTable text({"started", "station", "operator", "lot", "board", "passes", "failed",
                            "result", "first failure", "end"},
                           {false, false, false, false, true, true, true, false, false, false});
    for (const HistoryRow& r : rows) {
        text.row({r.started, r.station, r.operatorName, r.lot, std::to_string(r.board),
                  std::to_string(r.passes), std::to_string(r.failed), r.result, r.firstFailure,
                  r.end});
    }
    return text.text("");
}

std::string historyCsv(const std::vector<HistoryRow>& rows) {
    std::string out =
        "started,station,operator,lot,board,passes,failed,result,first_failure,end,run_id\r\n";
    for (const HistoryRow& r : rows) {
        out += csvKeys({r.started, r.station, r.operatorName, r.lot, std::to_string(r.board),
                        std::to_string(r.passes), std::to_string(r.failed), r.result,
                        r.firstFailure, r.end, r.runId}) +
               "\r\n";
    }
    return out;
}

}  // namespace fifo::results_db
