/*
 * Turns finished yield, Pareto and history tables into aligned text for reading and CSV for other
 * programs, and maps groups to their names and back. Nothing is counted here: the rows arrive with
 * their counts, and only shares and ratios are worked out. The text shows rounded figures and
 * readable labels, while the CSV carries unrounded fractions and the raw keys. In each function
 * the header and the cells are separate lists that have to stay in the same order.
 */
#include "results_db/yield.h"

#include <charconv>
#include <cmath>
#include <map>

#include "common/text_table.h"
#include "record/tally.h"

// The figures as text and CSV, and the groups' names: no database in this file, so that
// the fleet page builds wherever the report does.
namespace fifo::results_db {

namespace {

// Indexed by Group's numeric value in both directions, so the names have to stand in the
// enumerators' order.
constexpr const char* groupNames[] = {"station", "serial", "lot",      "day",
                                      "week",    "board",  "operator", "kind"};

std::vector<std::string> groupHeader(const std::vector<Group>& by) {
    std::vector<std::string> header;
    for (const Group g : by) {
        header.emplace_back(groupName(g));
    }
    return header;
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""".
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

// One group gives "group", two give "group1,group2". The names do not say which group it is, so
// the columns are called the same whatever --by asks for.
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

// Escapes each cell on its own, so that the commas between cells stay separators. historyCsv
// passes its whole row through here.
std::string csvKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        out += (i == 0 ? "" : ",") + csvCell(keys[i]);
    }
    return out;
}

// Built on the first call from two arrays that run in parallel, so a kind's name and label must
// have the same index.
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

}  // namespace

// The match is exact, case included; any other name gives nullopt for the caller to deal with.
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

// A share of nothing is shown as "-", not as 0 %.
std::string percentText(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? "-" : record::failedShare(part, whole);
}

// to_chars without a precision gives the shortest text that reads back as the same double: 3 of 4
// is "0.75", 1 of 3 is "0.3333333333333333". 32 characters hold any double in that form.
std::string fractionText(std::uint64_t part, std::uint64_t whole) {
    const double value = static_cast<double>(part) / static_cast<double>(whole);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Rounds to whole hundredths first and then splits them, so a carry reaches the integer part. 61
// tests of 60 units give 101.67, rounded to 102, so 1 and 2; the ".0" makes that "1.02" and not
// "1.2".
std::string ratioText(std::uint64_t part, std::uint64_t whole) {
    const auto hundredths = static_cast<std::uint64_t>(
        std::llround(100.0 * static_cast<double>(part) / static_cast<double>(whole)));
    const std::uint64_t fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           std::to_string(fraction);
}

std::string yieldText(const YieldTable& table) {
    std::vector<std::string> header = groupHeader(table.by);
    std::vector<bool> right(header.size(), false);
    // These nine headings match the nine cells built for each row below. The group columns before
    // them are aligned left, the figures right.
    for (const char* h : {"units", "tests", "first-pass yield", "final yield", "retested",
                          "tests/unit", "passes", "failed passes", "failed share"}) {
        header.emplace_back(h);
        right.push_back(true);
    }
    common::TextTable text(header, right);
    for (const YieldRow& r : table.rows) {
        std::vector<std::string> cells = r.keys;
        // Taken by value because an initializer list's elements are const: the copy can be moved
        // into the row.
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

// Tests per unit and the failed share are left out, as both follow from the counts that are
// written.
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

// Only failure kinds have labels. A kind without one, such as a name this program does not know,
// is shown by its key, so the row is not lost.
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
            // Key i belongs to group i, so each row needs as many keys as the table has groups.
            cells.push_back(paretoLabel(table.by[i], r.keys[i]));
        }
        cells.push_back(std::to_string(r.failures));
        cells.push_back(percentText(r.failures, table.total));
        // The running total comes with the row, so the rows must be printed in the order it was
        // summed in.
        cells.push_back(percentText(r.cumulative, table.total));
        text.row(std::move(cells));
    }
    return text.text("");
}

// The keys are written raw, without paretoLabel, so that a changed label does not change the CSV.
// With a total of 10, a row of 3 failures and a cumulative count of 9 ends in 3,0.3,0.9.
std::string paretoCsv(const ParetoTable& table) {
    std::string out = csvHeader(table.by) + ",failures,share,cumulative_share\r\n";
    for (const ParetoRow& r : table.rows) {
        out += csvKeys(r.keys) + "," + std::to_string(r.failures) + "," +
               fractionText(r.failures, table.total) + "," +
               fractionText(r.cumulative, table.total) + "\r\n";
    }
    return out;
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

// The same columns as historyText, plus the run id at the end, which ties a line to its run in the
// database.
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
