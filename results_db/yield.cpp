#include "results_db/yield.h"

#include <algorithm>
#include <map>

#include "common/text_table.h"
#include "record/tally.h"
#include "results_db/schema.h"

namespace fifo::results_db {

namespace {

constexpr const char* byNames[] = {"station", "serial", "lot", "day", "board"};

// The group's key for a row of `table` (minutes m or failures f) joined with its run r
// and board b, and the column that holds the row's time.
std::string keyOf(const Database& db, YieldBy by, const std::string& timeColumn) {
    switch (by) {
        case YieldBy::station:
            return "COALESCE(r.station, r.host)";
        case YieldBy::serial:
            return "COALESCE(b.serial, '(none)')";
        case YieldBy::lot:
            return "COALESCE(r.lot, '(none)')";
        case YieldBy::day:
            return db.dayText(timeColumn);
        case YieldBy::board:
            return "CAST(b.board AS TEXT)";
    }
    return "''";
}

std::uint64_t count(const std::optional<std::string>& cell) {
    return cell ? std::stoull(*cell) : 0;
}

}  // namespace

std::optional<YieldBy> yieldByFromName(const std::string& name) {
    for (std::size_t i = 0; i < std::size(byNames); ++i) {
        if (name == byNames[i]) {
            return static_cast<YieldBy>(i);
        }
    }
    return std::nullopt;
}

const char* yieldByName(YieldBy by) {
    return byNames[static_cast<std::size_t>(by)];
}

std::vector<YieldRow> yieldRows(Database& db, YieldBy by, const std::optional<std::string>& since) {
    checkSchema(db);
    std::vector<DbValue> params;
    if (since) {
        params.emplace_back(*since);
    }
    const std::string joins =
        " JOIN runs r ON r.run_id = x.run_id JOIN boards b ON b.run_id = x.run_id AND b.board "
        "= x.board";
    std::map<std::string, YieldRow> rows;
    const std::string passes = "SELECT " + keyOf(db, by, "x.minute") +
                               ", count(DISTINCT x.run_id), sum(x.passes), sum(x.failed) FROM "
                               "minutes x" +
                               joins + (since ? " WHERE x.minute >= $1" : "") + " GROUP BY 1";
    for (const DbRow& r : db.query(passes, params)) {
        YieldRow& row = rows[r.at(0).value_or("(none)")];
        row.runs = count(r.at(1));
        row.passes = count(r.at(2));
        row.failed = count(r.at(3));
    }
    const std::string failures = "SELECT " + keyOf(db, by, "x.t") + ", " + db.timeText("min(x.t)") +
                                 ", " + db.timeText("max(x.t)") + " FROM failures x" + joins +
                                 (since ? " WHERE x.t >= $1" : "") + " GROUP BY 1";
    for (const DbRow& r : db.query(failures, params)) {
        YieldRow& row = rows[r.at(0).value_or("(none)")];
        row.firstFailure = r.at(1);
        row.lastFailure = r.at(2);
    }
    std::vector<YieldRow> out;
    for (auto& [key, row] : rows) {
        row.key = key;
        out.push_back(std::move(row));
    }
    if (by == YieldBy::board) {
        std::sort(out.begin(), out.end(), [](const YieldRow& a, const YieldRow& b) {
            return std::stoll(a.key) < std::stoll(b.key);
        });
    }
    return out;
}

std::string yieldText(YieldBy by, const std::vector<YieldRow>& rows) {
    common::TextTable table(
        {yieldByName(by), "runs", "passes", "failed", "share", "first failure", "last failure"},
        {false, true, true, true, true, false, false});
    for (const YieldRow& r : rows) {
        table.row({r.key, std::to_string(r.runs), std::to_string(r.passes),
                   std::to_string(r.failed), record::shareText(r.failed, r.passes),
                   r.firstFailure.value_or("-"), r.lastFailure.value_or("-")});
    }
    return table.text("");
}

}  // namespace fifo::results_db
