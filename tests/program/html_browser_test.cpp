// The HTML report in a real browser: headless Chromium loads the page that the built
// fifo-depth-report wrote for a rack run, and the rendered DOM, the browser's console
// and a screenshot are checked.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "fakes/record_fixture.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using namespace fixture;

// The process id keeps concurrent runs of this binary apart, while the tests of one process share
// the directory. They therefore reuse file names such as rack.jsonl, and each helper overwrites
// its files before using them. create_directories accepts a directory that already exists, so
// every call may go through here.
fs::path tempDir() {
    const fs::path dir =
        fs::temp_directory_path() / ("html_browser_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Chromium as the suite runs it: headless, nothing from the network, a fresh profile.
ChildResult chromium(const std::vector<std::string>& what, const fs::path& page) {
    // The profile is named after the number of extra arguments: --dump-dom alone gives profile_1,
    // a window size plus a screenshot profile_2. Since the name repeats between tests, the
    // directory is removed first, and no cache or session of an earlier start is carried over.
    const fs::path profile = tempDir() / ("profile_" + std::to_string(what.size()));
    fs::remove_all(profile);
    ChildOptions options;
    // --enable-logging=stderr matters to the checks: it sends the page's console messages to the
    // child's error stream, where consoleLines looks for them. Without it that list would be empty
    // whatever the scripts did.
    options.args = {FIFO_CHROMIUM,
                    "--headless",
                    "--no-sandbox",
                    "--disable-gpu",
                    "--disable-quic",
                    "--no-first-run",
                    "--disable-background-networking",
                    "--disable-component-update",
                    "--disable-sync",
                    "--enable-logging=stderr",
                    "--v=0",
                    "--user-data-dir=" + profile.string()};
    options.args.insert(options.args.end(), what.begin(), what.end());
    // The page path must be absolute. It then begins with a slash, and the result has the three
    // slashes of a file URL without a host.
    options.args.push_back("file://" + page.string());
    return runChild(options);
}

// What the page's scripts said on the browser's console (errors included).
std::vector<std::string> consoleLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Each entry runs from the marker to the end of its line, so the process and time prefix
    // before it is dropped. If the last line has no newline, from becomes npos: substr then takes
    // the rest of the log and the next find ends the loop.
    for (auto at = log.find(":CONSOLE"); at != std::string::npos; at = log.find(":CONSOLE", from)) {
        from = log.find('\n', at);
        lines.push_back(log.substr(at, from - at));
    }
    return lines;
}

// Writes a record of two boards with two passes each, board 1 short both times and then gone, and
// has the report program turn it into HTML.
fs::path writePage() {
    const fs::path record = tempDir() / "rack.jsonl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the child process reads the record.
    std::ofstream(record, std::ios::binary)
        << runStart({board(0, "Simulated board 0", "SN-0042"), board(1, "Simulated board 1")},
                    Json{{"header", {{"operator", "Ann"}, {"station", "rack 2"}}}})
        << pass(0, 1, 100, Json{{"wall_us", 1210}}) << shortPass(1, 1, 101)
        << pass(0, 2, 200, Json{{"wall_us", 1190}}) << shortPass(1, 2, 201)
        << boardLeft(1, 201, 2, 2) << runEnd(300, 4, 2);
    const fs::path page = tempDir() / "rack.html";
    ChildOptions report;
    report.args = {FIFO_REPORT_PATH, "--html", page.string(), record.string()};
    const ChildResult result = runChild(report);
    // Status 1 is the expected result here, because the record holds failing passes;
    // writeLimitsPage, whose passes are all good, expects 0. EXPECT is used since ASSERT can't
    // return from a function that yields a value.
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    return page;
}

TEST(HtmlBrowserTest, RendersTheRunWithoutScriptErrors) {
    const fs::path page = writePage();
    const ChildResult dom = chromium({"--dump-dom"}, page);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    // These texts trace back to the record: shortPass(1, 1, 101) is board 1, pass 1, 101 ms after
    // the start, hence 09:00:00.101, and boardLeft supplies the "left after pass 2".
    for (const char* shown : {"FIFO depth test report", "FAIL:", "Ann", "rack 2", "SN-0042",
                              "Pass 1 of board 1 at 2026-12-15 09:00:00.101: Error, FIFO has "
                              "wrong amount of data: 15 != 16",
                              "left after pass 2"}) {
        EXPECT_NE(dom.out.find(shown), std::string::npos) << shown;
    }
    // The page's script ran: it adds the button that opens every failing pass.
    EXPECT_NE(dom.out.find("Open all failing passes</button>"), std::string::npos);
    EXPECT_EQ(consoleLines(dom.err), std::vector<std::string>{});
}

// The console check sees a script error when there is one.
TEST(HtmlBrowserTest, ConsoleCheckSeesAScriptError) {
    const fs::path page = tempDir() / "broken.html";
    std::ofstream(page) << "<!DOCTYPE html><html><body><p>x</p><script>noSuchFunction();"
                           "</script></body></html>\n";
    const ChildResult dom = chromium({"--dump-dom"}, page);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    const std::vector<std::string> lines = consoleLines(dom.err);
    ASSERT_EQ(lines.size(), 1u) << dom.err;
    EXPECT_NE(lines[0].find("noSuchFunction is not defined"), std::string::npos) << lines[0];
}

TEST(HtmlBrowserTest, ScreenshotShowsThePage) {
    const fs::path page = writePage();
    const fs::path shot = tempDir() / "rack.png";
    const ChildResult result =
        chromium({"--window-size=1280,1400", "--screenshot=" + shot.string()}, page);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << "no PNG at " << shot;
    // A pixel close to the corner stands for the page's background, so this relies on nothing
    // being drawn there.
    const QRgb background = image.pixel(2, 2);
    long inked = 0;
    long failColour = 0;  // the FAIL banner's border, #D55E00
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            inked += image.pixel(x, y) != background ? 1 : 0;
            // The tolerance of 23 a channel takes in blended edge pixels: red 190 to 236, green 71
            // to 117, blue 0 to 23.
            failColour += std::abs(c.red() - 0xD5) < 24 && std::abs(c.green() - 0x5E) < 24 &&
                                  std::abs(c.blue()) < 24
                              ? 1
                              : 0;
        }
    }
    // The width is widened before the multiplication, so the product is computed as long. For 1280
    // by 1400 this is 1,792,000 pixels, and more than 35,840 of them must differ from the
    // background.
    const long pixels = static_cast<long>(image.width()) * image.height();
    EXPECT_GT(inked, pixels / 50) << "hardly anything drawn";
    EXPECT_GT(failColour, 1000) << "no FAIL banner";
}

