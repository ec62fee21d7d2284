// The fleet page: the database's figures as the text output prints them, with inline SVG
// charts. Every number on it comes from the same tables as the text (results_db's
// yieldText, paretoText, historyText), so that the page and the console never disagree.

#include "report/fleet_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "record/tally.h"
#include "record/version.h"
#include "report/html_parts.h"

namespace fifo::report {

namespace {

using results_db::Group;

// The class names tie this sheet to the code below: first, final and failures colour both the bars
// and their legend squares. Dark and print colours come from redefining the variables, so a rule
// with a fixed colour would not follow them.
constexpr const char* style = R"(
:root{--fg:#1b1b1b;--bg:#fff;--muted:#5a5a5a;--grid:#d8d8d8;--first:#0072B2;--final:#009E73;
--bar:#D55E00;--cum:#1b1b1b;color-scheme:light dark}
@media (prefers-color-scheme:dark){:root{--fg:#e6e6e6;--bg:#151515;--muted:#a8a8a8;
--grid:#3c3c3c;--cum:#e6e6e6}}
@media print{:root{--fg:#000;--bg:#fff;--muted:#333;--grid:#bbb}figure,tr{break-inside:avoid}
body{max-width:none}}
body{font:14px/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg);
max-width:1200px;margin:1em auto;padding:0 1em}
h1{font-size:1.6em;margin:.2em 0}h2{margin-top:1.6em;border-top:2px solid var(--grid);
padding-top:.6em}
table{border-collapse:collapse;margin:.4em 0}th,td{border-bottom:1px solid var(--grid);
padding:2px 8px;text-align:left;vertical-align:top}td.n,th.n{text-align:right}
figure{margin:1em 0}figure svg{width:100%;height:auto;display:block}
figcaption{color:var(--muted);font-size:.9em}.note{color:var(--muted)}
svg text{fill:var(--fg);font:11px system-ui,sans-serif}.axis line{stroke:var(--muted)}
.axis line.grid{stroke:var(--grid)}rect.first{fill:var(--first)}rect.final{fill:var(--final)}
rect.failures{fill:var(--bar)}.cumulative{fill:none;stroke:var(--cum);stroke-width:1.5}
circle.cumulative{fill:var(--cum)}.trend{fill:none;stroke:var(--first);stroke-width:1.5}
circle.trend{fill:var(--first)}.key rect{stroke:none}
)";

// Margins and plot in SVG units, shared by the charts: the view box is 64 + 1000 + 56 = 1120 wide
// and 24 + 200 + 48 = 272 high. The top margin holds the legend, the bottom one the group names or
// days.
constexpr int left = 64;
constexpr int right = 56;
constexpr int top = 24;
constexpr int plotHeight = 200;
constexpr int bottom = 48;
constexpr int plotWidth = 1000;

std::string text(int x, int y, const std::string& what, const char* anchor = "middle") {
    // The text is escaped here, so callers pass it raw; the anchor goes in as it is and has to be
    // a plain SVG keyword.
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" +
           escapeHtml(what) + "</text>";
}

// The y axis of a share, 0 % at the bottom to 100 % at the top, with its grid.
std::string percentAxis(int x, const char* anchor) {
    std::string out = "<g class=\"axis\">";
    for (int p = 0; p <= 100; p += 25) {
        // SVG's y grows downwards, so the height is subtracted from the bottom line: 25 % lies at
        // 24 + 200 - 50 = 174.
        const int y = top + plotHeight - p * plotHeight / 100;
        out += "<line class=\"grid\" x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" +
               num(left + plotWidth) + "\" y2=\"" + num(y) + "\"/>" +
               text(x, y + 4, std::to_string(p) + " %", anchor);
    }
    return out + "<line x1=\"" + num(left) + "\" y1=\"" + num(top + plotHeight) + "\" x2=\"" +
           num(left + plotWidth) + "\" y2=\"" + num(top + plotHeight) + "\"/></g>";
}

// Maps a share to a y inside the plot: 3 of 4 gives 224 - 150 = 74. A whole of 0 gives the base
// line instead of a division by zero; a part greater than the whole would land above the plot.
int yOf(std::uint64_t part, std::uint64_t whole) {
    const double share = whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    return top + plotHeight - static_cast<int>(std::lround(share * plotHeight));
}

std::string svgOpen(const std::string& label) {
    return "<svg viewBox=\"0 0 " + num(left + plotWidth + right) + " " +
           num(top + plotHeight + bottom) + "\" role=\"img\" aria-label=\"" + escapeHtml(label) +
           "\">";
}

// A group's name under its bar, shortened to what its room holds.
std::string groupLabel(const std::vector<std::string>& keys, std::size_t room) {
    std::string label;
    for (const std::string& k : keys) {
        label += (label.empty() ? "" : " · ") + k;
    }
    // room counts bytes. With room 5, "station" is cut at 4 and becomes "stat…"; the ellipsis
    // takes the last place.
    if (label.size() > room && room > 1) {
        std::size_t cut = room - 1;
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to the
        // character's first byte and the character is dropped whole; otherwise the page would hold
        // broken UTF-8.
        while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 character
        }
        label = label.substr(0, cut) + "…";
    }
    return label;
}

std::string keysText(const std::vector<std::string>& keys) {
    // No label is longer than npos, so the names are joined but not shortened: tooltips give in
    // full what the label under the bar may cut.
    return groupLabel(keys, std::string::npos);
}

// A bar with its value as a tooltip (and for the tests: the text output's figure).
std::string bar(const char* cls, int x, int width, int y, const std::string& title) {
    // A width of 0 becomes 1, so that a bar in a narrow slot stays visible, while the height may
    // be 0 for a share of nothing. The title is escaped because it carries group names from the
    // figures.
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + num(x) + "\" y=\"" + num(y) +
           "\" width=\"" + num(std::max(1, width)) + "\" height=\"" +
           num(std::max(0, top + plotHeight - y)) + "\"><title>" + escapeHtml(title) +
           "</title></rect>";
}

std::string figure(const std::string& svg, const std::string& title, const std::string& caption) {
    return "<figure class=\"chart\"><h3>" + escapeHtml(title) + "</h3>" + svg + "<figcaption>" +
           escapeHtml(caption) + "</figcaption></figure>\n";
}

std::string legend(std::initializer_list<std::pair<const char*, const char*>> keys) {
    std::string out = "<g class=\"key\">";
    int x = left;
    for (const auto& [cls, label] : keys) {
        out += "<rect class=\"" + std::string(cls) + "\" x=\"" + num(x) +
               "\" y=\"4\" width=\"12\" "
               "height=\"12\"/>" +
               text(x + 16, 14, label, "start");
        // The text's width is not measured but estimated at 7 units per byte: the 16 of
        // "first-pass yield" move x by 24 + 112 = 136, from 64 to 200.
        x += 24 + 7 * static_cast<int>(std::string(label).size());
    }
    return out + "</g>";
}

std::string groupsName(const std::vector<Group>& by) {
    std::string out;
    for (const Group g : by) {
        out += (out.empty() ? "" : ", ") + std::string(results_db::groupName(g));
    }
    return out;
}

std::string yieldChart(const results_db::YieldTable& t) {
    // At least 1, so that an empty table does not divide by zero.
    const std::size_t n = std::max<std::size_t>(t.rows.size(), 1);
    const int slot = plotWidth / static_cast<int>(n);
    // Each bar takes two fifths of the slot, held within 1 to 60 units: with 3 groups the slot is
    // 333 and 133 becomes 60.
    const int barWidth = std::clamp(slot * 2 / 5, 1, 60);
    std::string svg = svgOpen("First-pass and final yield by " + groupsName(t.by)) +
                      legend({{"first", "first-pass yield"}, {"final", "final yield"}}) +
                      percentAxis(left - 6, "end");
    const std::size_t room = static_cast<std::size_t>(std::max(1, slot / 7));
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const results_db::YieldRow& r = t.rows[i];
        // The pair meets in the middle of the slot: for the first of 3 groups the bars start at 64
        // + 166 - 60 = 170 and at 230.
        const int x = left + static_cast<int>(i) * slot + slot / 2 - barWidth;
        const std::string name = keysText(r.keys);
        svg += bar("first", x, barWidth, yOf(r.firstPassed, r.units),
                   name + ": first-pass yield " + results_db::percentText(r.firstPassed, r.units));
        svg += bar("final", x + barWidth, barWidth, yOf(r.finalPassed, r.units),
                   name + ": final yield " + results_db::percentText(r.finalPassed, r.units));
        // With more than 40 groups the names would run together, so they are left to the tooltips.
        // Up to 40, a slot has at least 25 units and room is at least 3, enough for groupLabel to
        // cut.
        if (t.rows.size() <= 40) {
            svg += text(x + barWidth, top + plotHeight + 16, groupLabel(r.keys, room));
        }
    }
    return figure(svg + "</svg>", "First-pass and final yield by " + groupsName(t.by),
                  "Per group: the share of units whose first test passed (first-pass yield) "
                  "and whose last test passed (final yield); the axis runs from 0 % to 100 %.");
}

std::string trendChart(const results_db::YieldTable& daily) {
    if (daily.rows.empty()) {
        return "<p class=\"note\">Daily trend of the first-pass yield: no tests.</p>\n";
    }
    const std::size_t n = daily.rows.size();
    const auto x = [n](std::size_t i) {
        // The middle of the day's part of the width: of 4 days the first lies at 64 + 125 = 189.
        // Multiplying before dividing keeps rounding from adding up. Days are spaced by their row,
        // not by date, so a day without a row leaves no gap.
        return left + static_cast<int>((2 * i + 1) * plotWidth / (2 * n));
    };
    std::string svg = svgOpen("Daily trend of the first-pass yield") + percentAxis(left - 6, "end");
    std::string line;
    std::string points;
    // With 30 days this is 3, so days 0, 3 and so on to 27 get a name, and so does the last, 29;
    // the others are named in their tooltips.
    const std::size_t every = std::max<std::size_t>(1, n / 10);
    for (std::size_t i = 0; i < n; ++i) {
        const results_db::YieldRow& r = daily.rows[i];
        const int y = yOf(r.firstPassed, r.units);
        line += num(x(i)) + "," + num(y) + " ";
        points += "<circle class=\"trend\" cx=\"" + num(x(i)) + "\" cy=\"" + num(y) +
                  "\" r=\"3\"><title>" +
                  escapeHtml(r.keys[0] + ": first-pass yield " +
                             results_db::percentText(r.firstPassed, r.units) + " of " +
                             std::to_string(r.units) + " units") +
                  "</title></circle>";
        if (i % every == 0 || i + 1 == n) {
            svg += text(x(i), top + plotHeight + 16, r.keys[0]);
        }
    }
    // The dots follow the line, because later SVG elements are drawn on top and so take the
    // pointer for their tooltips.
    svg += "<polyline class=\"trend\" points=\"" + line + "\"/>" + points + "</svg>";
    return figure(svg, "Daily trend of the first-pass yield",
                  "The first-pass yield of the units tested on each UTC day (a unit's first "
                  "test of that day); the axis runs from 0 % to 100 %.");
}

std::string paretoChart(const results_db::ParetoTable& t) {
    // Guards the division by n and the call of front() below.
    if (t.rows.empty()) {
        return "";
    }
    const std::size_t n = t.rows.size();
    const int slot = plotWidth / static_cast<int>(n);
    // The rows have to come with the most failures first, as the first one sets the scale of the
    // bars. In another order a higher bar would leave the plot.
    const std::uint64_t most = t.rows.front().failures;
    // Two scales share the plot: bars run from 0 to most on the left, the line from 0 % to 100 %
    // on the right. With 20 failures in total and 10 in the first group, its bar has full height
    // (y 24) while its dot lies at 50 % (y 124).
    std::string svg = svgOpen("Pareto of the failures by " + groupsName(t.by)) +
                      legend({{"failures", "failed passes"}}) +
                      percentAxis(left + plotWidth + 6, "start") + "<g class=\"axis\">" +
                      text(left - 6, top + 4, std::to_string(most), "end") +
                      text(left - 6, top + plotHeight + 4, "0", "end") + "</g>";
    std::string line;
    std::string dots;
    const std::size_t room = static_cast<std::size_t>(std::max(1, slot / 7));
    for (std::size_t i = 0; i < n; ++i) {
        const results_db::ParetoRow& r = t.rows[i];
        std::vector<std::string> labels;
        for (std::size_t k = 0; k < r.keys.size(); ++k) {
            // by and keys run in parallel: the k-th key is a value of the k-th group.
            labels.push_back(results_db::paretoLabel(t.by[k], r.keys[k]));
        }
        // The bar fills the middle four fifths: a slot of 200 gives an offset of 20, a width of
        // 160 and a centre at 100, where the dot goes.
        const int x = left + static_cast<int>(i) * slot + slot / 10;
        const int width = slot * 4 / 5;
        svg += bar("failures", x, width, yOf(r.failures, most),
                   keysText(labels) + ": " + std::to_string(r.failures) + " failures, " +
                       results_db::percentText(r.failures, t.total));
        const int cx = x + width / 2;
        const int cy = yOf(r.cumulative, t.total);
        line += num(cx) + "," + num(cy) + " ";
        dots += "<circle class=\"cumulative\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
                "\" r=\"3\"><title>" +
                escapeHtml(keysText(labels) + ": cumulative " +
                           results_db::percentText(r.cumulative, t.total)) +
                "</title></circle>";
        if (n <= 40) {
            svg += text(cx, top + plotHeight + 16, groupLabel(labels, room));
        }
    }
    svg += "<polyline class=\"cumulative\" points=\"" + line + "\"/>" + dots + "</svg>";
    return figure(svg, "Pareto of the failures by " + groupsName(t.by),
                  "Bars: the failed passes of each group, most first (left axis, from 0); "
                  "line: their cumulative share of all failed passes (right axis, 0 % to "
                  "100 %).");
}

std::string cell(const std::string& value, bool number) {
    // The class n sets numbers flush right; head uses the same flag, so that a heading lines up
    // with its cells.
    return std::string(number ? "<td class=\"n\">" : "<td>") + escapeHtml(value) + "</td>";
}

std::string head(const std::vector<std::pair<std::string, bool>>& columns) {
    std::string out = "<thead><tr>";
    for (const auto& [name, number] : columns) {
        out += std::string(number ? "<th class=\"n\">" : "<th>") + escapeHtml(name) + "</th>";
    }
    return out + "</tr></thead>";
}

std::vector<std::pair<std::string, bool>> keyColumns(const std::vector<Group>& by) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Group g : by) {
        // The board is the one group set as a number; the row loops below repeat this test for
        // their cells, so the two must change together.
        out.emplace_back(results_db::groupName(g), g == Group::board);
    }
    return out;
}

