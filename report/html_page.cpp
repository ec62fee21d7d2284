// The HTML page around the charts: header, verdict, tables and the failing passes.

#include <algorithm>
#include <string>

#include "common/text_format.h"
#include "common/visible_text.h"
#include "record/tally.h"
#include "record/version.h"
#include "report/html_parts.h"
#include "report/html_report.h"
#include "report/text_report.h"

namespace fifo::report {

namespace {

// Light and dark, on screen and printed. Colours from a palette that readers with any
// common colour-vision deficiency tell apart; good and failed also differ by shape.
constexpr const char* style = R"(
:root{--fg:#1b1b1b;--bg:#fff;--muted:#5a5a5a;--grid:#d8d8d8;--code:#f4f4f4;--good:#009E73;
--bad:#D55E00;--warn:#E69F00;--band:#56B4E9;--line:#0072B2;color-scheme:light dark}
@media (prefers-color-scheme:dark){:root{--fg:#e6e6e6;--bg:#151515;--muted:#a8a8a8;
--grid:#3c3c3c;--code:#222}}
@media print{:root{--fg:#000;--bg:#fff;--muted:#333;--grid:#bbb;--code:#fff}
.noprint{display:none}figure,tr,.verdict{break-inside:avoid}body{max-width:none}}
body{font:14px/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg);
max-width:1200px;margin:1em auto;padding:0 1em}
h1{font-size:1.6em;margin:.2em 0}h4.chart-title{margin:.8em 0 .2em}h2{margin-top:2em;border-top:2px solid var(--grid);
padding-top:.6em}a{color:var(--line)}
table{border-collapse:collapse;margin:.4em 0}th,td{border-bottom:1px solid var(--grid);
padding:2px 8px;text-align:left;vertical-align:top}td.n,th.n{text-align:right}
dl.facts{display:grid;grid-template-columns:max-content auto;gap:0 1em}dl.facts dt{
color:var(--muted)}dl.facts dd{margin:0}
.verdict{display:flex;align-items:center;gap:.6em;border:3px solid;padding:.5em 1em;
font-size:1.25em;font-weight:600;margin:.8em 0}.verdict svg{width:1.6em;height:1.6em}
.good{border-color:var(--good)}.bad{border-color:var(--bad)}
.unusable{border-color:var(--warn);border-style:dashed}
.verdict.good svg{fill:var(--good)}.verdict.bad svg{fill:var(--bad)}
.verdict.unusable svg{fill:var(--warn)}
figure{margin:1em 0}figure svg{width:100%;height:auto;display:block}
figcaption{color:var(--muted);font-size:.9em}
svg text{fill:var(--fg);font:11px system-ui,sans-serif}.axis line{stroke:var(--muted)}
.axis line.grid{stroke:var(--grid)}.ran rect{fill:var(--good)}
.k0{fill:#D55E00}.k1{fill:#E69F00}.k2{fill:#CC79A7}.k3{fill:#0072B2}.k4{fill:var(--fg)}
.left line{stroke:var(--fg);stroke-dasharray:4 3}.band{fill:var(--band);fill-opacity:.35;
stroke:var(--band)}.median{fill:none;stroke:var(--line);stroke-width:1.5}
.e0{fill:#E69F00;stroke:#E69F00}.e1{fill:#56B4E9;stroke:#56B4E9}.e2{fill:#009E73;
stroke:#009E73}.e3{fill:#CC79A7;stroke:#CC79A7}.e4{fill:#0072B2;stroke:#0072B2}
.e5{fill:#D55E00;stroke:#D55E00}.e6{fill:#F0E442;stroke:#F0E442}.e7{fill:var(--muted);
stroke:var(--muted)}g[class^=e] polygon{fill-opacity:.45;stroke-width:1.5}
.scroll{max-height:24em;overflow:auto}pre{background:var(--code);padding:.4em .6em;
overflow-x:auto;margin:.3em 0}details.pass{margin:.2em 0}details.pass>summary{cursor:pointer}
.note{color:var(--muted)}.rep{color:var(--muted)}
)";

// The control charts' rules, only on a page with a run with limits: the page of runs
// without limits stays as it was.
constexpr const char* limitsStyle = R"(.cc{display:grid;grid-template-columns:repeat(auto-fill,
minmax(280px,1fr));gap:.4em 1em}.cc figure{margin:.2em 0}.lim,.mrg{stroke-width:2;
vector-effect:non-scaling-stroke}.lim{stroke:var(--bad);stroke-dasharray:6 3}.mrg{
stroke:var(--warn);stroke-dasharray:2 2}.mean{fill:none;stroke:var(--line);stroke-width:1.5}
)";

// Pass and fail by shape: a tick in a circle, a cross in a square, a bang in a triangle.
constexpr const char* goodIcon =
    R"(<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="9"/><path d="M5 10l3.5 3.5L15 7" fill="none" stroke="#fff" stroke-width="2.4"/></svg>)";
// The square has no fill of its own: the .verdict.bad svg rule colours it. It is hidden from
// screen readers because the word FAIL stands next to it.
constexpr const char* badIcon =
    R"(<svg viewBox="0 0 20 20" aria-hidden="true"><rect x="1" y="1" width="18" height="18"/><path d="M6 6l8 8M14 6l-8 8" stroke="#fff" stroke-width="2.4"/></svg>)";
constexpr const char* unusableIcon =
    R"(<svg viewBox="0 0 20 20" aria-hidden="true"><path d="M10 1L19 18H1z"/><path d="M10 7v5M10 14v2" stroke="#fff" stroke-width="2.2"/></svg>)";

// The timeline's marks by failure kind, drawn around (0, 0).
constexpr const char* markers =
    R"(<svg width="0" height="0" style="position:absolute" aria-hidden="true"><defs>)"
    R"(<path id="m0" d="M-5-4h10l-5 8z"/><path id="m1" d="M-5 4h10l-5-8z"/>)"
    R"(<path id="m2" d="M0-5l5 5-5 5-5-5z"/><path id="m3" d="M-4-4h8v8h-8z"/>)"
    R"(<path id="m4" d="M-5-3l2-2 3 3 3-3 2 2-3 3 3 3-2 2-3-3-3 3-2-2 3-3z"/></defs></svg>)";

// Opens and closes every failing pass at once; the page works without it.
constexpr const char* script =
    R"(<script>(function(){var d=document.querySelectorAll('details.pass'),h=document.getElementById('tools');)"
    R"(if(!d.length||!h)return;var b=document.createElement('button'),o=false;b.type='button';)"
    R"(b.textContent='Open all failing passes';b.addEventListener('click',function(){o=!o;)"
    R"(d.forEach(function(x){x.open=o});b.textContent=(o?'Close':'Open')+' all failing passes'});)"
    R"(h.appendChild(b)})();</script>)";

// Escapes the text, so it takes plain text only; number selects the right-aligned class that the
// header cells of the same column must match.
std::string cell(const std::string& text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + escapeHtml(text) + "</td>";
}

std::string fact(const std::string& name, const std::string& value) {
    return "<dt>" + escapeHtml(name) + "</dt><dd>" + escapeHtml(value) + "</dd>";
}

// For a field of a run header that is there but leaves the field out. A run without any header is
// told apart in runFacts(), which says "not recorded" instead.
std::string orNone(const std::optional<std::string>& text) {
    return text ? *text : "none";
}

std::string hexOrNone(const std::optional<std::uint32_t>& value, int digits) {
    return value ? common::formatHex(*value, digits) : std::string("not recorded");
}

// The verdict is the caller's status; only the counts are summed here from the runs. The two are
// not compared, so the caller must pass the status that belongs to these runs.
std::string banner(int status, const std::vector<const RunReport*>& runs) {
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::size_t bad = 0;
    for (const RunReport* run : runs) {
        passes += run->passes();
        failed += run->failed();
        // Counts runs, not passes, by the same runGood() that runSection() uses, so this number
        // agrees with the FAIL verdicts further down the page.
        bad += runGood(*run) ? 0 : 1;
    }
    const std::string counts = std::to_string(runs.size()) +
                               (runs.size() == 1 ? " run, " : " runs, ") + std::to_string(passes) +
                               " passes, " + std::to_string(failed) + " failed (" +
                               record::shareText(failed, passes) + ")";
    // Tested on its own and worded without blaming a run, since the trouble lies in a file. The
    // counts still follow and cover just the runs passed in.
    if (status == 2) {
        return std::string("<div class=\"verdict unusable\" role=\"status\">") + unusableIcon +
               "<span>UNUSABLE: a file cannot be read, is no record or contradicts itself "
               "(the text report names the file and line). " +
               escapeHtml(counts) + "</span></div>\n";
    }
    if (status == 1) {
        return std::string("<div class=\"verdict bad\" role=\"status\">") + badIcon +
               "<span>FAIL: " + std::to_string(bad) + " of " + std::to_string(runs.size()) +
               " runs failed or did not end cleanly. " + escapeHtml(counts) + "</span></div>\n";
    }
    // Reached by any status other than 1 and 2, so a new status value needs its own branch above
    // or it would be shown as PASS.
    return std::string("<div class=\"verdict good\" role=\"status\">") + goodIcon +
           "<span>PASS: every run ended cleanly (or is still being written) and no pass "
           "failed. " +
           escapeHtml(counts) + "</span></div>\n";
}

// Returns plain text with the host name in it, so callers must escape it; fact() and runSection()
// both do.
std::string runState(const RunReport& run) {
    // A recorded end wins over inProgress. Only a run with neither counts as ended abruptly, so
    // the order of these tests decides what the reader is told.
    if (run.end) {
        return std::string(record::endReasonName(run.end->reason)) +
               (run.endedCleanly() ? ", cleanly" : ", by an error") + " at " +
               record::formatUtc(run.end->ended);
    }
    if (run.inProgress) {
        return "in progress: still being written by process " +
               (run.start.pid ? std::to_string(*run.start.pid) : std::string("(ID not recorded)")) +
               " on " + run.start.host + "; judged on its passes so far, up to pass " +
               std::to_string(run.lastPass());
    }
    return "ended abruptly after pass " + std::to_string(run.lastPass());
}

// Builds name and value pairs through fact(), which escapes both, so recorded text such as the
// operator or the note can be passed as it is.
std::string runFacts(const RunReport& run) {
    const record::RunStartLine& s = run.start;
    std::string out = "<dl class=\"facts\">";
    if (s.header) {
        out += fact("operator", orNone(s.header->operatorName)) +
               fact("station", orNone(s.header->station)) + fact("lot", orNone(s.header->lot)) +
               fact("note", orNone(s.header->note));
    } else {
        out += fact("run header", "not recorded");
    }
    out += fact("run ID", s.runId.value_or("not recorded"));
    // Measured up to lastTime and not to the end line, so that a run that is still going or ended
    // abruptly has a duration too.
    out += fact("started", record::formatUtc(s.started)) +
           fact("duration", durationText(s.started, run.lastTime)) + fact("ended", runState(run));
    // Shown only if the end line carries a tick count. A missing number of late ticks is then
    // written as 0, for example "0 of 5000".
    if (run.end && run.end->ticks) {
        out += fact("late ticks", std::to_string(run.end->lateTicks.value_or(0)) + " of " +
                                      std::to_string(*run.end->ticks));
    }
    out += fact("program", s.program + " " + s.version) + fact("host", s.host) +
           fact("user", s.user) +
           fact("process ID", s.pid ? std::to_string(*s.pid) : "not recorded") +
           fact("library", s.library);
    if (s.settings) {
        out += fact("settings", settingsText(*s.settings));
    }
    // One fact per change, each named by its time, after the settings the run started with;
    // together they tell which settings held at a given pass.
    for (const record::SettingsLine& c : run.settingsChanges) {
        out += fact("settings at " + record::formatUtc(c.time), settingsText(c.settings));
    }
    return out + "</dl>\n";
}

// Null means that the board had no such failure and gives a dash. The date is included because a
// run can go past midnight.
std::string failureCell(const record::FailedPass* f) {
    return f == nullptr ? "-"
                        : "pass " + std::to_string(f->pass) + " at " + clockText(f->time, true);
}

std::string boardTable(const RunReport& run) {
    std::string out =
        "<table class=\"boards\"><thead><tr><th class=\"n\">index</th>"
        "<th>name</th><th>serial</th><th>device ID</th><th class=\"n\">ADCs</th><th>FPGA "
        "revision</th><th class=\"n\">passes</th><th class=\"n\">failed</th><th "
        "class=\"n\">share</th><th class=\"n\">cut short</th><th>first failure</th><th>last "
        "failure</th><th>left at</th></tr></thead><tbody>";
    for (const BoardReport& b : run.boards) {
        const record::BoardTally& t = b.tally;
        // Turns the optional into a pointer into the tally, the form failureCell() takes; it stays
        // valid as long as the run does.
        const record::FailedPass* last = t.last ? &*t.last : nullptr;
        // The cells must keep the order and number of the thirteen headings above: a column added
        // to one has to be added to the other at the same place.
        out += "<tr>" + cell(std::to_string(t.board.index), true) + cell(t.board.name) +
               cell(t.board.serial.value_or("-")) + cell(hexOrNone(t.board.deviceId, 4)) +
               cell(std::to_string(t.board.adcs), true) + cell(hexOrNone(t.board.revision, 8)) +
               cell(std::to_string(t.passes), true) + cell(std::to_string(t.failed), true) +
               cell(record::shareText(t.failed, t.passes), true) +
               cell(std::to_string(b.notCompleted), true) + cell(failureCell(t.first())) +
               cell(failureCell(last)) +
               cell(b.left ? "pass " + std::to_string(b.leftAfterPass) + " (" +
                                 std::string(record::endReasonName(b.left->reason)) + ")"
                           : "-") +
               "</tr>";
    }
    // No scroll box of its own: the page scrolls, so that a print or a screenshot shows
    // every board.
    return out + "</tbody></table>\n";
}

}  // namespace

namespace {

// The diagnosis in plain words for the page (the text report keeps its short form).
std::vector<std::string> plainDiagnosis(const Diagnosis& d) {
    // Returns plain text, one entry per finding; diagnosisList() adds the board and escapes it.
    // Range mismatches are worded here, the other findings by diagnosisTexts().
    std::vector<std::string> texts;
    // Each group is keyed by a pair of codes, first the one read back and then the one set.
    // Swapping them would turn the sentence round.
    for (const auto& [codes, count] : d.rangeMismatches) {
        const WordSeen& first = count.first;
        std::string text = std::to_string(count.words) + (count.words == 1 ? " word" : " words") +
                           " read came back with range code " + std::to_string(codes.first) +
                           " instead of the range code " + std::to_string(codes.second) +
                           " that the pass set";
        // The first word seen chooses the wording for the whole group. If it is 0, the text speaks
        // of reads past the end of the data; otherwise of a board on another range, with the word
        // quoted in hex.
        if (first.word == 0) {
            text += ". The first of them (pass " + std::to_string(first.pass) + ", entry " +
                    std::to_string(first.entry) +
                    ") is 0, which is what the FIFO gives when it holds no more data: these are "
                    "most likely reads beyond the conversions the board delivered, not readings";
        } else {
            text += ": the board converted on another range than the one set (first: pass " +
                    std::to_string(first.pass) + ", entry " + std::to_string(first.entry) +
                    ", word " + common::formatHex(first.word) + ")";
        }
        // The full stop is added here for both branches, so neither text may end with its own.
        texts.push_back(text + ".");
    }
    // Passes on a diagnosis with the range mismatches left empty, so that diagnosisTexts() does
    // not report in its short form what the loop above has already explained.
    for (const std::string& text : diagnosisTexts(Diagnosis{{}, d.beyondSpan})) {
        texts.push_back(text);
    }
    return texts;
}

// One list for all boards of the run, so each item names its board. With no finding on any board a
// single note replaces the list, which tells the reader that the diagnosis was made.
std::string diagnosisList(const RunReport& run) {
    std::string items;
    for (const BoardReport& b : run.boards) {
        for (const std::string& text : plainDiagnosis(b.diagnosis)) {
            items += "<li>board " + std::to_string(b.tally.board.index) + ": " + escapeHtml(text) +
                     "</li>";
        }
    }
    if (items.empty()) {
        return std::string("<p class=\"note\">Diagnosis: ") + cleanDiagnosis + ".</p>\n";
    }
    return "<p>Diagnosis (never changes a pass's verdict):</p><ul class=\"diagnosis\">" + items +
           "</ul>\n";
}

// Line breaks count inside a pre element, so each line ends with one. The repeat mark is added
// after escaping because it is markup; a line seen once gets none.
std::string paneLines(const std::vector<record::PaneLine>& lines) {
    std::string out = "<pre>";
    for (const record::PaneLine& line : lines) {
        out += escapeHtml(line.text);
        if (line.repeat > 1) {
            out += " <span class=\"rep\">(× " + std::to_string(line.repeat) + ")</span>";
        }
        out += "\n";
    }
    return out + "</pre>";
}

// Starts closed, so a page with many failures stays short. The script finds these blocks by
// "details.pass", so the element and its class must change together with it.
std::string shownPass(const ShownPass& p) {
    return "<details class=\"pass\"><summary>Pass " + std::to_string(p.pass) + " of board " +
           std::to_string(p.board) + " at " + escapeHtml(clockText(p.time, true)) + ": " +
           escapeHtml(p.what) + "</summary><p>Results</p>" + paneLines(p.results) + "<p>Trace</p>" +
           paneLines(p.trace) + "</details>\n";
}

// run is the run's number on the page, not within its file, which keeps the heading's id unique
// when several runs have failing passes.
std::string failingPasses(const RunCharts& c, std::size_t run) {
    if (c.failing == 0) {
        return "<p class=\"note\">No failing pass.</p>\n";
    }
    // Relies on the two lists having no pass in common. With 250 failing passes, 20 first and 20
    // last, 40 are shown and the line between them counts 210; an overlap would make that number
    // too small.
    const std::uint64_t shown = c.firstFailing.size() + c.lastFailing.size();
    std::string out = "<h3 id=\"failing-" + std::to_string(run) + "\">Failing passes</h3><p>" +
                      std::to_string(c.failing) + " failing passes";
    out += shown < c.failing
               ? "; the first " + std::to_string(c.firstFailing.size()) + " and the last " +
                     std::to_string(c.lastFailing.size()) + " are shown in full.</p>\n"
               : ", all shown in full.</p>\n";
    for (const ShownPass& p : c.firstFailing) {
        out += shownPass(p);
    }
    // Placed between the two loops, so the gap is mentioned where it falls in the order of passes.
    if (shown < c.failing) {
        out += "<p class=\"counted\">… " + std::to_string(c.failing - shown) +
               " failing passes between these are counted, not shown.</p>\n";
    }
    for (const ShownPass& p : c.lastFailing) {
        out += shownPass(p);
    }
    return out;
}

// n numbers the run across the page and makes its ids, while number and of place it within its own
// file. With two files of two runs each, the third run has n 3 but reads "run 1 of 2".
std::string runSection(const RunReport& run, const RunCharts* charts, std::size_t n,
                       std::size_t number, std::size_t of) {
    std::string out = "<section class=\"run\" id=\"run-" + std::to_string(n) + "\"><h2>" +
                      escapeHtml(run.file) + ": run " + std::to_string(number) + " of " +
                      std::to_string(of) + "</h2>\n";
    // A run is only good or bad here; the unusable verdict belongs to the page's banner.
    const bool good = runGood(run);
    out += std::string("<div class=\"verdict ") + (good ? "good" : "bad") + "\">" +
           (good ? goodIcon : badIcon) + "<span>" + (good ? "PASS" : "FAIL") + ": " +
           std::to_string(run.failed()) + " of " + std::to_string(run.passes()) +
           " passes failed (" + record::shareText(run.failed(), run.passes()) + "); " +
           (run.end ? "ended: " : "") + escapeHtml(runState(run)) + "</span></div>\n" +
           runFacts(run) + boardTable(run) + diagnosisList(run);
    // Comes before the test for charts, since the figures are taken from the run itself and are
    // shown even when it has no charts.
    if (run.start.hasLimits()) {
        out += entriesTable(run);
    }
    if (charts == nullptr) {
        return out + "</section>\n";
    }
    // The same slot picks the board in the run and its data in the charts, so both must hold the
    // boards in the same order; otherwise a board would appear with another one's charts.
    for (std::size_t slot = 0; slot < run.boards.size(); ++slot) {
        const record::BoardInfo& b = run.boards[slot].tally.board;
        out += "<h3>Board " + std::to_string(b.index) + ": " + escapeHtml(b.name) +
               (b.serial ? " (serial " + escapeHtml(*b.serial) + ")" : std::string()) + "</h3>\n" +
               timelineFigure(*charts, slot, run.boards[slot]) + wallFigure(*charts, slot) +
               voltsFigure(*charts, slot);
        // Asked for each board, as hasLimits() speaks for the run as a whole: in a run with a
        // limits file per board, a board without a file gets no control charts.
        if (run.start.limitsOf(b.index) != nullptr) {
            out += controlCharts(*charts, slot, run.boards[slot]);
        }
    }
    return out + failingPasses(*charts, n) + "</section>\n";
}

// by goes into the heading unescaped, which suits the literals passed in; the keys of the rows
// come from the records and are escaped by cell().
std::string totalsTable(const char* by, const std::vector<TotalsRow>& rows) {
    std::string out = std::string("<table><thead><tr><th>") + by +
                      "</th><th class=\"n\">runs</th><th class=\"n\">boards</th><th "
                      "class=\"n\">passes</th><th class=\"n\">failed</th><th "
                      "class=\"n\">share</th></tr></thead><tbody>";
    for (const TotalsRow& r : rows) {
        out += "<tr>" + cell(r.key) + cell(std::to_string(r.runs), true) +
               cell(std::to_string(r.boards), true) + cell(std::to_string(r.passes), true) +
               cell(std::to_string(r.failed), true) +
               cell(record::shareText(r.failed, r.passes), true) + "</tr>";
    }
    return out + "</tbody></table>\n";
}

}  // namespace

// Puts the page together from top to bottom: head, banner, links, one section per run, totals and
// script. status only reaches the banner.
std::string HtmlReport::page(const std::vector<const RunReport*>& runs, int status) const {
    std::string files;
    for (const std::string& f : files_) {
        files += (files.empty() ? "" : ", ") + f;
    }
    // The policy allows inline style and script and no other source, so the page has to carry
    // everything itself: an image, font or script loaded from elsewhere would be blocked by the
    // browser.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"color-scheme\" content=\"light dark\"><title>FIFO depth test report: " +
        escapeHtml(files) + "</title><style>" + style +
        (std::any_of(runs.begin(), runs.end(),
                     [](const RunReport* r) { return r->start.hasLimits(); })
             ? limitsStyle
             : "") +
        "</style></head><body>\n" + markers + "<header><h1>FIFO depth test report</h1><p>" +
        escapeHtml(files) + " · fifo-depth-report " + std::string(programVersion) +
        "</p></header>\n" + banner(status, runs) + "<nav class=\"noprint\" id=\"tools\">";
    // The anchors count from 1 and must match the n that runSection() gets below, i + 1 in both
    // places. The script later adds its button to this same nav element.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        out +=
            "<a href=\"#run-" + std::to_string(i + 1) + "\">run " + std::to_string(i + 1) + "</a> ";
    }
    out += "</nav>\n";
    std::size_t number = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Counts on while the file stays the same as the run before and starts again at 1
        // otherwise: files a, a, b give 1, 2, 1. The runs of one file must therefore stand next to
        // each other.
        number = i > 0 && runs[i]->file == runs[i - 1]->file ? number + 1 : 1;
        // Counted over all runs on the page, which makes it a run's share of its file as shown
        // here.
        std::size_t of = 0;
        for (const RunReport* r : runs) {
            of += r->file == runs[i]->file ? 1 : 0;
        }
        out += runSection(*runs[i], chartsOf(*runs[i]), i + 1, number, of);
    }
    // With a single run the totals would only repeat its own figures.
    if (runs.size() > 1) {
        out += "<section id=\"totals\"><h2>Totals</h2>" +
               totalsTable("station", totalsByStation(runs)) +
               totalsTable("serial", totalsBySerial(runs)) + "</section>\n";
    }
    // The script comes last because it looks up the failing passes and the tools element as soon
    // as it runs; earlier in the page it would find none and do nothing.
    return out + script + "</body></html>\n";
}