// A run with limits, every pass good, two entries a pass: its entries' table and each
// board's control charts, rendered without a script error, the limit lines drawn (the
// limits' colour, #D55E00, is the FAIL banner's, which this page has none of, and no
// entry's band of the volts chart: only entries 0 and 1 read).
fs::path writeLimitsPage() {
    const fs::path record = tempDir() / "limits.jsonl";
    // Entry 0 has marginal bounds inside its limits and entry 1 has none, so the page is made from
    // both forms of a limits row.
    const Json limits = {{"path", "fixture.csv"},
                         {"sha256", std::string(64, 'e')},
                         {"rows",
                          {{{"entry", 0},
                            {"low", 0.30},
                            {"high", 0.34},
                            {"marginal_low", 0.31},
                            {"marginal_high", 0.33}},
                           {{"entry", 1}, {"low", 0.6}, {"high", 0.7}}}}};
    std::ofstream out(record, std::ios::binary);
    out << runStart({board(0, "Simulated board 0", "SN-0042")}, Json{{"limits", limits}});
    for (int n = 1; n <= 50; ++n) {
        char hex[16];
        // The low part swings around 1024, from 994 to 1053 at the widest. For n = 1 it is 1024 +
        // 37 - 30 = 1031, or 0x407, which gives the word "10407". As 37 and 60 have no common
        // factor, the fifty values all differ and entry 0 has a spread.
        std::snprintf(hex, sizeof hex, "%X", 0x10000 | (1024 + (n * 37) % 60 - 30));
        // Entry 1 reads the same word in every pass, so its standard deviation is zero and there
        // is nothing to divide by: the test expects "Cpk n/a" for it, and a figure for entry 0.
        out << pass(0, static_cast<std::uint64_t>(n), n * 10,
                    Json{{"depth", 2},
                         {"expected", 2},
                         {"words", {hex, "107D0"}},
                         {"out_of_limits", 0},
                         {"marginal", 0}});
    }
    out << runEnd(600, 50, 0);
    // This stream is a named variable that lives until the function returns, so it has to be
    // closed by hand before the report program reads the file.
    out.close();
    const fs::path page = tempDir() / "limits.html";
    ChildOptions report;
    report.args = {FIFO_REPORT_PATH, "--html", page.string(), record.string()};
    const ChildResult result = runChild(report);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return page;
}