std::string yieldTable(const results_db::YieldTable& t) {
    auto columns = keyColumns(t.by);
    // These names and the values in the row loop are matched by position alone, so a column is
    // added at the same place in both.
    for (const char* c : {"units", "tests", "first-pass yield", "final yield", "retested",
                          "tests/unit", "passes", "failed passes", "failed share"}) {
        columns.emplace_back(c, true);
    }
    std::string out = "<table id=\"figures\">" + head(columns) + "<tbody>";
    for (const results_db::YieldRow& r : t.rows) {
        out += "<tr>";
        for (std::size_t k = 0; k < r.keys.size(); ++k) {
            out += cell(r.keys[k], t.by[k] == Group::board);
        }
        for (const std::string& v :
             {std::to_string(r.units), std::to_string(r.tests),
              results_db::percentText(r.firstPassed, r.units),
              results_db::percentText(r.finalPassed, r.units), std::to_string(r.retested),
              results_db::ratioText(r.tests, r.units), std::to_string(r.passes),
              std::to_string(r.failedPasses), record::shareText(r.failedPasses, r.passes)}) {
            out += cell(v, true);
        }
        out += "</tr>";
    }
    return out + "</tbody></table>\n";
}

std::string paretoTable(const results_db::ParetoTable& t) {
    auto columns = keyColumns(t.by);
    for (const char* c : {"failures", "share", "cumulative"}) {
        columns.emplace_back(c, true);
    }
    std::string out = "<table id=\"figures\">" + head(columns) + "<tbody>";
    for (const results_db::ParetoRow& r : t.rows) {
        out += "<tr>";
        for (std::size_t k = 0; k < r.keys.size(); ++k) {
            out += cell(results_db::paretoLabel(t.by[k], r.keys[k]), t.by[k] == Group::board);
        }
        out += cell(std::to_string(r.failures), true) +
               cell(results_db::percentText(r.failures, t.total), true) +
               cell(results_db::percentText(r.cumulative, t.total), true) + "</tr>";
    }
    return out + "</tbody></table>\n";
}