// Used for all recorded text on the page. It must be applied exactly once: a second call would
// turn "&lt;" into "&amp;lt;" and the reader would see the entity.
std::string escapeHtml(std::string_view text) {
    // Declared outside the if because text becomes a view into it; inside, it would be gone before
    // the loop reads it. Text that is already visible is not copied.
    std::string shown;
    if (!common::isVisible(text)) {
        shown = common::visibleText(text);
        text = shown;
    }
    std::string out;
    out.reserve(text.size());
    // Goes through the input once and writes to a separate string, so an ampersand it has just
    // written is not escaped again: "<&" becomes "&lt;&amp;". The quotes are covered too, so the
    // result also fits inside a quoted attribute.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string clockText(record::SystemTime time, bool withDate) {
    std::string utc = record::formatUtc(time);  // 2026-12-15T09:30:00.123Z
    // Drops the trailing Z. The code relies on formatUtc() giving a "T" between date and time and
    // one character at the end, and checks neither.
    utc.pop_back();
    const auto t = utc.find('T');
    if (!withDate) {
        // The example above becomes "09:30:00.123" here, and "2026-12-15 09:30:00.123" below when
        // the date is wanted.
        return utc.substr(t + 1);
    }
    utc[t] = ' ';
    return utc;
}

}  // namespace fifo::report