TEST(HtmlBrowserTest, RendersTheEntriesAndControlCharts) {
    const fs::path page = writeLimitsPage();
    const ChildResult dom = chromium({"--dump-dom"}, page);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    // The text for entry 0 stops after "Cpk ", which leaves the figure itself unchecked; entry 1's
    // is matched in full.
    for (const char* shown : {"Entries' figures", "Limits from fixture.csv", "Control charts",
                              "Entry 0: limits 0.3000000 to 0.3400000 V, Cpk ",
                              "Entry 1: limits 0.6000000 to 0.7000000 V, Cpk n/a"}) {
        EXPECT_NE(dom.out.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(consoleLines(dom.err), std::vector<std::string>{});

    const fs::path shot = tempDir() / "limits.png";
    const ChildResult result =
        chromium({"--window-size=1280,2000", "--screenshot=" + shot.string()}, page);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << "no PNG at " << shot;
    long limitColour = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            limitColour += std::abs(c.red() - 0xD5) < 24 && std::abs(c.green() - 0x5E) < 24 &&
                                   std::abs(c.blue()) < 24
                               ? 1
                               : 0;
        }
    }
    // The threshold is lower than the banner's 1000 because limit lines are thin and cover few
    // pixels.
    EXPECT_GT(limitColour, 200) << "no limit line drawn";
}

// The fleet page of the results database: a record of three runs imported into SQLite,
// then --yield, --pareto and --history each with --html. In the browser: no console
// line, the charts there, and every figure of the page's table the text output's.
struct FleetCase {
    // Serves as the HTML file's name and as the suffix of the test's name, so it must be unique
    // and made of letters and digits.
    const char* name;
    std::vector<std::string> args;
    // Compared with the whole aria-label, not a part of it. An empty list, as for --history,
    // checks no chart.
    std::vector<std::string> charts;  // the SVGs' labels
    // Written as they stand in the dumped DOM, with the markup characters still escaped: "rack
    // &lt;2&gt;", not "rack <2>".
    std::vector<std::string> titles;  // tooltips of bars and points
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the object's bytes.
void PrintTo(const FleetCase& c, std::ostream* os) {
    *os << c.name;
}

class FleetPageTest : public ::testing::TestWithParam<FleetCase> {};

// The cells of each row of a table in the text output (columns two or more blanks apart).
std::vector<std::vector<std::string>> textRows(const std::string& out, std::size_t columns) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // the columns' names
    const std::regex gap(" {2,}");
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        // The index -1 selects the text between the matches, so the line is split at the gaps and
        // a single blank stays inside its cell, as in "depth too low". An indented line yields an
        // empty first piece, which is skipped.
        for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end;
             ++it) {
            if (!it->str().empty()) {
                cells.push_back(*it);
            }
        }
        // The number of cells tells the table's rows from other lines such as notes, which split
        // differently.
        if (cells.size() == columns) {
            rows.push_back(cells);
        }
    }
    return rows;
}

std::string unescaped(std::string text) {
    // The ampersand has to come last. "&amp;lt;" then becomes "&lt;", the text the page shows;
    // with the ampersand first it would be decoded twice, into "<".
    for (const auto& [from, to] :
         {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
          std::pair{"&#39;", "'"}, std::pair{"&amp;", "&"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + 1)) {
            text.replace(at, std::string(from).size(), to);
        }
    }
    return text;
}

// The rows of the page's table id="figures", each cell's text.
std::vector<std::vector<std::string>> pageRows(const std::string& dom) {
    std::vector<std::vector<std::string>> rows;
    const std::size_t from = dom.find("<table id=\"figures\">");
    const std::size_t to = dom.find("</table>", from);
    if (from == std::string::npos || to == std::string::npos) {
        return rows;
    }
    const std::string table = dom.substr(from, to - from);
    // The dot doesn't match a newline, so a row is found only if it stands on one line. The lazy
    // quantifier ends it at its own closing tag instead of the table's last.
    const std::regex row("<tr>(.*?)</tr>");
    const std::regex cell("<td[^>]*>(.*?)</td>");
    for (std::sregex_iterator r(table.begin(), table.end(), row), end; r != end; ++r) {
        const std::string cells = (*r)[1];
        std::vector<std::string> out;
        for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
            out.push_back(unescaped((*c)[1]));
        }
        // A row of th cells only has no td match and is left out, like the names line that
        // textRows skips.
        if (!out.empty()) {
            rows.push_back(out);
        }
    }
    return rows;
}

