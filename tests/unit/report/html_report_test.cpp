// The HTML page as written: self-contained, escaped, light for long runs, and its
// failing passes in full with repeats collapsed. How a browser shows it:
// html_browser_test.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/record_fixture.h"
#include "report/html_report.h"
#include "report/time_buckets.h"

namespace fifo::report {
namespace {

using namespace test::fixture;

// Builds record text in memory with the fixture helpers, turns it into an HTML page and searches
// the resulting string, so the tests depend on exact markup and wording. page() is the common
// path: one reading of the record feeds both the run collector and the HTML writer, which then
// gives the page for a stated exit status. The limits tests share a two-board record builder and
// work out the Cpk themselves, to compare with the page's figure. One test stands apart and drives
// the time columns directly.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The status is the caller's and is not worked out from the record: a test of a good run has to
// pass 0, as the default is 1.
std::string page(const std::string& record, int status = 1) {
    std::istringstream in(record);
    RunCollector collector("r.jsonl");
    HtmlReport html;
    html.beginFile("r.jsonl");
    record::RecordFanOut both({&collector, &html});
    record::readRecord(in, "r.jsonl", both);
    // These point into the collector's own runs, so the collector has to stay alive and unchanged
    // until the page is made.
    std::vector<const RunReport*> runs;
    for (const RunReport& run : collector.runs()) {
        runs.push_back(&run);
    }
    return html.page(runs, status);
}

struct Count {
    int passes = 0;
    // Joining two columns adds their passes, so the total survives when the buckets widen.
    void merge(Count&& o) { passes += o.passes; }
};

TEST(TimeBucketsTest, WidensKeepingEveryValue) {
    const record::SystemTime start{};
    TimeBuckets<Count> buckets(start, 4, Count{});
    for (int ms = 0; ms < 4; ++ms) {
        ++buckets.at(start + std::chrono::milliseconds(ms)).passes;
    }
    EXPECT_EQ(buckets.width().count(), 1);
    // 9 ms lies beyond 4 columns of 1 ms and also of 2 ms, so the width becomes 4 ms: the four
    // earlier passes merge into column 0, and 9 / 4 = 2 picks the third column.
    ++buckets.at(start + std::chrono::milliseconds(9)).passes;  // columns of 4 ms
    ++buckets.at(start - std::chrono::milliseconds(5)).passes;  // before the start: the first
    EXPECT_EQ(buckets.width().count(), 4);
    ASSERT_EQ(buckets.columns().size(), 3u);
    EXPECT_EQ(buckets.columns()[0].passes, 5);
    EXPECT_EQ(buckets.columns()[1].passes, 0);
    EXPECT_EQ(buckets.columns()[2].passes, 1);
    ++buckets.at(start + std::chrono::hours(1)).passes;
    EXPECT_LE(buckets.columns().size(), 4u);
    // The six earlier passes share the first column and the new one is in the last, 6 + 1 = 7; a
    // value lost in merging would make the sum fall short.
    EXPECT_EQ(buckets.columns().front().passes + buckets.columns().back().passes, 7);
}

// Record text is the operator's: never markup, never a reference outside the page.
TEST(HtmlReportTest, SelfContainedAndEscaped) {
    const std::string html =
        page(runStart({board(0, "<script>alert(1)</script>", "S&N")},
                      Json{{"header", {{"operator", "Ann"}, {"note", "<b>bold</b>"}}}}) +
                 pass(0, 1, 100) + runEnd(200, 1, 0),
             0);
    // A second one would be the board's text let through raw.
    EXPECT_EQ(occurrences(html, "<script>"), 1u) << "the page's own script only";
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("S&amp;N"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    // Absolute addresses, sources, style imports and links that start with h, a slash or a dot; a
    // link that starts with # matches none of these.
    for (const char* outside :
         {"http://", "https://", " src=", "url(", "@import", "href=\"h", "href=\"/", "href=\"."}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(html.find("<div class=\"verdict good\" role=\"status\">"), std::string::npos);
}

// 450 failing passes: the first 200 and the last 200 in full, the 50 between counted.
TEST(HtmlReportTest, FailingPassesFirstAndLastInFull) {
    std::string record = runStart({board(0, "A")});
    for (int n = 1; n <= 450; ++n) {
        record += shortPass(0, static_cast<std::uint64_t>(n), n * 100);
    }
    const std::string html = page(record + runEnd(46'000, 450, 450));
    // 200 + 200 = 400 blocks. The searches below pin the edges: 200 ends the first group, 201 to
    // 250 are the 50 left out, 251 opens the last group.
    EXPECT_EQ(occurrences(html, "<details class=\"pass\">"), 400u);
    EXPECT_NE(html.find("<summary>Pass 200 of board 0 "), std::string::npos);
    EXPECT_EQ(html.find("<summary>Pass 201 of board 0 "), std::string::npos);
    EXPECT_EQ(html.find("<summary>Pass 250 of board 0 "), std::string::npos);
    EXPECT_NE(html.find("<summary>Pass 251 of board 0 "), std::string::npos);
    EXPECT_NE(html.find("<summary>Pass 450 of board 0 "), std::string::npos);
    EXPECT_NE(html.find("50 failing passes between these are counted, not shown."),
              std::string::npos);
    EXPECT_NE(html.find("<div class=\"verdict bad\" role=\"status\">"), std::string::npos);
}

// Repeats stay collapsed, whether the writer collapsed them or not.
TEST(HtmlReportTest, RepeatsCollapsed) {
    const std::string busy = "+38 >> 00030000 : Check Busy ADC # 0";
    const std::string html = page(
        runStart({board(0, "A")}) +
        shortPass(0, 1, 100,
                  Json{{"stuck", 1},
                       {"trace", {"", "PASS: 1", {{"line", busy}, {"repeat", 12000}}, busy, "x"}},
                       {"results", {"", "PASS: 1", "same", "same", "same"}}}) +
        runEnd(200, 1, 1));
    const std::string shown = "+38 &gt;&gt; 00030000 : Check Busy ADC # 0";
    // 12000 from the counted line plus 1 for the plain one after it.
    EXPECT_NE(html.find(shown + " <span class=\"rep\">(× 12001)</span>\n"), std::string::npos);
    EXPECT_NE(html.find("same <span class=\"rep\">(× 3)</span>\n"), std::string::npos);
    EXPECT_EQ(occurrences(html, shown), 1u);
}

// A long run: every chart keeps to about 1,000 columns, and its numbers are in a table.
TEST(HtmlReportTest, LongRunsStayLight) {
    std::string record = runStart({board(0, "A")});
    for (int n = 1; n <= 5000; ++n) {
        record += pass(0, static_cast<std::uint64_t>(n), n * 700, Json{{"wall_us", 1000 + n % 7}});
    }
    const std::string html = page(record + runEnd(3'600'000, 5000, 0), 0);
    const auto median = html.find("class=\"median\" points=\"");
    ASSERT_NE(median, std::string::npos);
    // The opening quote is the 23rd character of the text found, so a search from 24 on meets the
    // closing quote and the slice holds the points.
    const std::string points = html.substr(median, html.find('"', median + 24) - median);
    // A point is written as x,y, so its one comma counts it.
    const std::size_t columns = occurrences(points, ",");
    // The lower bound rules out a chart that stays light by merging 5000 passes into a few
    // columns.
    EXPECT_GT(columns, 400u);
    EXPECT_LE(columns, 1000u);
    // The wall time table: a row per column.
    const auto table = html.find("max µs</th>");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(occurrences(html.substr(table, html.find("</tbody>", table) - table), "<tr>"),
              columns);
}

// A run with limits on two boards: board 0's entry 0 spread wide, board 1's narrow, entry 1
// steady on both (no spread: Cpk n/a). The entries' table lists the lower Cpk first, as a
// two-pass computation over the same readings ranks them, then the entries without one;
// each board has a control chart per entry with its limits and marginal band; the same
// whether the run's limits file is the one of both boards or each board has its own.
enum class LimitsOf { none, run, eachBoard };

struct TwoBoards {
    std::string record;
    std::vector<double> wide, narrow;  // entry 0's readings of board 0 and board 1
};

TwoBoards twoBoardsWithLimits(LimitsOf limitsOf) {
    const Json limits = {{"path", "fixture.csv"},
                         {"sha256", std::string(64, 'd')},
                         {"rows",
                          {{{"entry", 0},
                            {"low", 0.30},
                            {"high", 0.34},
                            {"marginal_low", 0.31},
                            {"marginal_high", 0.33}},
                           {{"entry", 1}, {"low", 0.6}, {"high", 0.7}}}}};
    std::vector<Json> boards = {board(0, "A", "SN-1"), board(1, "B", "SN-2")};
    // Both boards get equal rows under different paths: the page must name two files while the
    // figures stay the same.
    if (limitsOf == LimitsOf::eachBoard) {
        boards[0]["limits"] = limits;
        boards[1]["limits"] = limits;
        boards[1]["limits"]["path"] = "second.csv";
    }
    TwoBoards t;
    Json extra{{"boards", boards}};
    if (limitsOf == LimitsOf::run) {
        extra["limits"] = limits;
    }
    t.record = runStart(boards, extra);
    for (int n = 1; n <= 20; ++n) {
        for (int b = 0; b < 2; ++b) {
            // Counts lie around 1024, which is 0.32 V, the middle of entry 0's limits. For n = 1
            // board 0 gets 37 - 30 = 7, so 1031. Over 20 passes it spans 995 to 1050, or 0.3109375
            // to 0.328125 V, and board 1 spans 1020 to 1027: all inside the marginal band.
            const int count = 1024 + (b == 0 ? (n * 37) % 60 - 30 : (n * 7) % 8 - 4);
            char hex[16];
            // The range code 1 sits above the 16 bits of the count: 1031 is 0x407, written as
            // 10407.
            std::snprintf(hex, sizeof hex, "%X", 0x10000 | count);
            (b == 0 ? t.wide : t.narrow).push_back(count * 0.0003125);
            // Entry 1 is the same word in each pass: 0x7D0 is 2000 counts, 0.625 V. Without spread
            // its standard deviation is 0, hence no Cpk.
            t.record += pass(b, static_cast<std::uint64_t>(n), n * 10 + b,
                             Json{{"depth", 2}, {"expected", 2}, {"words", {hex, "107D0"}}});
        }
    }
    t.record += runEnd(500, 40, 0);
    return t;
}

// For entry 0 alone, as its limits are written into the last line: the distance from the mean to
// the nearer limit, over three standard deviations. It needs at least two values that are not all
// equal, or a divisor becomes 0.
double cpkOf(const std::vector<double>& v) {
    double mean = 0;
    for (const double x : v) {
        mean += x / static_cast<double>(v.size());
    }
    double squares = 0;
    for (const double x : v) {
        squares += (x - mean) * (x - mean);
    }
    const double sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
    return std::min(0.34 - mean, mean - 0.30) / (3 * sd);
}

struct LimitsPageCase {
    const char* name;
    LimitsOf limitsOf;
    const char* from;  // the entries' note names the files so
};

// GoogleTest finds this by the argument's type and prints the name in its messages instead of the
// struct's bytes.
void PrintTo(const LimitsPageCase& c, std::ostream* os) {
    *os << c.name;
}

class HtmlLimitsTest : public ::testing::TestWithParam<LimitsPageCase> {};

TEST_P(HtmlLimitsTest, EntriesWorstCpkFirstAndControlCharts) {
    const TwoBoards t = twoBoardsWithLimits(GetParam().limitsOf);
    const std::string html = page(t.record, 0);
    const std::string d(64, 'd');
    std::string from = GetParam().from;
    // Each SHA becomes "SHA-256 " and 64 digits, 8 + 64 = 72 characters. The search resumes past
    // them, because the new text begins with SHA itself and would be found again without end.
    for (std::size_t at = from.find("SHA"); at != std::string::npos;
         at = from.find("SHA", at + 72)) {
        from.replace(at, 3, "SHA-256 " + d);
    }
    EXPECT_NE(html.find("<p class=\"note\">Limits from " + from + ". The readings"),
              std::string::npos)
        << from;
    const std::size_t table = html.find("<table class=\"entries\">");
    ASSERT_NE(table, std::string::npos);
    const std::string rows = html.substr(table, html.find("</table>", table) - table);
    // Each row's board and entry (its first and third cells), in the page's order.
    std::vector<std::string> order;
    // The lazy match ends at the row's own closing tag, where a greedy one would swallow the rows
    // after it. A dot does not match a line break, so a row has to stand on one line.
    const std::regex row("<tr>(.*?)</tr>");
    const std::regex cell("<td[^>]*>([^<]*)</td>");
    for (auto r = std::sregex_iterator(rows.begin(), rows.end(), row); r != std::sregex_iterator();
         ++r) {
        const std::string text = (*r)[1];
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(text.begin(), text.end(), cell);
             c != std::sregex_iterator(); ++c) {
            cells.push_back((*c)[1]);
        }
        // A header row of th cells gives no match for the cell pattern and is skipped here.
        if (cells.size() == 13) {
            order.push_back(cells[0] + "/" + cells[2]);
        }
    }
    const bool wideFirst = cpkOf(t.wide) < cpkOf(t.narrow);
    ASSERT_TRUE(wideFirst) << "the fixture spreads board 0 wider";
    // Entry 0 has a Cpk on both boards and board 0's is lower; entry 1 has none, so its two rows
    // come last.
    EXPECT_EQ(order, (std::vector<std::string>{"0/0", "1/0", "0/1", "1/1"}));
    char want[16];
    std::snprintf(want, sizeof want, "%.2f", cpkOf(t.wide));
    EXPECT_NE(rows.find(std::string(want) + "</td></tr>"), std::string::npos) << rows;
    EXPECT_NE(rows.find("n/a</td></tr>"), std::string::npos);
    // Two boards by two entries make 4 charts, each with 2 limit lines. Entry 1 has no marginal
    // band, so that leaves 2 lines on 2 charts.
    EXPECT_EQ(occurrences(html, "<figure class=\"control\">"), 4u);
    EXPECT_EQ(occurrences(html, "<line class=\"lim\""), 8u) << "low and high of 4 charts";
    EXPECT_EQ(occurrences(html, "<line class=\"mrg\""), 4u) << "entry 0's band on 2 boards";
    EXPECT_NE(html.find("Entry 0: limits 0.3000000 to 0.3400000 V, Cpk " + std::string(want)),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HtmlLimitsTest,
    ::testing::Values(LimitsPageCase{"OneFile", LimitsOf::run, "fixture.csv (SHA)"},
                      LimitsPageCase{"FilePerBoard", LimitsOf::eachBoard,
                                     "board 0: fixture.csv (SHA), board 1: second.csv (SHA)"}),
    [](const ::testing::TestParamInfo<LimitsPageCase>& info) {
        return std::string(info.param.name);
    });

TEST(HtmlReportTest, WithoutLimitsNoEntriesOrControlCharts) {
    const std::string html = page(twoBoardsWithLimits(LimitsOf::none).record, 0);
    EXPECT_EQ(html.find("Entries' figures"), std::string::npos);
    EXPECT_EQ(html.find("class=\"control\""), std::string::npos);
    EXPECT_EQ(html.find("Control charts"), std::string::npos);
    EXPECT_EQ(html.find(".cc{"), std::string::npos) << "the control charts' style too";
    // The same search must succeed with limits, or the check above would still pass if the style
    // were renamed.
    EXPECT_NE(page(twoBoardsWithLimits(LimitsOf::run).record, 0).find(".cc{"), std::string::npos);
    EXPECT_NE(page(twoBoardsWithLimits(LimitsOf::eachBoard).record, 0).find(".cc{"),
              std::string::npos);
}

// An 8-board rack run as a new user reads the page: the board table in the page's own
// flow (a print shows every board), a title over each chart, the wall-time axis from
// 0 µs, pass numbers beside the times, and the diagnosis in plain words.
TEST(HtmlReportTest, RackRunReadsPlainly) {
    std::vector<Json> boards;
    for (int b = 0; b < 8; ++b) {
        boards.push_back(board(b, "Board " + std::to_string(b)));
    }
    std::string record = runStart(boards);
    Json zeroWord = healthyWords();
    zeroWord[3] = "0";  // a word of 0 within the depth: range code 0, count 0
    for (int n = 1; n <= 40; ++n) {
        for (int b = 0; b < 8; ++b) {
            // Wall times run from 1036 to 1075 µs, so an axis from 0 does not come from the data
            // by itself. The zero word is read once, by board 5 in pass 7, which the diagnosis
            // below has to name.
            record += pass(b, n, n * 1000 + b,
                           Json{{"wall_us", 1035 + n % 43},
                                {"words", b == 5 && n == 7 ? zeroWord : healthyWords()}});
        }
    }
    const std::string html = page(record + runEnd(41'000, 320, 0), 0);

    EXPECT_EQ(occurrences(html, "<table class=\"boards\">"), 1u);
    EXPECT_EQ(occurrences(html, "<div class=\"scroll\"><table class=\"boards\">"), 0u)
        << "the board table in a scroll box of its own";
    for (int b = 0; b < 8; ++b) {
        const std::string n = std::to_string(b);
        for (const std::string& title :
             {"Failures over time, board " + n, "Pass wall time, board " + n,
              "Volts per channel entry, board " + n}) {
            EXPECT_EQ(occurrences(html, "<h4 class=\"chart-title\">" + title + "</h4>"), 1u)
                << title;
        }
    }
    // Equal counts mean that no chart figure lacks a title as its first element, whichever charts
    // the page has.
    EXPECT_EQ(occurrences(html, "<figure class=\"chart\"><h4 class=\"chart-title\">"),
              occurrences(html, "<figure class=\"chart\">"));
    EXPECT_EQ(occurrences(html, ">0 µs</text>"), 8u) << "each wall-time axis from zero";
    EXPECT_EQ(occurrences(html, "The axis starts at 0 µs; the least time, "), 8u);
    EXPECT_NE(html.find("text-anchor=\"start\">+0:00:00.000 · pass 1</text>"), std::string::npos)
        << "the first pass beside the first time";
    EXPECT_NE(html.find(" · pass 40</text>"), std::string::npos) << "and the last";
    EXPECT_NE(html.find("<li>board 5: 1 word read came back with range code 0 instead of the "
                        "range code 1 that the pass set. The first of them (pass 7, entry 3) is "
                        "0, which is what the FIFO gives when it holds no more data: these are "
                        "most likely reads beyond the conversions the board delivered, not "
                        "readings.</li>"),
              std::string::npos);
}

}  // namespace
}  // namespace fifo::report
