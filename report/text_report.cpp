/*
 * Renders gathered runs as plain text: a block per run, and totals over several runs. runText
 * writes the header lines, a comparison table when the run has more than one board, a section per
 * board and how the run ended. totalsText groups the runs by station and by serial through ordered
 * maps. The functions keep no state and read the reports as they stand, so a run's lastTime and
 * inProgress must be set before the call. runGood judges a run from the same data, apart from its
 * text.
 */
#include "report/text_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "common/text_format.h"
#include "common/text_table.h"
#include "common/visible_text.h"

namespace fifo::report {

namespace {

using record::FailureKind;

// Settings changes listed one by one; the rest are counted.
constexpr std::size_t listedSettingsChanges = 10;

// Every text read from a record is shown through these: names, run details and texts
// may hold controls that would act on the terminal or split a line (see visibleText).
std::string shown(std::string_view text) {
    return common::visibleText(text);
}

std::string orNone(const std::optional<std::string>& text) {
    return text ? shown(*text) : "none";
}

// A missing value is spelled out, so that it cannot be taken for a zero ID.
std::string hexOrNone(const std::optional<std::uint32_t>& value, int digits) {
    return value ? common::formatHex(*value, digits) : std::string("not recorded");
}

std::string failureLine(const record::FailedPass& f) {
    return "pass " + std::to_string(f.pass) + " at " + record::formatUtc(f.time) + ": " +
           shown(f.what);
}

// "pass 3 at 09:30:00.224Z": the time of day only, for a table.
std::string failureCell(const std::optional<record::FailedPass>& f) {
    if (!f) {
        return "-";
    }
    const std::string utc = record::formatUtc(f->time);
    // Cuts after the date's 'T'. If there were none, npos + 1 wraps to 0 and the whole text would
    // be shown.
    return "pass " + std::to_string(f->pass) + " at " + utc.substr(utc.find('T') + 1);
}

std::string headerLines(const RunReport& run) {
    const record::RunStartLine& s = run.start;
    std::string out;
    if (s.runId) {
        out += "  run ID: " + shown(*s.runId) + "\n";
    }
    if (s.header) {
        out += "  operator: " + orNone(s.header->operatorName) +
               ", station: " + orNone(s.header->station) + ", lot: " + orNone(s.header->lot) +
               ", note: " + orNone(s.header->note) + "\n";
    } else {
        out += "  run header: not recorded\n";
    }
    out += "  program: " + shown(s.program) + " " + shown(s.version) + ", host: " + shown(s.host) +
           ", user: " + shown(s.user);
    if (s.pid) {
        out += ", process ID: " + std::to_string(*s.pid);
    }
    out += "\n  library: " + shown(s.library) + "\n";
    if (s.settings) {
        out += "  settings: " + settingsText(*s.settings) + "\n";
    }
    // With 12 changes, the first 10 are listed and the line after them says "and 2 more settings
    // changes".
    for (std::size_t i = 0; i < run.settingsChanges.size() && i < listedSettingsChanges; ++i) {
        const record::SettingsLine& c = run.settingsChanges[i];
        out += "  settings changed at " + record::formatUtc(c.time) + ": " +
               settingsText(c.settings) + "\n";
    }
    if (run.settingsChanges.size() > listedSettingsChanges) {
        out += "  and " + std::to_string(run.settingsChanges.size() - listedSettingsChanges) +
               " more settings changes\n";
    }
    // Shared by the run's own limits, which get no prefix, and the limits per board, which get
    // "board N: ".
    const auto limitsLine = [&](const std::string& whose, const limits::Limits& l) {
        out += "  limits: " + whose + shown(l.path) + " (SHA-256 " + shown(l.sha256) + "), " +
               std::to_string(l.rows.size()) + (l.rows.size() == 1 ? " row\n" : " rows\n");
    };
    if (s.limits) {
        limitsLine("", *s.limits);
    }
    // A rack run with a file per board: each board's, in the boards' order.
    for (const record::BoardInfo& b : s.boards) {
        // Boards without a file of their own are skipped. Walking s.boards and not the map keeps
        // the order of run_start.
        if (const auto found = s.boardLimits.find(b.index); found != s.boardLimits.end()) {
            limitsLine("board " + std::to_string(b.index) + ": ", found->second);
        }
    }
    // Measured up to the last line read when there is no run_end, so a run that broke off still
    // shows how long it is known to have lasted.
    out += "  started: " + record::formatUtc(s.started) +
           ", duration: " + durationText(s.started, run.lastTime) + "\n";
    return out;
}

std::string boardTable(const RunReport& run) {
    common::TextTable table({"index", "name", "serial", "passes", "failed", "share",
                             "first failure", "last failure", "left at"},
                            {true, false, false, true, true, true, false, false, false});
    for (const BoardReport& b : run.boards) {
        const record::BoardTally& t = b.tally;
        // A board that stayed to the end shows "-" under "left at", and one without failures shows
        // "-" in both failure columns.
        table.row({std::to_string(t.board.index), t.board.name, t.board.serial.value_or("-"),
                   std::to_string(t.passes), std::to_string(t.failed),
                   record::shareText(t.failed, t.passes),
                   failureCell(t.first() ? std::optional(*t.first()) : std::nullopt),
                   failureCell(t.last), b.left ? "pass " + std::to_string(b.leftAfterPass) : "-"});
    }
    return table.text("  ");
}

std::string diagnosisLines(const Diagnosis& d) {
    // The clean case gets a sentence too, so a board section always has at least one diagnosis
    // line.
    if (d.empty()) {
        return std::string("    diagnosis: ") + cleanDiagnosis + "\n";
    }
    std::string out;
    for (const std::string& text : diagnosisTexts(d)) {
        out += "    diagnosis: " + text + "\n";
    }
    return out;
}

// The limits block: the figures of each channel entry of a board in a run with limits.
std::string voltCell(double volts) {
    return common::formatFixed(volts, 0, 7, ".");
}

std::string limitCell(const record::EntryFigures& e, double volts) {
    // "mixed" stands in for the number when the entry has no single pair of limits to show, and
    // "-" when it has none.
    return e.limits ? voltCell(volts) : e.mixed ? "mixed" : "-";
}

// Lists the figures of the entries that were read. The row number is the index in b.entries, so
// skipped entries leave gaps: with readings in 0 and 2 alone, the rows are 0 and 2.
std::string entriesTable(const BoardReport& b) {
    common::TextTable table({"entry", "count", "mean", "sd", "min", "max", "out of limits",
                             "marginal", "low", "high", "Cpk"},
                            std::vector<bool>(11, true));
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        const record::EntryFigures& e = b.entries[i];
        if (e.readings == 0) {
            continue;
        }
        const limits::Moments& m = e.moments;
        // An entry may have readings but empty moments; its mean, min and max are then "-" and not
        // figures made of nothing.
        const bool any = m.count > 0;
        // The limits are tested before they are read because arguments are evaluated before the
        // call. The 0 passed for an entry without limits is not printed, as limitCell makes the
        // same test.
        table.row({std::to_string(i), std::to_string(m.count), any ? voltCell(m.mean) : "-",
                   m.sd() ? voltCell(*m.sd()) : "n/a", any ? voltCell(m.min) : "-",
                   any ? voltCell(m.max) : "-", std::to_string(e.outOfLimits),
                   std::to_string(e.marginal), limitCell(e, e.limits ? e.limits->low : 0),
                   limitCell(e, e.limits ? e.limits->high : 0), cpkText(e)});
    }
    return table.text("      ");
}

std::string limitsLines(const BoardReport& b) {
    const record::BoardTally& t = b.tally;
    const std::string marginal =
        "    passes with marginal readings (none out of limits): " + std::to_string(t.marginal) +
        "\n";
    // Uses the same test as the row filter in entriesTable, so a table with headings but no rows
    // is not printed.
    const bool any = std::any_of(b.entries.begin(), b.entries.end(),
                                 [](const record::EntryFigures& e) { return e.readings > 0; });
    if (!any) {
        return marginal + "    entries: no reading within the depth\n";
    }
    return marginal + "    entries (volts, the readings within the depth):\n" + entriesTable(b);
}

// Builds one board's section. `withLimits` adds the limits block and the failure kinds that go
// with it; the other lines depend on the board's data alone.
std::string boardText(const BoardReport& b, bool withLimits) {
    const record::BoardTally& t = b.tally;
    const record::BoardInfo& info = t.board;
    std::string out = "  board " + std::to_string(info.index) + ": " + shown(info.name) +
                      " (serial " + orNone(info.serial) + ", device ID " +
                      hexOrNone(info.deviceId, 4) + ", " + std::to_string(info.adcs) +
                      (info.adcs == 1 ? " ADC" : " ADCs") + ", FPGA revision " +
                      hexOrNone(info.revision, 8) + ")\n";
    out += "    passes: " + std::to_string(t.passes) + ", failed: " + std::to_string(t.failed) +
           " (" + record::shareText(t.failed, t.passes) + ")\n";
    // Shown apart because these passes are in neither of the two counts above, nor in the share.
    if (b.notCompleted > 0) {
        out += "    passes cut short (neither good nor failed): " + std::to_string(b.notCompleted) +
               "\n";
    }
    out += "    first failure: " + (t.first() ? failureLine(*t.first()) : "none") + "\n";
    out += "    last failure: " + (t.last ? failureLine(*t.last) : "none") + "\n";
    out += "    longest run of good passes: " + std::to_string(t.longestGoodRun) + "\n";
    if (t.late > 0) {
        out += "    passes started late: " + std::to_string(t.late) + "\n";
    }
    out += "    failures by kind:";
    // Without limits the list stops after the first depthFailureKinds entries. This relies on
    // byKind and failureKindLabels having the same order, with the kinds that need limits at the
    // end.
    const std::size_t kinds = withLimits ? record::failureKinds : record::depthFailureKinds;
    for (std::size_t k = 0; k < kinds; ++k) {
        out += std::string(k == 0 ? " " : ", ") + std::string(record::failureKindLabels[k]) + " " +
               std::to_string(t.byKind[k]);
    }
    out += "\n";
    if (b.left) {
        // The pass number was noted by the collector, while the counts in brackets are those the
        // record's own line states, so they can differ from the tally above.
        out += "    left the run after pass " + std::to_string(b.leftAfterPass) + " at " +
               record::formatUtc(b.left->time) + ": " +
               std::string(record::endReasonName(b.left->reason)) + " (" +
               std::to_string(b.left->passes) + " passes, " + std::to_string(b.left->failed) +
               " failed)\n";
    }
    if (withLimits) {
        out += limitsLines(b);
    }
    return out + diagnosisLines(b.diagnosis);
}

std::string endLines(const RunReport& run) {
    std::string out;
    // A run whose end states no ticks gets no such line. If it gives ticks but no late count, the
    // late count is shown as 0.
    if (run.end && run.end->ticks) {
        out += "  late ticks: " + std::to_string(run.end->lateTicks.value_or(0)) + " of " +
               std::to_string(*run.end->ticks) + "\n";
    }
    // A run_end decides first. Without one, inProgress separates a run still being written from
    // one that broke off; lastPass() is 0 if no pass was tallied.
    if (run.end) {
        out += "  ended: " + std::string(record::endReasonName(run.end->reason)) +
               (run.endedCleanly() ? ", cleanly" : ", by an error") + " at " +
               record::formatUtc(run.end->ended) + "\n";
    } else if (run.inProgress) {
        const record::RunStartLine& s = run.start;
        out += "  in progress: still being written by process " +
               (s.pid ? std::to_string(*s.pid) : std::string("(ID not recorded)")) + " on " +
               shown(s.host) + "; judged on its passes so far, up to pass " +
               std::to_string(run.lastPass()) + "\n";
    } else {
        out += "  ended abruptly after pass " + std::to_string(run.lastPass()) + "\n";
    }
    return out;
}

// Fills in the key that the callers leave empty in the row. The order is that of the map, which
// compares text and not numbers: serial "10" comes before "9".
std::vector<TotalsRow> sorted(std::map<std::string, TotalsRow> rows) {
    std::vector<TotalsRow> out;
    for (auto& [key, row] : rows) {
        row.key = key;
        out.push_back(row);
    }
    return out;
}

std::string totalsTable(const char* by, const std::vector<TotalsRow>& rows) {
    common::TextTable table({by, "runs", "boards", "passes", "failed", "share"},
                            {false, true, true, true, true, true});
    for (const TotalsRow& r : rows) {
        table.row({r.key, std::to_string(r.runs), std::to_string(r.boards),
                   std::to_string(r.passes), std::to_string(r.failed),
                   record::shareText(r.failed, r.passes)});
    }
    return table.text("  ");
}

}  // namespace