fs::path fleetDatabase() {
    const fs::path record = tempDir() / "fleet.jsonl";
    // The first two runs share this header, whose station has angle brackets so that escaping is
    // put to the test. The third run is given none of it and shows up under bench7.
    const Json a = Json{{"header", {{"operator", "Ann"}, {"station", "rack <2>"}, {"lot", "L-1"}}}};
    // The expected yields follow from these runs. SN-1 passes at once, SN-2 fails first and passes
    // later, SN-3 only fails. The rack station thus has 1 of 2 first-pass and 2 of 2 final, and
    // the day has 1 of 3, or 33.33%. SN-3's pass is both short and stuck and counts under two
    // kinds, so depth too low has 2 of 3 failures.
    std::ofstream(record, std::ios::binary)
        << runStart({board(0, "A", "SN-1"), board(1, "B", "SN-2")},
                    with(a, Json{{"run_id", "00000001-0000-4000-8000-000000000001"}}))
        << pass(0, 1, 100) << shortPass(1, 1, 101) << pass(0, 2, 200) << pass(1, 2, 201)
        << runEnd(300, 4, 1)
        << runStart({board(0, "A", "SN-2")},
                    with(a, Json{{"run_id", "00000001-0000-4000-8000-000000000002"},
                                 {"started", at(60'000)}}))
        << pass(0, 1, 60'100) << runEnd(60'200, 1, 0)
        << runStart(
               {board(3, "D", "SN-3")},
               Json{{"run_id", "00000001-0000-4000-8000-000000000003"}, {"started", at(120'000)}})
        << shortPass(3, 1, 120'100, Json{{"stuck", 1}}) << runEnd(120'200, 1, 1);
    const fs::path db = tempDir() / "fleet.db";
    // Each case of the suite builds the database anew under the same name, so the file of the case
    // before is removed and the import starts from nothing.
    fs::remove(db);
    ChildOptions import;
    import.args = {FIFO_REPORT_PATH, "--db", "sqlite:" + db.string(), record.string()};
    const ChildResult result = runChild(import);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return db;
}

TEST_P(FleetPageTest, ShowsTheTextOutputsFigures) {
    const FleetCase& c = GetParam();
    const fs::path db = fleetDatabase();
    const fs::path page = tempDir() / (std::string(c.name) + ".html");
    ChildOptions report;
    report.args = {FIFO_REPORT_PATH, "--db", "sqlite:" + db.string()};
    report.args.insert(report.args.end(), c.args.begin(), c.args.end());
    report.args.insert(report.args.end(), {"--html", page.string()});
    // One run gives both sides of the comparison: the HTML file and the text on standard output.
    const ChildResult text = runChild(report);
    ASSERT_EQ(text.exitStatus, 0) << text.err;

    const ChildResult dom = chromium({"--dump-dom"}, page);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    EXPECT_EQ(consoleLines(dom.err), std::vector<std::string>{});
    for (const std::string& chart : c.charts) {
        EXPECT_NE(dom.out.find("<svg viewBox=\"0 0 1120 272\" role=\"img\" aria-label=\"" + chart +
                               "\">"),
                  std::string::npos)
            << chart;
    }
    for (const std::string& title : c.titles) {
        EXPECT_NE(dom.out.find("<title>" + title + "</title>"), std::string::npos) << title;
    }
    const std::vector<std::vector<std::string>> shown = pageRows(dom.out);
    // This must stop the test when no row was found, because the next line takes the column count
    // from shown.front().
    ASSERT_FALSE(shown.empty()) << dom.out;
    // Whole tables are compared, so a missing row or another order fails as well as a wrong
    // figure.
    EXPECT_EQ(shown, textRows(text.out, shown.front().size())) << text.out;
    const std::string heading = text.out.substr(0, text.out.find('\n'));
    EXPECT_NE(dom.out.find("<p id=\"heading\">" + heading + "</p>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, FleetPageTest,
    ::testing::Values(
        FleetCase{"Yield",
                  {"--yield", "--by", "station"},
                  {"First-pass and final yield by station", "Daily trend of the first-pass yield"},
                  {"bench7: first-pass yield 0.00%", "rack &lt;2&gt;: final yield 100.00%",
                   "rack &lt;2&gt;: first-pass yield 50.00%",
                   "2026-12-15: first-pass yield 33.33% of 3 units"}},
        FleetCase{"YieldByTwoGroups",
                  {"--yield", "--by", "lot,board"},
                  {"First-pass and final yield by lot, board"},
                  {"L-1 · 1: first-pass yield 0.00%"}},
        FleetCase{"Pareto",
                  {"--pareto"},
                  {"Pareto of the failures by kind"},
                  {"depth too low: 2 failures, 66.67%", "depth too low: cumulative 66.67%",
                   "conversion still busy: cumulative 100.00%"}},
        FleetCase{"History", {"--history", "SN-2"}, {}, {}}),
    [](const ::testing::TestParamInfo<FleetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
