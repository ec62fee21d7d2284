// The HTML page's parts for a run with limits: the entries' figures, the worst Cpk first,
// and the control charts of each board's entries. Only runs with limits get them, so the
// page of a run without limits is as it was.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/sample_volts.h"
#include "common/text_format.h"
#include "report/html_parts.h"
#include "report/text_report.h"

namespace fifo::report {

namespace {

// The control charts' columns: fewer than the volts chart's, since a board has one chart
// per entry.
constexpr std::size_t controlColumns = 100;
// Each chart's own units: a small plot, laid out several to a row.
constexpr int ccLeft = 52;
// With the margins around it the plot makes a view box of 52 + 300 + 6 = 358 by 6 + 90 + 16 = 112
// units. The y labels have to fit into ccLeft and the time labels into ccBottom.
constexpr int ccWidth = 300;
constexpr int ccRight = 6;
constexpr int ccTop = 6;
constexpr int ccHeight = 90;
constexpr int ccBottom = 16;

std::string volts(double v) {
    return common::formatFixed(v, 0, 7, ".");
}

// Escapes its argument, so callers hand over plain text; markup passed in would show up as text.
std::string td(const std::string& text) {
    return "<td class=\"n\">" + escapeHtml(text) + "</td>";
}

// Worst first: the lowest Cpk, then the entries without one (n/a), then those without
// limits; by board and entry within each.
struct Ranked {
    // Borrowed from run.boards, so the run must stay unchanged while the ranking is in use.
    const BoardReport* board;
    std::size_t entry;
    std::optional<double> cpk;
    int group;  // 0 a Cpk, 1 limits without a Cpk, 2 no limits
};

}  // namespace

// Called once per pass for a board's column. The list only grows, to the deepest read so far, so
// two columns of one board can hold different numbers of entries and readers must check the index.
void addEntryReadings(BoardColumn& column, const record::PassLine& pass) {
    const std::size_t read = record::wordsWithinDepth(pass);
    if (column.entries.size() < read) {
        column.entries.resize(read);
    }
    for (std::size_t e = 0; e < read; ++e) {
        const double v = common::sampleToVolts(pass.words[e]);
        // A NaN would turn the column's sum, and with it the mean line, into NaN. An entry that
        // read only NaN in this column keeps a count of 0, which controlChart() skips.
        if (!std::isnan(v)) {
            column.entries[e].add(v);
        }
    }
}

// Works in three steps: collect the entries of all boards, rank them, then write one row each. The
// result is finished HTML, so whatever text goes in is escaped on the way.
std::string entriesTable(const RunReport& run) {
    std::vector<Ranked> ranked;
    for (const BoardReport& b : run.boards) {
        for (std::size_t e = 0; e < b.entries.size(); ++e) {
            const record::EntryFigures& f = b.entries[e];
            // Tests all readings, while the rows below test m.count. An entry can pass here and
            // still have no finite reading; its row then shows dashes for mean, min and max.
            if (f.readings == 0) {
                continue;
            }
            const std::optional<double> cpk = f.cpk();
            ranked.push_back({&b, e, cpk, cpk ? 0 : f.limits ? 1 : 2});
        }
    }
    // The entries were pushed by board and entry, and the stable sort keeps that order among
    // equals. Cpk is dereferenced only within group 0, where it is set. For example 1.2, n/a, 0.8
    // comes out as 0.8, 1.2, n/a.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        return a.group == 0 && *a.cpk < *b.cpk;
    });
    // Escapes the path and the hash here, since the joined string goes into the page as it is;
    // escaping it again later would show the entities.
    const auto file = [](const limits::Limits& l) {
        return escapeHtml(l.path) + " (SHA-256 " + escapeHtml(l.sha256) + ")";
    };
    std::string from;
    if (run.start.limits) {
        from = file(*run.start.limits);
    }
    // A rack run with a file per board: each board's, in the boards' order.
    for (const record::BoardInfo& b : run.start.boards) {
        if (const auto found = run.start.boardLimits.find(b.index);
            found != run.start.boardLimits.end()) {
            from += (from.empty() ? "board " : ", board ") + std::to_string(b.index) + ": " +
                    file(found->second);
        }
    }
    std::string out =
        "<h3>Entries' figures</h3><p class=\"note\">Limits from " + from +
        ". The readings within the depth, in volts; the worst Cpk first. A NaN reading counts "
        "out of limits and in no other figure.</p><div class=\"scroll\"><table "
        "class=\"entries\"><thead><tr><th class=\"n\">board</th><th>serial</th><th "
        "class=\"n\">entry</th><th class=\"n\">count</th><th class=\"n\">mean</th><th "
        "class=\"n\">sd</th><th class=\"n\">min</th><th class=\"n\">max</th><th class=\"n\">out "
        "of limits</th><th class=\"n\">marginal</th><th class=\"n\">low</th><th "
        "class=\"n\">high</th><th class=\"n\">Cpk</th></tr></thead><tbody>";
    for (const Ranked& r : ranked) {
        const record::EntryFigures& f = r.board->entries[r.entry];
        const limits::Moments& m = f.moments;
        const bool any = m.count > 0;
        // What the low and high columns show for an entry without one pair of limits to quote.
        const std::string none = f.mixed ? "mixed" : "-";
        out += "<tr>" + td(std::to_string(r.board->tally.board.index)) + "<td>" +
               escapeHtml(r.board->tally.board.serial.value_or("-")) + "</td>" +
               td(std::to_string(r.entry)) + td(std::to_string(m.count)) +
               td(any ? volts(m.mean) : "-") + td(m.sd() ? volts(*m.sd()) : "n/a") +
               td(any ? volts(m.min) : "-") + td(any ? volts(m.max) : "-") +
               td(std::to_string(f.outOfLimits)) + td(std::to_string(f.marginal)) +
               td(f.limits ? volts(f.limits->low) : none) +
               td(f.limits ? volts(f.limits->high) : none) + td(cpkText(f)) + "</tr>";
    }
    return out + "</tbody></table></div>\n";
}

