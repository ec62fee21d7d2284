/*
 * Carries out one database command: it imports record files, watches a directory for them, or
 * prints yield, Pareto or history figures. runDbCommand comes last and is the way in: it settles
 * that exactly one mode was asked for and that no file named would collide with an SQLite
 * database, then hands over to importFiles, watchRecords or printFigures. The helpers in between
 * turn option text into a time window and groups, and report bad input through a message string or
 * an empty optional. Database failures travel up as DbError and become an error line and exit code
 * 2 in runDbCommand.
 */
#include "results_db/commands.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

#include "common/output_file.h"
#include "common/same_file.h"
#include "record/host.h"
#include "record/record_reader.h"
#include "record/utc_time.h"
#include "results_db/database.h"
#include "results_db/entries.h"
#include "results_db/import.h"
#include "results_db/schema.h"
#include "results_db/watch.h"
#include "results_db/yield.h"

namespace fifo::results_db {

namespace {

constexpr int exitDone = 0;
constexpr int exitError = 2;
// Seconds; runDbCommand refuses a smaller --poll, so the shortest wait passed to watchRecords is
// 50 ms.
constexpr double shortestPollS = 0.05;

void error(const std::string& what) {
    std::cerr << "fifo-depth-report: " << what << "\n";
}

// What an import cut short by an error committed, and where it stopped.
std::string cutShortText(const std::string& file, const ImportResult& committed) {
    if (committed.lines == 0) {
        return file + ": nothing added before the error below";
    }
    return file + ": added " + countsText(committed.added) + ", lines 1 to " +
           std::to_string(committed.lines) +
           " now in the database; stopped there by the "
           "error below";
}

// Imports the files in order over one connection. A RecordError costs only its own file: the loop
// goes on and the exit code becomes 2. A DbError ends the whole import, since the files after it
// need the same database.
int importFiles(const DbUrl& url, const std::vector<std::string>& files) {
    std::unique_ptr<Database> db = openDatabase(url, true);
    prepareSchema(*db);
    ImportOptions options;
    options.host = record::hostName("localhost");
    ImportCounts total;
    int status = exitDone;
    for (const std::string& file : files) {
        // Declared outside the try so that both handlers can read it: when importRecord throws,
        // there is no result, and this is the only account of what had already been committed.
        ImportResult committed;
        try {
            const ImportResult result = importRecord(*db, file, options, &committed);
            // Each file adds to the total once, either here from the result or in a handler from
            // the committed part, so nothing is counted twice.
            total += result.added;
            std::string line = file + ": ";
            if (result.noLineYet) {
                line += "no complete line yet, nothing to import";
            } else {
                line += "added " + countsText(result.added);
            }
            if (result.readAgain) {
                line += " (not the file imported before under this name: read from its start)";
            }
            std::cout << line << "\n";
            if (result.tornLine != 0) {
                std::cout << file << ": line " << result.tornLine
                          << " was cut short (torn by a crash or still being written) and is "
                             "left for the next import\n";
            }
        } catch (const record::RecordError& e) {
            total += committed.added;
            std::cout << cutShortText(file, committed) << "\n";
            // The text just printed refers to "the error below". That error goes to stderr, so
            // stdout has to be flushed first to keep the two in order on a terminal.
            std::cout.flush();
            error(e.what());
            status = exitError;
        } catch (const DbError& e) {
            // The database is gone: what its earlier commits hold stays, and is told.
            total += committed.added;
            std::cout << cutShortText(file, committed) << "\n"
                      << url.shown() << ": added " << countsText(total) << "\n";
            std::cout.flush();
            // Passed on to runDbCommand, which prints the error and returns 2; the totals above
            // are printed here because they are lost once this function is left.
            throw;
        }
    }
    std::cout << url.shown() << ": added " << countsText(total) << "\n";
    return status;
}

// A time for --since and --until: a UTC day ("2026-12-15", from its start), or a time of
// day with its zone, "Z" or an offset ("2026-12-15T09:30:00Z", "2026-12-15T10:30+01:00";
// seconds and their fraction optional).
std::optional<record::SystemTime> whenOf(const std::string& text) {
    if (text.size() == 10) {
        return record::parseUtc(text + "T00:00:00Z");
    }
    // The shortest form with a clock is "2026-12-15T09:30Z": 10 characters of date, a separator, 5
    // of clock and 1 of zone make 17. The check also keeps the indexing of text[10] in range.
    if (text.size() < 17 || (text[10] != 'T' && text[10] != ' ')) {
        return std::nullopt;
    }
    // The search starts at index 16, just past HH:MM, because the hyphens of the date at 4 and 7
    // would otherwise be taken for the sign of an offset.
    std::size_t zone = text.find_first_of("Z+-", 16);
    if (zone == std::string::npos) {
        return std::nullopt;
    }
    // Everything between the separator and the zone: "09:30" is 5 long and gets its seconds added,
    // while "09:30:00.5" stays as it is.
    std::string clock = text.substr(11, zone - 11);
    if (clock.size() == 5) {
        clock += ":00";
    }
    // The clock is read first as if it were UTC, which leaves its validation to parseUtc; the
    // offset is applied afterwards.
    std::optional<record::SystemTime> time =
        record::parseUtc(text.substr(0, 10) + "T" + clock + "Z");
    if (!time) {
        return std::nullopt;
    }
    const std::string offset = text.substr(zone);
    if (offset == "Z") {
        return time;
    }
    // +HH:MM or +HHMM
    std::string digits;
    for (std::size_t i = 1; i < offset.size(); ++i) {
        // A colon is accepted only between hours and minutes, which is index 3 counting the sign,
        // so "+01:00" and "+0100" both leave the digits "0100".
        if (offset[i] == ':' && i == 3) {
            continue;
        }
        if (offset[i] < '0' || offset[i] > '9') {
            return std::nullopt;
        }
        digits += offset[i];
    }
    // Exactly four digits must remain, so the two stoi calls below can neither throw nor overflow.
    if (digits.size() != 4) {
        return std::nullopt;
    }
    const int hours = std::stoi(digits.substr(0, 2));
    const int minutes = std::stoi(digits.substr(2));
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const auto shift = std::chrono::hours(hours) + std::chrono::minutes(minutes);
    // A zone ahead of UTC shows a later clock, so its offset is taken away: 10:30+01:00 is 09:30
    // UTC, and 10:30-01:00 is 11:30 UTC.
    return offset[0] == '+' ? *time - shift : *time + shift;
}

// --cpk: the pooled figures per group and entry of the runs with limits.
void printCpk(Database& db, const DbUrl& url, Group by, const Window& window) {
    const std::vector<CpkRow> rows = cpkRows(db, by, window);
    std::cout << "entries by " << groupName(by) << " in " << url.shown() << ", runs with limits"
              << (window.since ? " started from " + *window.since : std::string())
              << (window.until ? " until " + *window.until : std::string()) << "\n";
    if (rows.empty()) {
        std::cout << "no runs with limits\n";
    } else {
        std::cout << cpkText(by, rows);
    }
}

// "7d", "12h", "2w": the time back from now.
std::optional<std::chrono::seconds> lastSpan(const std::string& text) {
    // At least one digit and the unit, and at most five digits, so n stays at or below 99999 and
    // the sum in the loop cannot overflow.
    if (text.size() < 2 || text.size() > 6) {
        return std::nullopt;
    }
    long long n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + (text[i] - '0');
    }
    // A span of zero, such as "0d", is refused like any other text that cannot be used.
    if (n == 0) {
        return std::nullopt;
    }
    // Hours convert to seconds without loss on return: "2w" is 24 * 7 * 2 = 336 hours. A missing
    // or unknown unit, as in "12", ends in the default.
    switch (text.back()) {
        case 'h':
            return std::chrono::hours(n);
        case 'd':
            return std::chrono::hours(24 * n);
        case 'w':
            return std::chrono::hours(24 * 7 * n);
        default:
            return std::nullopt;
    }
}

constexpr const char* whenForms =
    ": a UTC day (2026-12-15) or a time with its zone (2026-12-15T09:30:00Z, "
    "2026-12-15T10:30+01:00)";

// The window the command gives; an error message when it gives none that can be used.
std::optional<Window> windowOf(const DbCommand& command, std::string& message) {
    // Both ends start out unset, and an end that no option gives stays open. The start from --last
    // is written first, so an explicit --since further down replaces it.
    Window window;
    if (command.last) {
        const auto span = lastSpan(*command.last);
        if (!span) {
            message =
                "--last " + *command.last + ": a number of hours, days or weeks (12h, 7d, 2w)";
            return std::nullopt;
        }
        window.since = record::formatUtc(
            std::chrono::floor<std::chrono::milliseconds>(record::SystemTime::clock::now()) -
            *span);
    }
    // Pairs each option's name with its value, so one loop parses both and the message names the
    // option that was wrong.
    const std::pair<const char*, const std::optional<std::string>*> ends[] = {
        {"--since", &command.since}, {"--until", &command.until}};
    std::optional<record::SystemTime> times[2];
    for (int i = 0; i < 2; ++i) {
        if (*ends[i].second) {
            times[i] = whenOf(**ends[i].second);
            if (!times[i]) {
                message = std::string(ends[i].first) + " " + **ends[i].second + whenForms;
                return std::nullopt;
            }
        }
    }
    if (times[0]) {
        window.since = record::formatUtc(*times[0]);
    }
    if (times[1]) {
        window.until = record::formatUtc(*times[1]);
    }
    // Compares the parsed times, not their text, so different zones are handled: --since
    // 2026-12-15T09:30:00Z with --until 2026-12-15T10:30+01:00 is the same instant twice and is
    // refused.
    if (times[0] && times[1] && *times[1] <= *times[0]) {
        message = "--until " + *command.until + ": not after --since " + *command.since;
        return std::nullopt;
    }
    return window;
}

// "station" or "lot,day": one or two groups; `kind` for the Pareto only.
std::optional<std::vector<Group>> groupsOf(const std::string& text, bool pareto,
                                           std::string& message) {
    std::vector<Group> groups;
    // Without a comma this is npos, and substr(0, npos) then yields the whole text as the first
    // part.
    const std::size_t comma = text.find(',');
    const std::string parts[] = {text.substr(0, comma),
                                 comma == std::string::npos ? "" : text.substr(comma + 1)};
    for (std::size_t i = 0; i < (comma == std::string::npos ? 1u : 2u); ++i) {
        const std::optional<Group> g = groupFromName(parts[i]);
        // The order of the tests matters: g is checked before it is dereferenced, and groups[0] is
        // read only in the second round, when the first has filled it. "lot,lot" fails as a
        // repeat, and "lot,day,week" fails because its second part is "day,week".
        if (!g || (*g == Group::kind && !pareto) ||
            (i == 1 && (parts[1].find(',') != std::string::npos || *g == groups[0]))) {
            message = "--by " + text +
                      ": one or two (lot,day) of station, serial, lot, day, week, board, operator" +
                      (pareto ? ", kind" : "");
            return std::nullopt;
        }
        groups.push_back(*g);
    }
    return groups;
}

// Meant to be appended to a heading, so it brings its own leading comma or space and is empty for
// a window open at both ends.
std::string windowText(const Window& window) {
    return (window.since ? ", tests from " + *window.since : std::string()) +
           (window.until ? " until " + *window.until : std::string());
}

std::string groupsText(const std::vector<Group>& groups) {
    std::string out;
    for (const Group g : groups) {
        out += (out.empty() ? "" : ", ") + std::string(groupName(g));
    }
    return out;
}

// Writes `text` to the file at `path`, named as it is in messages; false with the
// message printed.
bool writeFile(const std::string& path, const std::string& text) {
    std::string message;
    const std::unique_ptr<common::OutputFile> out = common::openOutputFile(path, path, message);
    // Each step runs only if the one before it succeeded, so the message comes from the first that
    // failed. Closing counts too: the file is reported as written only once close has returned
    // true.
    if (!out || !out->write(text, message) || !out->close(message)) {
        error(message);
        return false;
    }
    return true;
}

// Checks the options against each other before opening the database, so a wrong combination fails
// without a connection. After that it fills the figures, prints them, and writes the files asked
// for.
int printFigures(const DbUrl& url, const DbCommand& command, const FleetPageMaker& page) {
    std::string message;
    const std::optional<Window> window = windowOf(command, message);
    if (!window) {
        error(message);
        return exitError;
    }
    if (command.history && command.history->empty()) {
        error("--history \"\": an empty serial number");
        return exitError;
    }
    if (command.history && !command.by.empty()) {
        error("--by goes with --yield and --pareto; --history lists one unit's tests");
        return exitError;
    }
    // Stays empty for --history, which has no groups; code that dereferences it must rule out
    // history first.
    std::optional<std::vector<Group>> groups;
    if (!command.history) {
        const std::string by = !command.by.empty() ? command.by
                               : command.pareto    ? "kind"
                                                   : "station";
        groups = groupsOf(by, command.pareto, message);
        if (!groups) {
            error(message);
            return exitError;
        }
    }
    // The history test comes before groups->size() because groups is unset in that mode. The
    // figures are printed for one group only, so two --by groups are refused.
    if (command.cpk && (command.pareto || command.history || groups->size() != 1)) {
        error(
            "--cpk goes with --yield and one --by group: the entries' figures per station, "
            "serial, lot, day, week, board or operator");
        return exitError;
    }
    // The page maker may be empty, and calling it further down would then fail, so --html is
    // turned away here before any query runs.
    if (!command.html.empty() && !page) {
        error("--html: this build has no fleet page");
        return exitError;
    }
    std::unique_ptr<Database> db = openDatabase(url, false);
    FleetFigures figures;
    std::string text;
    std::string csv;
    if (command.history) {
        figures.serial = command.history;
        figures.history = history(*db, *command.history, *window);
        figures.heading =
            "tests of serial " + *command.history + " in " + url.shown() + windowText(*window);
        // An empty result gets a plain sentence on the screen, while the CSV is still built from
        // the same empty list.
        text = figures.history.empty() ? "no tests\n" : historyText(figures.history);
        csv = historyCsv(figures.history);
    } else if (command.pareto) {
        figures.pareto = paretoTable(*db, *groups, *window);
        figures.heading =
            "failures by " + groupsText(*groups) + " in " + url.shown() + windowText(*window);
        text = figures.pareto->rows.empty() ? "no failures\n" : paretoText(*figures.pareto);
        csv = paretoCsv(*figures.pareto);
    } else {
        figures.yield = yieldTable(*db, *groups, *window);
        const YieldTable& y = *figures.yield;
        figures.heading =
            "yield by " + groupsText(*groups) + " in " + url.shown() + windowText(*window);
        text = y.rows.empty() ? "no tests\n" : yieldText(y);
        // These notes go into the printed text only; the CSV is built from the table alone and
        // holds no such sentences.
        if (y.noSerialUnits > 0) {
            text += std::to_string(y.noSerialUnits) +
                    (y.noSerialUnits == 1 ? " unit has" : " units have") +
                    " no serial number: each such test is a unit of its own\n";
        }
        if (y.openTests > 0) {
            text += std::to_string(y.openTests) + (y.openTests == 1 ? " test is" : " tests are") +
                    " of runs still open, in no figure until they end\n";
        }
        csv = yieldCsv(y);
    }
    // The page also gets the yield per day for the same window, whether the main table is a yield
    // or a Pareto; for a single unit's history it is left unset.
    if (!command.html.empty() && !command.history) {
        figures.daily = yieldTable(*db, {Group::day}, *window);
    }
    // The figures are printed before any file is written, so a failed --csv or --html still leaves
    // them on the screen; the flush puts them ahead of the error on stderr.
    std::cout << figures.heading << "\n" << text;
    std::cout.flush();
    if (!command.csv.empty() && !writeFile(command.csv, csv)) {
        return exitError;
    }
    if (!command.html.empty() && !writeFile(command.html, page(figures))) {
        return exitError;
    }
    // Reached only with --yield and exactly one group, as checked above, so front() is that group.
    // A failed file write returns earlier and skips this table.
    if (command.cpk) {
        printCpk(*db, url, groups->front(), *window);
    }
    return exitDone;
}

}  // namespace