// "-" means that the entry has no limits, "n/a" that it has limits but no Cpk could be worked out.
std::string cpkText(const record::EntryFigures& e) {
    if (!e.limits) {
        return "-";
    }
    const std::optional<double> cpk = e.cpk();
    return cpk ? common::formatFixed(*cpk, 0, 2, ".") : "n/a";
}

std::string durationText(record::SystemTime from, record::SystemTime to) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    // A clock set back during a run can put the end before the start; the duration is then shown
    // as zero.
    const long long total = ms < 0 ? 0 : ms;
    char buffer[48];
    // The hours are not wrapped at a day: 3,725,042 ms gives 1:02:05.042, and 360,000,000 ms gives
    // 100:00:00.000.
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld", total / 3'600'000,
                  total / 60'000 % 60, total / 1000 % 60, total % 1000);
    return buffer;
}

std::string settingsText(const record::RecordSettings& s) {
    return "board " + std::to_string(s.board) + ", range code " + std::to_string(s.rangeCode) +
           " (" + shown(s.range) + "), " + (s.differential ? "differential" : "single-ended") +
           ", doSleep " + (s.sleep ? "on" : "off") + ", interval " + std::to_string(s.intervalMs) +
           " ms";
}

bool runGood(const RunReport& run) {
    // A run still being written is good as long as no pass has failed, while one that broke off is
    // not good whatever its passes. Passes cut short do not count against it, because failed()
    // sums the tallies alone.
    return (run.endedCleanly() || (!run.end && run.inProgress)) && run.failed() == 0;
}

