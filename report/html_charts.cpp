// The charts of the HTML page: inline SVG written here, no chart library. Coordinates
// are whole numbers of the SVG's own units; the page scales each chart to its width.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/text_format.h"
#include "report/html_parts.h"
#include "report/text_report.h"

namespace fifo::report {

namespace {

constexpr int left = 96;  // room for the lane names and the y axis
constexpr int right = 40;
constexpr int top = 8;
constexpr int bottom = 22;  // room for the x axis
constexpr int laneHeight = 16;
constexpr int plotHeight = 120;

// The x scale: every plot 1,000 units wide, so that all charts show their text at one
// size; a column's edges and middle rounded to whole units.
struct XScale {
    static constexpr int plotWidth = 1000;
    std::size_t columns;

    // At least one column, since edge and x divide by the count.
    explicit XScale(std::size_t n) : columns(std::max<std::size_t>(n, 1)) {}
    int width() const { return plotWidth; }
    // The left edge of `column` (its right edge: column + 1).
    int edge(std::size_t column) const {
        // Multiplied before dividing, so that rounding does not add up and neighbours share an
        // edge: 3 columns have their edges at 96, 429, 762 and 1096, and the first one's middle at
        // 262.
        return left + static_cast<int>(column * plotWidth / columns);
    }
    int x(std::size_t column) const {
        return left + static_cast<int>((2 * column + 1) * plotWidth / (2 * columns));
    }
};

// "+1:02:03" since the run's start, "+0:00:01.250" when the columns are shorter than a
// second.
std::string elapsedText(std::chrono::milliseconds since, std::chrono::milliseconds column) {
    // A time before the start is shown as 0. 3,723,000 ms are 3,723 s: 3723 / 3600 = 1, 62 % 60 =
    // 2 and 3723 % 60 = 3, so +1:02:03.
    const long long ms = std::max<long long>(0, since.count());
    const long long s = ms / 1000;
    char text[48];
    // The column's width decides the form, not the time itself, so that the times of one chart
    // look alike and those of narrow columns still differ.
    if (column.count() < 1000) {
        std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60,
                      s % 60, ms % 1000);
    } else {
        std::snprintf(text, sizeof text, "+%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    return text;
}

std::string svgOpen(int width, int height, const std::string& label) {
    return "<svg viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" role=\"img\" aria-label=\"" + escapeHtml(label) + "\">";
}

// The greatest size_t, which is no index of a board.
constexpr std::size_t anyBoard = static_cast<std::size_t>(-1);

// The board's first pass from chart column `column` on (0: none there or after), so
// that the axis names the pass beside the time; of any board for `anyBoard`.
std::uint64_t passFrom(const RunCharts& c, std::size_t column, std::size_t slot) {
    // Searches forward past columns without a pass; a column at or beyond the end finds nothing
    // and gives 0.
    for (std::size_t col = column; col < c.columns.columns().size(); ++col) {
        std::uint64_t first = 0;
        const auto& boards = c.columns.columns()[col].boards;
        for (std::size_t b = 0; b < boards.size(); ++b) {
            const std::uint64_t p = boards[b].firstPass;
            // With several boards the lowest number counts. 0 marks a column where a board had no
            // pass, so it must not win as the minimum.
            if ((slot == anyBoard || b == slot) && p != 0 && (first == 0 || p < first)) {
                first = p;
            }
        }
        if (first != 0) {
            return first;
        }
    }
    return 0;
}

// The x axis under a plot `height` high: five times since the run's start, each with the
// board's pass then (the first of its column, or after it).
std::string xAxis(const RunCharts& c, const XScale& s, int height, std::size_t merge,
                  std::size_t slot = anyBoard) {
    std::string out = "<g class=\"axis\"><line x1=\"" + num(left) + "\" y1=\"" + num(top + height) +
                      "\" x2=\"" + num(left + s.width()) + "\" y2=\"" + num(top + height) + "\"/>";
    for (int i = 0; i <= 4; ++i) {
        // s counts the chart's columns, each of which may be several of c's merged; multiplying by
        // merge leads back to c's own. With 9 columns the ticks fall on 0, 2, 4, 6 and 8, and with
        // merge 3 the second stands for column 6.
        const std::size_t column = (s.columns - 1) * static_cast<std::size_t>(i) / 4;
        const auto since = c.columns.width() * static_cast<long long>(column * merge);
        const std::uint64_t pass = passFrom(c, column * merge, slot);
        out += "<text x=\"" + num(s.x(column)) + "\" y=\"" + num(top + height + 16) +
               "\" text-anchor=\"" +
               (i == 0   ? "start"
                : i == 4 ? "end"
                         : "middle") +
               "\">" + elapsedText(since, c.columns.width() * merge) +
               (pass != 0 ? " · pass " + std::to_string(pass) : std::string()) + "</text>";
    }
    return out + "</g>";
}

// A y axis label and grid line at `y`.
std::string yTick(int y, int width, const std::string& label) {
    // The label goes in unescaped, so it has to be plain text; an empty one leaves the grid line
    // alone.
    return "<g class=\"axis\"><line class=\"grid\" x1=\"" + num(left) + "\" y1=\"" + num(y) +
           "\" x2=\"" + num(left + width) + "\" y2=\"" + num(y) + "\"/><text x=\"" + num(left - 4) +
           "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\">" + label + "</text></g>";
}

// A chart with its numbers; its title is its SVG's label, so that the eye and a screen
// reader read one name.
std::string figure(const std::string& svg, const std::string& caption, const std::string& table) {
    // Reads the title back out of the SVG, so svg has to begin with what svgOpen gives, whose
    // aria-label is the first. The quote that ends the attribute ends the title. Caption and table
    // go in as markup.
    const std::string label = "aria-label=\"";
    const std::size_t from = svg.find(label) + label.size();
    const std::string title = svg.substr(from, svg.find('"', from) - from);  // escaped already
    return "<figure class=\"chart\"><h4 class=\"chart-title\">" + title + "</h4>" + svg +
           "<figcaption>" + caption +
           "</figcaption><details class=\"numbers\"><summary>The numbers of this chart"
           "</summary><div class=\"scroll\"><table>" +
           table + "</table></div></details></figure>\n";
}

std::string columnCell(const RunCharts& c, std::size_t column) {
    // column is an index into c's columns, not into merged ones; a caller with merged columns
    // multiplies first.
    const auto from = c.columns.columnStart(column);
    return "<td>" +
           elapsedText(c.columns.width() * static_cast<long long>(column), c.columns.width()) +
           " (" + clockText(from, false) + ")</td>";
}

const BoardColumn& at(const RunCharts& c, std::size_t column, std::size_t slot) {
    // No bounds check: column has to be below the number of columns and slot below the number of
    // that column's boards.
    return c.columns.columns()[column].boards[slot];
}

// Short lane names of the timeline, by kind.
constexpr std::array<const char*, record::failureKinds> laneNames = {
    "depth low", "depth high", "beyond belief", "still busy", "ended early", "out of limits"};

std::string timelineMarks(const RunCharts& c, std::size_t slot, const XScale& s) {
    std::string out = "<g class=\"ran\">";
    // Columns with passes as bars of the first lane, neighbours joined.
    const std::size_t n = c.columns.columns().size();
    // No step in the loop header: a stretch of columns with passes moves col on to its end. Passes
    // in columns 2 to 4 give one bar from edge(2) to edge(5).
    for (std::size_t col = 0; col < n;) {
        if (at(c, col, slot).passes == 0) {
            ++col;
            continue;
        }
        std::size_t end = col;
        while (end < n && at(c, end, slot).passes > 0) {
            ++end;
        }
        // With more than 1000 columns two edges can round to the same unit; a width of at least 1
        // keeps the bar visible.
        out += "<rect x=\"" + num(s.edge(col)) + "\" y=\"" + num(top + 4) + "\" width=\"" +
               num(std::max(1, s.edge(end) - s.edge(col))) + "\" height=\"8\"/>";
        col = end;
    }
    out += "</g>";
    for (std::size_t k = 0; k < record::depthFailureKinds; ++k) {
        out += "<g class=\"k" + num(static_cast<long long>(k)) + "\">";
        // Lane 0 is the bar of passes, so kind k has lane k + 1; kind 0 is centred at 8 + 16 + 8 =
        // 32.
        const int y = top + laneHeight * static_cast<int>(k + 1) + laneHeight / 2;
        for (std::size_t col = 0; col < n; ++col) {
            if (at(c, col, slot).kinds[k] > 0) {
                // The marks are referred to by ID, m0 for kind 0 and so on; this SVG does not
                // define them, so the page around it has to.
                out += "<use href=\"#m" + num(static_cast<long long>(k)) + "\" x=\"" +
                       num(s.x(col)) + "\" y=\"" + num(y) + "\"/>";
            }
        }
        out += "</g>";
    }
    return out;
}

std::string timelineTable(const RunCharts& c, std::size_t slot) {
    std::string out = "<thead><tr><th>from</th><th>passes</th><th>failed</th>";
    for (std::size_t k = 0; k < record::depthFailureKinds; ++k) {
        out += "<th>" + escapeHtml(record::failureKindLabels[k]) + "</th>";
    }
    out += "</tr></thead><tbody>";
    std::uint64_t quiet = 0;
    for (std::size_t col = 0; col < c.columns.columns().size(); ++col) {
        const BoardColumn& b = at(c, col, slot);
        // quiet adds up the passes of the columns left out of the table; good passes beside a
        // failure stay in their column's row.
        if (b.failed == 0) {
            quiet += b.passes;
            continue;
        }
        out += "<tr>" + columnCell(c, col) + "<td>" + num(b.passes) + "</td><td>" + num(b.failed) +
               "</td>";
        for (std::size_t k = 0; k < record::depthFailureKinds; ++k) {
            out += "<td>" + num(b.kinds[k]) + "</td>";
        }
        out += "</tr>";
    }
    // The colspan is a fixed number and does not follow depthFailureKinds, so a change of the
    // kinds has to change it as well.
    return out + "</tbody><tfoot><tr><td colspan=\"8\">Columns without a failure are left " +
           "out: " + num(static_cast<long long>(quiet)) + " good passes.</td></tr></tfoot>";
}

}  // namespace

std::string timelineFigure(const RunCharts& c, std::size_t slot, const BoardReport& board) {
    const XScale s(c.columns.columns().size());
    const int height = laneHeight * static_cast<int>(record::depthFailureKinds + 1);
    std::string svg =
        svgOpen(left + s.width() + right, top + height + bottom,
                "Failures over time, board " + std::to_string(board.tally.board.index));
    svg += "<g class=\"axis\"><text x=\"" + num(left - 4) + "\" y=\"" + num(top + 12) +
           "\" text-anchor=\"end\">passes</text>";
    for (std::size_t k = 0; k < record::depthFailureKinds; ++k) {
        svg += "<text x=\"" + num(left - 4) + "\" y=\"" +
               num(top + laneHeight * static_cast<int>(k + 1) + 12) + "\" text-anchor=\"end\">" +
               laneNames[k] + "</text>";
    }
    svg += "</g>" + timelineMarks(c, slot, s) + xAxis(c, s, height, 1, slot);
    std::string caption = "Failure timeline: one mark per column of " +
                          durationText({}, record::SystemTime(c.columns.width())) +
                          " holding a failed pass of that kind; the bar shows when passes ran.";
    if (board.left) {
        // The line is placed by time: leaving 2,300 ms after the start with columns of 500 ms
        // gives column 4. A time before the start counts as 0, a width below 1 ms as 1 against a
        // division by zero, and a time after the last column goes to that one.
        const auto since = board.left->time - c.columns.start();
        const auto column = static_cast<std::size_t>(
            std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) /
            std::max<long long>(1, c.columns.width().count()));
        const int x = s.x(std::min(column, s.columns - 1));
        svg += "<g class=\"left\"><line x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" +
               num(x) + "\" y2=\"" + num(top + height) + "\"/><text x=\"" + num(x + 3) + "\" y=\"" +
               num(top + 10) + "\">left after pass " + std::to_string(board.leftAfterPass) +
               "</text></g>";
        caption += " The dashed line marks where the board left the run (after pass " +
                   std::to_string(board.leftAfterPass) + ", " +
                   std::string(record::endReasonName(board.left->reason)) + ").";
    }
    return figure(svg + "</svg>", caption, timelineTable(c, slot));
}

namespace {

struct WallPoint {
    std::size_t column;
    std::uint32_t lo, median, hi;
    std::size_t passes;
};

// Minimum, median (the upper one of an even count) and maximum of each column.
std::vector<WallPoint> wallPoints(const RunCharts& c, std::size_t slot) {
    std::vector<WallPoint> points;
    for (std::size_t col = 0; col < c.columns.columns().size(); ++col) {
        // A copy, because nth_element reorders its range and the chart data is const.
        std::vector<std::uint32_t> v = at(c, col, slot).wallUs;
        if (v.empty()) {
            continue;
        }
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        // Puts the median at mid without a full sort; of 4 values mid is index 2, the third
        // smallest. minmax_element only reads, so mid still holds it afterwards.
        std::nth_element(v.begin(), mid, v.end());
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        points.push_back({col, *lo, *mid, *hi, v.size()});
    }
    return points;
}

std::string wallTable(const RunCharts& c, const std::vector<WallPoint>& points) {
    std::string table =
        "<thead><tr><th>from</th><th>passes</th><th>min µs</th><th>median "
        "µs</th><th>max µs</th></tr></thead><tbody>";
    for (const WallPoint& p : points) {
        table += "<tr>" + columnCell(c, p.column) + "<td>" + num(static_cast<long long>(p.passes)) +
                 "</td><td>" + num(p.lo) + "</td><td>" + num(p.median) + "</td><td>" + num(p.hi) +
                 "</td></tr>";
    }
    return table + "</tbody>";
}

}  // namespace

std::string wallFigure(const RunCharts& c, std::size_t slot) {
    const std::vector<WallPoint> points = wallPoints(c, slot);
    if (points.empty()) {
        return "<p class=\"note\">Pass wall time: this record holds none (it is older than "
               "the field).</p>\n";
    }
    std::uint32_t least = points.front().lo;
    std::uint32_t most = points.front().hi;
    for (const WallPoint& p : points) {
        least = std::min(least, p.lo);
        most = std::max(most, p.hi);
    }
    // The axis starts at 0 µs, so that a change of a few percent looks like one.
    const double from = 0.0;
    // 5 % of headroom above the highest time, and at least 1 so that times of 0 do not divide by
    // zero. With most at 1000 the span is 1050 and y(1000) is 128 - 114 = 14.
    const double span = std::max(1.0, most * 1.05);
    const XScale s(c.columns.columns().size());
    const auto y = [&](std::uint32_t v) {
        return top + plotHeight - static_cast<int>(std::lround((v - from) * plotHeight / span));
    };
    std::string band;
    std::string median;
    // The outline of the band: the maxima from left to right, then the minima from right to left
    // in the loop below, so that the polygon encloses the area between them. Columns without a
    // time have no point, so line and band run straight across them.
    for (const WallPoint& p : points) {
        band += num(s.x(p.column)) + "," + num(y(p.hi)) + " ";
        median += num(s.x(p.column)) + "," + num(y(p.median)) + " ";
    }
    for (auto p = points.rbegin(); p != points.rend(); ++p) {
        band += num(s.x(p->column)) + "," + num(y(p->lo)) + " ";
    }
    const std::string svg =
        svgOpen(left + s.width() + right, top + plotHeight + bottom,
                "Pass wall time, board " + std::to_string(c.boardIndexes[slot])) +
        yTick(y(most), s.width(), num(most) + " µs") +
        yTick(y(least), s.width(), y(least) - y(most) < 12 ? std::string() : num(least) + " µs") +
        yTick(y(0), s.width(), "0 µs") + "<polygon class=\"band\" points=\"" + band +
        "\"/><polyline class=\"median\" points=\"" + median + "\"/>" +
        xAxis(c, s, plotHeight, 1, slot) + "</svg>";
    return figure(svg,
                  "Pass wall time, from the pass's first register access to its end: the band "
                  "spans the minimum to the maximum of each column, the line is the median. The "
                  "axis starts at 0 µs; the least time, " +
                      num(least) + " µs, has the lower grid line.",
                  wallTable(c, points));
}

namespace {

// The volts of one board in at most voltsColumns columns: neighbouring columns merged.
struct VoltsGrid {
    std::size_t merge = 1;
    std::size_t entries = 0;
    std::vector<std::vector<Span>> columns;  // [merged column][entry]
    Span all;
};

VoltsGrid voltsGrid(const RunCharts& c, std::size_t slot) {
    VoltsGrid g;
    const std::size_t n = c.columns.columns().size();
    // Divided rounding up, so that the result has at most voltsColumns columns. If that were 100,
    // 250 columns would give merge 3 and 84 merged ones, the last made of a single column.
    g.merge = std::max<std::size_t>(1, (n + voltsColumns - 1) / voltsColumns);
    g.columns.resize((n + g.merge - 1) / g.merge);
    for (std::size_t col = 0; col < n; ++col) {
        const std::vector<Span>& volts = at(c, col, slot).volts;
        std::vector<Span>& merged = g.columns[col / g.merge];
        // Grows only: columns merged here can hold different numbers of entries, and a shorter one
        // must not drop the entries of an earlier one.
        merged.resize(std::max(merged.size(), volts.size()));
        g.entries = std::max(g.entries, volts.size());
        for (std::size_t e = 0; e < volts.size(); ++e) {
            merged[e].merge(volts[e]);
            g.all.merge(volts[e]);
        }
    }
    return g;
}

std::string voltText(float v) {
    return common::formatFixed(v, 0, 5, ".");
}

std::string voltsTable(const RunCharts& c, const VoltsGrid& g) {
    std::string out = "<thead><tr><th>from</th>";
    for (std::size_t e = 0; e < g.entries; ++e) {
        out += "<th>entry " + num(static_cast<long long>(e)) + " V</th>";
    }
    out += "</tr></thead><tbody>";
    for (std::size_t m = 0; m < g.columns.size(); ++m) {
        if (g.columns[m].empty()) {
            continue;
        }
        out += "<tr>" + columnCell(c, m * g.merge);
        for (std::size_t e = 0; e < g.entries; ++e) {
            // A column can hold fewer entries than g.entries; the empty Span still gives a cell,
            // so that the row has one under each heading.
            const Span span = e < g.columns[m].size() ? g.columns[m][e] : Span{};
            out += "<td>";
            if (!span.empty()) {
                out += span.lo == span.hi ? voltText(span.lo)
                                          : voltText(span.lo) + " to " + voltText(span.hi);
            }
            out += "</td>";
        }
        out += "</tr>";
    }
    return out + "</tbody>";
}

}  // namespace

std::string voltsFigure(const RunCharts& c, std::size_t slot) {
    const VoltsGrid g = voltsGrid(c, slot);
    if (g.all.empty()) {
        return "<p class=\"note\">Volts per channel entry: no reading within the depth.</p>\n";
    }
    const XScale s(g.columns.size());
    // Unlike wall time, the axis does not start at 0: it spans the readings plus 5 % at both ends.
    // At least 0.01 V keeps equal readings from a span of 0: at 3.3 V throughout it is 0.02 and
    // the band lies in the middle, at 68.
    const double pad = std::max(0.01, (double(g.all.hi) - g.all.lo) * 0.05);
    const double lo = g.all.lo - pad;
    const double span = double(g.all.hi) + pad - lo;
    const auto y = [&](float v) {
        return top + plotHeight - static_cast<int>(std::lround((v - lo) * plotHeight / span));
    };
    std::string svg =
        svgOpen(left + s.width() + right, top + plotHeight + bottom,
                "Volts per channel entry, board " + std::to_string(c.boardIndexes[slot])) +
        yTick(y(g.all.hi), s.width(), voltText(g.all.hi) + " V") +
        yTick(y(g.all.lo), s.width(), voltText(g.all.lo) + " V");
    for (std::size_t e = 0; e < g.entries; ++e) {
        std::string upper;
        std::string lower;
        int lastX = 0;
        int lastY = 0;
        for (std::size_t m = 0; m < g.columns.size(); ++m) {
            if (e >= g.columns[m].size() || g.columns[m][e].empty()) {
                continue;
            }
            const Span& v = g.columns[m][e];
            lastX = s.x(m);
            lastY = y(v.hi);
            upper += num(lastX) + "," + num(lastY) + " ";
            // Each low point goes to the front, so lower runs from right to left; after upper it
            // closes the band's outline.
            lower.insert(0, num(lastX) + "," + num(y(v.lo)) + " ");
        }
        // Without this an entry that has no reading would get an empty shape and a label in the
        // chart's corner.
        if (upper.empty()) {
            continue;
        }
        const std::string entry = num(static_cast<long long>(e));
        // The class repeats after 8 entries, so entries 0 and 8 look alike and the number at the
        // band's end tells them apart.
        svg += "<g class=\"e" + num(static_cast<long long>(e % 8)) + "\"><polygon points=\"" +
               upper + lower + "\"/><text x=\"" + num(lastX + 4) + "\" y=\"" + num(lastY + 4) +
               "\">" + entry + "</text></g>";
    }
    // g.merge turns the merged columns back into times and pass numbers; with 1 here the axis
    // would show too short a run.
    svg += xAxis(c, s, plotHeight, g.merge, slot) + "</svg>";
    return figure(svg,
                  "Volts per channel entry (the entry's number at the band's end): each band "
                  "spans the lowest to the highest reading of its column, words read within "
                  "the depth only.",
                  voltsTable(c, g));
}

}  // namespace fifo::report