int runDbCommand(const DbCommand& command, const FleetPageMaker& page) {
    // The three modes that only report; history counts as given even with an empty serial, which
    // printFigures then refuses with its own message.
    const bool figures = command.yield || command.pareto || command.history;
    const int modes = (command.files.empty() ? 0 : 1) + (command.watchDir.empty() ? 0 : 1) +
                      (command.yield ? 1 : 0) + (command.pareto ? 1 : 0) +
                      (command.history ? 1 : 0);
    if (modes != 1) {
        error(
            "--db URL takes record files to import, or --watch DIR, or --yield, --pareto or "
            "--history SERIAL: one of them");
        return exitError;
    }
    // The finite test is needed on its own: NaN compares false with everything and would pass the
    // minimum, and neither NaN nor infinity can be rounded to milliseconds below.
    if (!std::isfinite(command.pollSeconds) || command.pollSeconds < shortestPollS) {
        error("--poll: at least 0.05 seconds");
        return exitError;
    }
    try {
        const DbUrl url = parseDbUrl(command.url);
        // Only an SQLite URL is compared with the other files by its path. The checks run before
        // any mode starts, so a clash is refused with both files untouched.
        if (url.kind == DbUrl::Kind::sqlite) {
            for (const std::string& file : command.files) {
                if (common::sameFile(url.path, file)) {
                    error(url.shown() + " is the record file " + file +
                          ", which the database would overwrite; nothing is written");
                    return exitError;
                }
            }
            // The figures' outputs never overwrite the database they are read from.
            for (const auto& [name, output] :
                 {std::pair{"--csv", &command.csv}, std::pair{"--html", &command.html}}) {
                // An option that was not given is an empty string and is skipped; otherwise it is
                // compared as a file, not by spelling.
                if (!output->empty() && common::sameFile(url.path, *output)) {
                    error(std::string(name) + " " + *output + " is the database " + url.shown() +
                          ", which it would overwrite; nothing is written");
                    return exitError;
                }
            }
        }
        if (figures) {
            return printFigures(url, command, page);
        }
        if (!command.watchDir.empty()) {
            // Seconds become whole milliseconds by rounding to the nearest: 0.0506 gives 50.6 and
            // so 51 ms.
            return watchRecords(url, command.watchDir,
                                std::chrono::milliseconds(static_cast<long long>(
                                    std::llround(command.pollSeconds * 1000))),
                                std::cerr);
        }
        // The mode count has left record files as the only possibility here, so the list holds at
        // least one.
        return importFiles(url, command.files);
    } catch (const DbError& e) {
        error(e.what());
        return exitError;
    }
}

}  // namespace fifo::results_db