std::string historyTable(const std::vector<results_db::HistoryRow>& rows) {
    // The flags here have to match those given to cell below, column by column.
    std::string out = "<table id=\"figures\">" +
                      head({{"started", false},
                            {"station", false},
                            {"operator", false},
                            {"lot", false},
                            {"board", true},
                            {"passes", true},
                            {"failed", true},
                            {"result", false},
                            {"first failure", false},
                            {"end", false}}) +
                      "<tbody>";
    for (const results_db::HistoryRow& r : rows) {
        out += "<tr>" + cell(r.started, false) + cell(r.station, false) +
               cell(r.operatorName, false) + cell(r.lot, false) +
               cell(std::to_string(r.board), true) + cell(std::to_string(r.passes), true) +
               cell(std::to_string(r.failed), true) + cell(r.result, false) +
               cell(r.firstFailure, false) + cell(r.end, false) + "</tr>";
    }
    return out + "</tbody></table>\n";
}

}  // namespace

std::string fleetPage(const results_db::FleetFigures& f) {
    // The policy admits nothing but inline styles, so a script, font or image file added to the
    // page would not load.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"color-scheme\" content=\"light dark\"><title>FIFO depth test fleet: " +
        escapeHtml(f.heading) + "</title><style>" + style + "</style></head><body>\n" +
        "<header><h1>FIFO depth test fleet</h1><p id=\"heading\">" + escapeHtml(f.heading) +
        "</p><p class=\"note\">fifo-depth-report " + std::string(programVersion) +
        "</p></header>\n";
    // Each section hangs on its own optional, so absent figures leave no heading, while present
    // but empty ones say so.
    if (f.yield) {
        out += "<h2>Yield</h2>\n";
        if (f.yield->rows.empty()) {
            out += "<p>No tests.</p>\n";
        } else {
            out += yieldChart(*f.yield) + yieldTable(*f.yield);
        }
        if (f.yield->noSerialUnits > 0) {
            out += "<p class=\"note\">" + std::to_string(f.yield->noSerialUnits) +
                   " units without a serial number: each such test is a unit of its own.</p>\n";
        }
        if (f.yield->openTests > 0) {
            out += "<p class=\"note\">" + std::to_string(f.yield->openTests) +
                   " tests of runs still open are in no figure until they end.</p>\n";
        }
    }
    if (f.pareto) {
        out += "<h2>Failures</h2>\n";
        out += f.pareto->rows.empty() ? "<p>No failures.</p>\n"
                                      : paretoChart(*f.pareto) + paretoTable(*f.pareto);
    }
    // The serial decides whether the section appears, since an empty history alone cannot tell a
    // unit without tests from a history that was not asked for.
    if (f.serial) {
        out += "<h2>Tests of serial " + escapeHtml(*f.serial) + "</h2>\n";
        out += f.history.empty() ? "<p>No tests.</p>\n" : historyTable(f.history);
    }
    if (f.daily) {
        out += "<h2>Trend</h2>\n" + trendChart(*f.daily);
    }
    return out + "</body></html>\n";
}

}  // namespace fifo::report