namespace {

// One entry's columns, neighbours merged down to controlColumns.
std::vector<EntryColumn> entryColumns(const RunCharts& c, std::size_t slot, std::size_t entry,
                                      std::size_t merge) {
    const auto& columns = c.columns.columns();
    // Rounds up so that a last, partly filled group gets its own place: 250 columns merged by 3
    // give (250 + 2) / 3 = 84. merge must be at least 1.
    std::vector<EntryColumn> out((columns.size() + merge - 1) / merge);
    for (std::size_t col = 0; col < columns.size(); ++col) {
        const BoardColumn& b = columns[col].boards[slot];
        // This column's passes may have read less deep than others; its share of the entry then
        // stays empty.
        if (entry < b.entries.size()) {
            out[col / merge].merge(b.entries[entry]);
        }
    }
    return out;
}

std::string hLine(const char* cls, int y) {
    return "<line class=\"" + std::string(cls) + "\" x1=\"" + num(ccLeft) + "\" y1=\"" + num(y) +
           "\" x2=\"" + num(ccLeft + ccWidth) + "\" y2=\"" + num(y) + "\"/>";
}

// A y axis label: four decimals, enough to tell the limits apart at the chart's size.
std::string label(int y, double v) {
    // The baseline lies 4 units below y so that the text sits about level with its line, and it
    // ends 3 units left of the plot.
    return "<text x=\"" + num(ccLeft - 3) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\">" +
           common::formatFixed(v, 0, 4, ".") + "</text>";
}

// Needs an entry with at least one finite reading, which controlCharts() checks, since the scale
// starts from the lowest and highest reading.
std::string controlChart(const RunCharts& c, std::size_t slot, std::size_t entry,
                         const record::EntryFigures& f, std::size_t merge) {
    const std::vector<EntryColumn> cols = entryColumns(c, slot, entry, merge);
    double lo = f.moments.min;
    double hi = f.moments.max;
    // Widens the scale to take in the limits, so that their lines stay inside the plot even when
    // the readings lie far from them.
    if (f.limits) {
        lo = std::min(lo, f.limits->low);
        hi = std::max(hi, f.limits->high);
    }
    // Leaves 8 % free at each end. The minimum of 1e-6 keeps hi above lo when all readings are
    // equal and there are no limits; y() would otherwise divide by zero.
    const double pad = std::max(1e-6, (hi - lo) * 0.08);
    lo -= pad;
    hi += pad;
    // SVG counts y downwards, so the scale is turned over: lo lands at 6 + 90 = 96 and hi at 6.
    const auto y = [&](double v) {
        return ccTop + ccHeight - static_cast<int>(std::lround((v - lo) * ccHeight / (hi - lo)));
    };
    // The middle of the column's share of the width. With 100 columns the first is at 52 + 300 /
    // 200 = 53 and the last at 52 + 59700 / 200 = 350, both rounded down.
    const auto x = [&](std::size_t col) {
        return ccLeft + static_cast<int>((2 * col + 1) * ccWidth /
                                         (2 * std::max<std::size_t>(1, cols.size())));
    };
    std::string svg = "<svg viewBox=\"0 0 " + num(ccLeft + ccWidth + ccRight) + " " +
                      num(ccTop + ccHeight + ccBottom) + "\" role=\"img\" aria-label=\"Control " +
                      "chart of entry " + num(static_cast<long long>(entry)) + "\">";
    if (f.limits) {
        const record::EntryLimits& l = *f.limits;
        svg += hLine("lim", y(l.high)) + hLine("lim", y(l.low)) + label(y(l.high), l.high) +
               label(y(l.low), l.low);
        for (const std::optional<double>& m : {l.marginalLow, l.marginalHigh}) {
            if (m) {
                svg += hLine("mrg", y(*m));
            }
        }
    } else {
        svg += label(y(f.moments.max), f.moments.max) + label(y(f.moments.min), f.moments.min);
    }
    std::string upper;
    std::string lower;
    std::string mean;
    for (std::size_t col = 0; col < cols.size(); ++col) {
        // A column without a finite reading adds no point, so the line and the band run straight
        // across the gap. It also keeps the mean below from dividing by zero.
        if (cols[col].count == 0) {
            continue;
        }
        const std::string at = num(x(col)) + ",";
        upper += at + num(y(cols[col].hi)) + " ";
        // Put in front, so the lower edge runs from right to left. Appended to the upper edge it
        // closes the band into one outline; in the same direction the polygon would cross itself.
        lower.insert(0, at + num(y(cols[col].lo)) + " ");
        mean += at + num(y(cols[col].sum / cols[col].count)) + " ";
    }
    // The end label multiplies the width by the number of unmerged columns, because width()
    // belongs to those and not to the merged ones drawn here.
    svg +=
        "<polygon class=\"band\" points=\"" + upper + lower + "\"/><polyline class=\"mean\" " +
        "points=\"" + mean + "\"/><g class=\"axis\"><line x1=\"" + num(ccLeft) + "\" y1=\"" +
        num(ccTop + ccHeight) + "\" x2=\"" + num(ccLeft + ccWidth) + "\" y2=\"" +
        num(ccTop + ccHeight) + "\"/><text x=\"" + num(ccLeft) + "\" y=\"" +
        num(ccTop + ccHeight + 13) + "\">+0:00:00</text><text x=\"" + num(ccLeft + ccWidth) +
        "\" y=\"" + num(ccTop + ccHeight + 13) + "\" text-anchor=\"end\">+" +
        durationText({}, record::SystemTime(c.columns.width() *
                                            static_cast<long long>(c.columns.columns().size()))) +
        "</text></g></svg>";
    const std::string limitsText =
        f.limits  ? "limits " + volts(f.limits->low) + " to " + volts(f.limits->high) + " V"
        : f.mixed ? "limits mixed"
                  : "no limits";
    return "<figure class=\"control\">" + svg + "<figcaption>Entry " +
           num(static_cast<long long>(entry)) + ": " + limitsText + ", Cpk " + cpkText(f) +
           "</figcaption></figure>";
}

}  // namespace

std::string controlCharts(const RunCharts& c, std::size_t slot, const BoardReport& board) {
    const std::size_t n = c.columns.columns().size();
    // Rounds up to stay within controlColumns: 250 columns give (250 + 99) / 100 = 3, so 84
    // points. The minimum of 1 covers a run without columns, where entryColumns() would divide by
    // zero.
    const std::size_t merge = std::max<std::size_t>(1, (n + controlColumns - 1) / controlColumns);
    std::string charts;
    for (std::size_t e = 0; e < board.entries.size(); ++e) {
        if (board.entries[e].moments.count > 0) {
            charts += controlChart(c, slot, e, board.entries[e], merge);
        }
    }
    if (charts.empty()) {
        return "<p class=\"note\">Control charts: no finite reading within the depth.</p>\n";
    }
    return "<h4>Control charts</h4><p class=\"note\">Each entry over the run: the line is the "
           "mean of each column, the band spans its lowest to highest reading; dashed lines "
           "mark the limits, dotted ones the marginal band.</p><div class=\"cc\">" +
           charts + "</div>\n";
}

}  // namespace fifo::report
