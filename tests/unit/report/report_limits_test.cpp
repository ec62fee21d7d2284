// The figures of a run with limits per board and entry, as the text report, the CSV and
// the entries CSV give them, checked against a two-pass computation over the same
// readings in the test; and the outputs of a run without limits as they were.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/sample_volts.h"
#include "common/text_format.h"
#include "fakes/record_fixture.h"
#include "report/csv_writer.h"
#include "report/run_report.h"
#include "report/text_report.h"

namespace fifo::report {
namespace {

using namespace test::fixture;

// Entry 0 in both modes with a marginal band, entry 1 in differential mode only, entry 2
// single-ended without a band; on range code 1 a count is 0.3125 mV.
const Json limitsJson = {
    {"path", "fixture.csv"},
    {"sha256", std::string(64, 'a')},
    {"rows",
     {{{"entry", 0},
       {"low", 0.30},
       {"high", 0.34},
       {"marginal_low", 0.31},
       {"marginal_high", 0.33}},
      {{"entry", 1}, {"mode", "differential"}, {"low", 0.6}, {"high", 0.7}},
      {{"entry", 2}, {"mode", "single-ended"}, {"low", 0.9}, {"high", 0.98}}}}};

std::string hex(std::uint32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", w);
    return text;
}

constexpr std::uint32_t word(int count, unsigned code = 1) {
    return (code << 16) | (static_cast<std::uint32_t>(count) & 0xFFFFu);
}

// Pass n's sixteen words: entries 0 and 2 spread around their nominal counts.
std::vector<std::uint32_t> wordsOf(int n) {
    std::vector<std::uint32_t> w;
    for (int i = 0; i < 16; ++i) {
        w.push_back(word(1000 * (i + 1)));
    }
    w[0] = word(1024 + (n * 37) % 90 - 45);  // 0.3059 to 0.3339 V: some marginal
    w[2] = word(3008 + (n * 53) % 61 - 30);  // around 0.94 V
    return w;
}

struct Fixture {
    std::string record;
    // The readings the figures must count, by entry (NaN ones apart).
    std::map<int, std::vector<double>> readings;
    std::map<int, int> nan;
};

// A run of 40 passes on board 0 with limits: pass 7's entry 0 reads with the reserved
// range code (NaN, out of limits), pass 12 is one word short (its beyond-depth word is
// no reading), and from pass 30 on the run is differential (entry 1 then checked,
// entry 2 no longer).
Fixture limitsRun() {
    Fixture f;
    f.record =
        runStart({board(0, "A", "SN-1")},
                 Json{{"run_id", "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f"}, {"limits", limitsJson}});
    for (int n = 1; n <= 40; ++n) {
        std::vector<std::uint32_t> w = wordsOf(n);
        std::uint32_t depth = 16;
        if (n == 7) {
            w[0] = word(1024, 6);
        }
        if (n == 12) {
            depth = 15;
            w[15] = 0;
        }
        if (n == 30) {
            Json s = settings();
            s["differential"] = true;
            f.record += line(Json{{"type", "settings"}, {"t", at(n * 100 - 50)}, {"settings", s}});
        }
        Json words = Json::array();
        int out = 0;
        int marginal = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            words.push_back(hex(w[i]));
            if (i >= depth) {
                continue;
            }
            const double v = common::sampleToVolts(w[i]);
            // Entries 1 and 2 read within their limits in every pass: only entry 0 counts.
            if (i == 0) {
                out += std::isnan(v) || v < 0.30 || v > 0.34 ? 1 : 0;
                marginal += !std::isnan(v) && (v < 0.31 || v > 0.33) ? 1 : 0;
            }
            if (std::isnan(v)) {
                ++f.nan[static_cast<int>(i)];
            } else {
                f.readings[static_cast<int>(i)].push_back(v);
            }
        }
        f.record += pass(0, static_cast<std::uint64_t>(n), n * 100,
                         Json{{"depth", depth},
                              {"words", words},
                              {"ok", depth == 16 && out == 0},
                              {"out_of_limits", out},
                              {"marginal", marginal}});
    }
    return f;
}

struct TwoPass {
    double mean = 0;
    double sd = 0;
    double min = 0;
    double max = 0;
};

TwoPass twoPass(const std::vector<double>& v) {
    TwoPass t;
    t.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double squares = 0;
    for (const double x : v) {
        squares += (x - t.mean) * (x - t.mean);
    }
    t.sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
    t.min = *std::min_element(v.begin(), v.end());
    t.max = *std::max_element(v.begin(), v.end());
    return t;
}

std::vector<RunReport> collect(const std::string& text, bool allFigures = false) {
    std::istringstream in(text);
    RunCollector collector("r.jsonl", allFigures);
    record::readRecord(in, "r.jsonl", collector);
    return std::move(collector.runs());
}

TEST(ReportLimits, FiguresAgreeWithTwoPassesOverTheSameReadings) {
    const Fixture f = limitsRun();
    const std::vector<RunReport> runs = collect(f.record);
    ASSERT_EQ(runs.size(), 1u);
    const record::BoardEntries& entries = runs[0].boards[0].entries;
    ASSERT_EQ(entries.size(), 16u);
    for (const auto& [entry, values] : f.readings) {
        const record::EntryFigures& e = entries[static_cast<std::size_t>(entry)];
        const TwoPass want = twoPass(values);
        EXPECT_EQ(e.moments.count, values.size()) << "entry " << entry;
        EXPECT_NEAR(e.moments.mean, want.mean, 1e-12) << "entry " << entry;
        EXPECT_NEAR(e.moments.sd().value_or(-1), want.sd, 1e-12) << "entry " << entry;
        EXPECT_EQ(e.moments.min, want.min) << "entry " << entry;
        EXPECT_EQ(e.moments.max, want.max) << "entry " << entry;
    }
    EXPECT_EQ(entries[15].moments.count, 39u) << "pass 12's beyond-depth word is no reading";
    // Entry 0: the NaN reading is out of limits and in no figure; the marginal ones are
    // those outside 0.31 to 0.33 V.
    const std::vector<double>& zero = f.readings.at(0);
    const auto marginal =
        std::count_if(zero.begin(), zero.end(), [](double v) { return v < 0.31 || v > 0.33; });
    EXPECT_EQ(entries[0].outOfLimits, 1u);
    EXPECT_EQ(entries[0].nan, 1u);
    EXPECT_EQ(entries[0].marginal, static_cast<std::uint64_t>(marginal));
    ASSERT_GT(marginal, 0);
    const TwoPass z = twoPass(zero);
    const double cpk = std::min(0.34 - z.mean, z.mean - 0.30) / (3 * z.sd);
    ASSERT_TRUE(entries[0].cpk());
    EXPECT_NEAR(*entries[0].cpk(), cpk, 1e-9);
    // Entry 1 was checked only once the run went differential, entry 2 only before: each
    // met a row and none, so no one pair of limits and no Cpk.
    EXPECT_TRUE(entries[1].mixed);
    EXPECT_TRUE(entries[2].mixed);
    EXPECT_FALSE(entries[2].cpk());
    EXPECT_FALSE(entries[3].limits);
    EXPECT_FALSE(entries[3].mixed);
}

// The run's limits line, the out-of-limits kind, the marginal passes and the table of
// entries; the numbers as the two-pass computation gives them.
TEST(ReportLimits, TextReportShowsTheFigures) {
    const Fixture f = limitsRun();
    const std::string text = runText(collect(f.record)[0], 1, 1);
    EXPECT_NE(text.find("  limits: fixture.csv (SHA-256 " + std::string(64, 'a') + "), 3 rows\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", pass ended by an error 0, readings out of limits 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    entries (volts, the readings within the depth):\n      entry  count"),
              std::string::npos)
        << text;
    const TwoPass z = twoPass(f.readings.at(0));
    const auto fixed = [](double v, int decimals) {
        return common::formatFixed(v, 0, decimals, ".");
    };
    const double cpk = std::min(0.34 - z.mean, z.mean - 0.30) / (3 * z.sd);
    for (const std::string& cell :
         {fixed(z.mean, 7), fixed(z.sd, 7), fixed(z.min, 7), fixed(z.max, 7), fixed(cpk, 2)}) {
        const std::size_t row = text.find("\n          0     39  ");
        ASSERT_NE(row, std::string::npos) << text;
        const std::string line = text.substr(row + 1, text.find('\n', row + 1) - row - 1);
        EXPECT_NE(line.find(" " + cell), std::string::npos) << cell << " in " << line;
    }
    EXPECT_NE(text.find("          2     40  "), std::string::npos) << text;
    const std::size_t two = text.find("\n          2     40  ");
    EXPECT_NE(text.substr(two, text.find('\n', two + 1) - two).find("mixed"), std::string::npos)
        << text;
}

// A rack run whose board 0 has a limits file of its own and board 1 none: board 0's
// readings are checked and counted as with the run's limits, board 1's figures have no
// limits, and the text shows the out-of-limits kind and the entries of both.
TEST(ReportLimits, BoardsOwnLimitsAreThoseOfItsFigures) {
    const Fixture f = limitsRun();
    Json limited = board(0, "A", "SN-1");
    limited["limits"] = limitsJson;
    std::string record = runStart({limited, board(1, "B")},
                                  Json{{"run_id", "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f"}});
    std::istringstream lines(f.record);
    std::string text;
    for (std::getline(lines, text); std::getline(lines, text);) {
        record += text + "\n";
        Json other = Json::parse(text);
        if (other["type"] == "pass") {
            other["board"] = 1;
            other.erase("out_of_limits");
            other.erase("marginal");
            other["ok"] = other["depth"] == 16;
            record += line(other);
        }
    }
    const std::vector<RunReport> runs = collect(record);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].boards.size(), 2u);
    const record::BoardEntries& checked = runs[0].boards[0].entries;
    const record::BoardEntries& unchecked = runs[0].boards[1].entries;
    ASSERT_EQ(checked.size(), 16u);
    ASSERT_EQ(unchecked.size(), 16u);
    EXPECT_EQ(checked[0].outOfLimits, 1u);
    EXPECT_GT(checked[0].marginal, 0u);
    ASSERT_TRUE(checked[0].limits);
    EXPECT_EQ(checked[0].limits->low, 0.30);
    EXPECT_TRUE(checked[0].cpk());
    EXPECT_EQ(unchecked[0].outOfLimits, 0u);
    EXPECT_EQ(unchecked[0].marginal, 0u);
    EXPECT_FALSE(unchecked[0].limits);
    EXPECT_FALSE(unchecked[0].mixed);
    const std::string shown = runText(runs[0], 1, 1);
    EXPECT_NE(shown.find(", pass ended by an error 0, readings out of limits 1\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(", pass ended by an error 0, readings out of limits 0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\n          0     39  "), std::string::npos) << shown;
}

// A rack run with a limits file per board (board 2 without one): the text names each
// board's file in the boards' order, and a CSV header written without the limits
// columns counts the run as one with limits.
TEST(ReportLimits, RackRunWithAFilePerBoardNamesEachBoardsFile) {
    Json zero = board(0, "A");
    zero["limits"] = limitsJson;
    Json one = board(1, "B");
    one["limits"] = {{"path", "b.csv"},
                     {"sha256", std::string(64, 'b')},
                     {"rows", {{{"entry", 0}, {"low", 0.3}, {"high", 0.32}}}}};
    const std::vector<Json> boards = {zero, one, board(2, "C")};
    const std::string record = runStart(boards, Json{{"boards", boards}}) +
                               pass(0, 1, 100, Json{{"out_of_limits", 0}, {"marginal", 0}}) +
                               runEnd(200, 1, 0);
    const std::string text = runText(collect(record)[0], 1, 1);
    EXPECT_NE(text.find("\n  limits: board 0: fixture.csv (SHA-256 " + std::string(64, 'a') +
                        "), 3 rows\n  limits: board 1: b.csv (SHA-256 " + std::string(64, 'b') +
                        "), 1 row\n  started: "),
              std::string::npos)
        << text;
    std::istringstream in(record);
    std::ostringstream out;
    CsvWriter csv(out, false);
    record::readRecord(in, "r.jsonl", csv);
    EXPECT_TRUE(csv.limitsLeftOut());
}

TEST(ReportLimits, BoardWithoutReadingsSaysSo) {
    const std::string record =
        runStart({board(0, "A")}, Json{{"limits", limitsJson}}) +
        pass(0, 1, 100, Json{{"depth", nullptr}, {"ok", false}, {"error", "x"}}) +
        runEnd(200, 1, 1);
    const std::string text = runText(collect(record)[0], 1, 1);
    EXPECT_NE(text.find("    entries: no reading within the depth\n"), std::string::npos) << text;
}

TEST(ReportLimits, WithoutLimitsTheTextHasNoFigures) {
    const std::string record = runStart({board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 1, 0);
    const std::vector<RunReport> runs = collect(record);
    EXPECT_TRUE(runs[0].boards[0].entries.empty()) << "gathered only when asked";
    const std::string text = runText(runs[0], 1, 1);
    EXPECT_EQ(text.find("limits"), std::string::npos) << text;
    EXPECT_EQ(text.find("entries"), std::string::npos) << text;
    EXPECT_EQ(text.find("marginal"), std::string::npos) << text;
    EXPECT_FALSE(collect(record, true)[0].boards[0].entries.empty());
}

// The CSV's per-pass rows: the pass line's counts in two more columns, empty for a run
// without limits beside one with them.
TEST(ReportLimits, CsvRowsGainTheCountsOfTheirPass) {
    const std::string text =
        runStart({board(0, "A")}, Json{{"limits", limitsJson}}) +
        pass(0, 1, 100, Json{{"out_of_limits", 0}, {"marginal", 2}}) +
        pass(0, 2, 200, Json{{"out_of_limits", 1}, {"marginal", 0}, {"ok", false}}) +
        runEnd(300, 2, 1) + runStart({board(0, "A")}, Json{{"started", at(350)}}) + pass(0, 1, 400);
    std::istringstream in(text);
    std::ostringstream out;
    {
        CsvWriter csv(out, true);
        record::readRecord(in, "r.jsonl", csv);
        EXPECT_FALSE(csv.limitsLeftOut());
    }
    EXPECT_EQ(out.str(),
              "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds,out_of_limits,"
              "marginal\r\n"
              ",0,,1,2026-12-15T09:00:00.100Z,true,16,16,0,,,0,2\r\n"
              ",0,,2,2026-12-15T09:00:00.200Z,false,16,16,0,,out_of_limits,1,0\r\n"
              ",0,,1,2026-12-15T09:00:00.400Z,true,16,16,0,,,,\r\n");
    std::istringstream again(text);
    std::ostringstream without;
    CsvWriter csv(without, false);
    record::readRecord(again, "r.jsonl", csv);
    EXPECT_TRUE(csv.limitsLeftOut());
    // A rack run whose board has its own limits lacks the columns just as much.
    Json limited = board(0, "A");
    limited["limits"] = limitsJson;
    std::istringstream rack(runStart({limited}) +
                            pass(0, 1, 100, Json{{"out_of_limits", 0}, {"marginal", 2}}));
    std::ostringstream rackOut;
    CsvWriter rackCsv(rackOut, false);
    record::readRecord(rack, "r.jsonl", rackCsv);
    EXPECT_TRUE(rackCsv.limitsLeftOut());
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1) {
        out.push_back(row.substr(from, comma - from));
    }
    out.push_back(row.substr(from));
    return out;
}

double number(const std::string& text) {
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
    return v;
}

TEST(ReportLimits, EntriesCsvHasARowPerRunBoardAndEntry) {
    const Fixture f = limitsRun();
    const std::vector<RunReport> limited = collect(f.record);
    const std::string plain = runStart({board(0, "A"), board(1, "B", "=SN")},
                                       Json{{"boards", {board(0, "A"), board(1, "B", "=SN")}}}) +
                              pass(0, 1, 100, Json{{"depth", 1}}) +
                              pass(1, 1, 101, Json{{"depth", 2}}) + runEnd(200, 2, 0);
    const std::vector<RunReport> unlimited = collect(plain, true);
    const std::string csv = entriesCsv({&limited[0], &unlimited[0]});
    std::vector<std::string> rows;
    for (std::size_t from = 0, end; (end = csv.find("\r\n", from)) != std::string::npos;
         from = end + 2) {
        rows.push_back(csv.substr(from, end - from));
    }
    ASSERT_EQ(rows.size(), 1u + 16 + 3) << csv;
    EXPECT_EQ(rows[0],
              "run_id,board,serial,entry,count,mean,sd,min,max,out_of_limits,marginal,low,high,"
              "cpk");
    const std::vector<std::string> zero = fields(rows[1]);
    ASSERT_EQ(zero.size(), 14u) << rows[1];
    const TwoPass z = twoPass(f.readings.at(0));
    EXPECT_EQ(zero[0], "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f");
    EXPECT_EQ(zero[1] + "," + zero[2] + "," + zero[3] + "," + zero[4], "0,SN-1,0,39");
    EXPECT_NEAR(number(zero[5]), z.mean, 1e-12);
    EXPECT_NEAR(number(zero[6]), z.sd, 1e-12);
    EXPECT_EQ(number(zero[7]), z.min);
    EXPECT_EQ(number(zero[8]), z.max);
    EXPECT_EQ(zero[9], "1");
    EXPECT_EQ(number(zero[11]), 0.30);
    EXPECT_EQ(number(zero[12]), 0.34);
    EXPECT_NEAR(number(zero[13]), std::min(0.34 - z.mean, z.mean - 0.30) / (3 * z.sd), 1e-9);
    // Entry 2 met two rows (mode change): counted, without limits or Cpk.
    EXPECT_EQ(fields(rows[3])[12] + "|" + fields(rows[3])[13], "|");
    // A run without limits: no limits, no Cpk; one reading: no SD; a serial that would
    // be a formula guarded.
    EXPECT_EQ(rows[17], ",0,,0,1,0.3125,,0.3125,0.3125,0,0,,,");
    EXPECT_EQ(rows[18], ",1,'=SN,0,1,0.3125,,0.3125,0.3125,0,0,,,");
    EXPECT_EQ(rows[19], ",1,'=SN,1,1,0.625,,0.625,0.625,0,0,,,");
}

}  // namespace
}  // namespace fifo::report