std::string runText(const RunReport& run, std::size_t number, std::size_t of) {
    std::string out = shown(run.file) + ": run " + std::to_string(number) + " of " +
                      std::to_string(of) + "\n" + headerLines(run);
    // With one board the table would only repeat the section below it.
    if (run.boards.size() > 1) {
        out += boardTable(run);
    }
    for (const BoardReport& b : run.boards) {
        out += boardText(b, run.start.hasLimits());
    }
    return out + endLines(run);
}

std::vector<TotalsRow> totalsByStation(const std::vector<const RunReport*>& runs) {
    std::map<std::string, TotalsRow> rows;
    for (const RunReport* run : runs) {
        TotalsRow& row = rows[run->station()];
        ++row.runs;
        // Counts boards per run, not distinct ones: the same board in three runs adds three.
        row.boards += run->boards.size();
        row.passes += run->passes();
        row.failed += run->failed();
    }
    return sorted(std::move(rows));
}

std::vector<TotalsRow> totalsBySerial(const std::vector<const RunReport*>& runs) {
    std::map<std::string, TotalsRow> rows;
    for (const RunReport* run : runs) {
        std::set<std::string> counted;  // a run counts once per serial
        for (const BoardReport& b : run->boards) {
            // Boards without a serial share one row, whatever their names.
            const std::string key = b.tally.board.serial.value_or("(none)");
            TotalsRow& row = rows[key];
            // insert() reports true for a serial's first board in this run. Two boards without a
            // serial in one run make the "(none)" row show 1 run and 2 boards.
            row.runs += counted.insert(key).second ? 1 : 0;
            ++row.boards;
            row.passes += b.tally.passes;
            row.failed += b.tally.failed;
        }
    }
    return sorted(std::move(rows));
}

std::string totalsText(const std::vector<const RunReport*>& runs, std::size_t files) {
    // Totals of a single run would repeat its own block, so the text is empty.
    if (runs.size() < 2) {
        return {};
    }
    // The two tables split the same passes in two ways, so their passes and failures add up alike.
    // The runs column need not: a run with boards of two serials counts in both rows.
    return "totals of " + std::to_string(runs.size()) + " runs in " + std::to_string(files) +
           (files == 1 ? " file\n" : " files\n") + totalsTable("station", totalsByStation(runs)) +
           totalsTable("serial", totalsBySerial(runs));
}

}  // namespace fifo::report
