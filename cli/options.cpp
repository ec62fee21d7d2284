/*
 * Turns the command line into Options, or into an exit status when the program should end at once.
 * The add...Options functions bind each option to a field and attach validators, which CLI11 runs
 * while parsing and whose returned text becomes the error message. parseOptions() then applies the
 * rules that span several options and parses the duration, board and serial texts a second time
 * for their values, relying on the validators having accepted them. paneSelection() later derives
 * the panes to print from the finished Options.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "cli/argument_text.h"
#include "common/same_file.h"
#include "record/record_file.h"
#include "record/version.h"
#include "run/record_entry.h"
#include "run/run_description.h"

namespace fifo::cli {

namespace {

// Names the program in the help and starts the messages written here, so that both agree.
constexpr const char* programName = "fifo-depth-cli";

// The longest --interval accepted; keeps the clock arithmetic far from overflow.
constexpr std::int64_t maxIntervalMs = 24LL * 60 * 60 * 1000;
// The most --threads: one per board of the longest device list.
constexpr std::uint64_t maxThreads = 1024;
// The longest --duration accepted: a year.
constexpr std::int64_t maxDurationHours = 366 * 24;

// Built from the run core's constant, so the help text follows when the default interval changes.
const std::string defaultIntervalText = std::to_string(run::defaultInterval.count());

// Shown at the end of the help. The numbers are plain text, not tied to the exit status constants,
// so a change of a status has to be made here as well.
constexpr const char* statusFooter =
    "Exit status:\n"
    "  0    every pass was good (also after --list and --version)\n"
    "  1    a pass failed\n"
    "  2    a usage error; a driver library that cannot be loaded or that reports no board\n"
    "       to test; a run that cannot start; a record or JUnit file that cannot be written;\n"
    "       a standard output that cannot be written\n"
    "  129  SIGHUP (the terminal or console closed) ended the run\n"
    "  130  Ctrl+C (SIGINT) ended a run of --passes N or --duration before its end\n"
    "  143  SIGTERM (Windows: Ctrl+Break) ended a run of --passes N or --duration before its "
    "end\n"
    "  70   the driver library ended the program (exit or quick_exit) during the run; the\n"
    "       JUnit file and the record's run_end (reason library_exit) say so\n"
    "A run of --passes 0 ends normally on Ctrl+C or SIGTERM: 0 or 1 by its failures.\n"
    "The first Ctrl+C ends the run after the pass in progress; a second ends that pass at once.";

// Accepts a whole decimal number from `min` to `max`. CLI11's own checks let "-3"
// wrap around in an unsigned option and call "abc" out of range.
CLI::Validator wholeNumber(std::int64_t min, std::int64_t max) {
    // Built once and captured by value, because the validator is called long after this function
    // has returned.
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* first = text.data();
            const char* last = first + text.size();
            const auto [end, error] = std::from_chars(first, last, value);
            // Tested before the range, so that "12abc", where parsing stops at the "a", is called
            // no whole number. A value too large for 64 bits still has its digits consumed up to
            // `last`, so it passes this test and is reported as outside the range below.
            if (text.empty() || error == std::errc::invalid_argument || end != last) {
                return "'" + text + "' is not a whole number";
            }
            if (error == std::errc::result_out_of_range || value < min || value > max) {
                return text + " is outside " + range;
            }
            // An empty text tells CLI11 that the value is accepted.
            return {};
        },
        "");
}

// "90s", "15m", "8h": a whole number of seconds, minutes or hours, at least 1.
std::optional<std::chrono::seconds> parseDuration(const std::string& text) {
    // For "15m" the number is 15 and `end` points at the "m", the last character, so the result is
    // 900 s. "15" has no unit and "1h30m" has text after its first unit; both are refused, as
    // exactly one character must follow the number.
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Bounded before any unit is applied, so that no multiplication can overflow.
    if (text.empty() || error != std::errc{} || end + 1 != last || value < 1 ||
        value > maxDurationHours * 3600) {
        return std::nullopt;
    }
    std::chrono::seconds duration;
    // `end` can be read here: the check above made sure that it is the last character of the text.
    switch (*end) {
        case 'h':
            duration = std::chrono::hours(value);
            break;
        case 'm':
            duration = std::chrono::minutes(value);
            break;
        case 's':
            duration = std::chrono::seconds(value);
            break;
        default:
            return std::nullopt;
    }
    // The earlier bound counts the bare number as seconds, so larger units need this second one:
    // "8785h" passes the first check but exceeds the 8784 hours allowed, while "8784h" is
    // accepted.
    if (duration > std::chrono::hours(maxDurationHours)) {
        return std::nullopt;
    }
    return duration;
}

// Checks the text and throws the parsed value away; parseOptions() calls parseDuration() again for
// the value, so both accept exactly the same texts.
CLI::Validator durationText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (!parseDuration(text)) {
                return "'" + text + "' is not a duration such as 90s, 15m or 8h (at most " +
                       std::to_string(maxDurationHours) + "h)";
            }
            return {};
        },
        "");
}

// A --boards LIST as parseBoardList takes it.
CLI::Validator boardListText() {
    // The list itself is discarded here, and the parser's own error text becomes the message on
    // the command line.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::string error;
            return parseBoardList(text, error) ? std::string() : error;
        },
        "");
}

// A text for the run's header or a serial number list: converted to UTF-8, kept so, and
// checked.
CLI::Validator detailText(std::size_t maxBytes) {
    // Rewrites the text as well as checking it, so it has to be attached with transform(): check()
    // would leave the stored value unconverted. The conversion comes first so that the size limit
    // applies to the UTF-8 bytes.
    return CLI::Validator(
        [maxBytes](std::string& text) -> std::string {
            text = argumentUtf8(text);
            return run::detailTextProblem(text, maxBytes);
        },
        "");
}

// Converts before parsing, so that the stored serialText is UTF-8 too and the second parse in
// parseOptions() sees the same text as this one. Like detailText(), it needs transform().
CLI::Validator serialListText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            text = argumentUtf8(text);
            std::string error;
            return parseSerialList(text, error) ? std::string() : error;
        },
        "");
}

// What the operator says about the run, for its record's header and boards.
void addDetailOptions(CLI::App& app, Options& o) {
    const std::string limit = " (UTF-8, at most " + std::to_string(run::maxDetailBytes) + " bytes)";
    app.add_option("--operator", o.header.operatorName, "Who runs the test" + limit)
        ->type_name("TEXT")
        ->transform(detailText(run::maxDetailBytes));
    app.add_option("--station", o.header.station,
                   "The bench or rack the test runs on (default: the host name)" + limit)
        ->type_name("TEXT")
        ->transform(detailText(run::maxDetailBytes));
    app.add_option("--lot", o.header.lot, "The lot or batch of the boards" + limit)
        ->type_name("TEXT")
        ->transform(detailText(run::maxDetailBytes));
    // A note has a size limit of its own, so it cannot share the `limit` text of the other
    // options.
    app.add_option(
           "--note", o.header.note,
           "A note on the run (UTF-8, at most " + std::to_string(run::maxNoteBytes) + " bytes)")
        ->type_name("TEXT")
        ->transform(detailText(run::maxNoteBytes));
    app.add_option("--serial", o.serialText,
                   "The board's serial number, or in a rack run each board's: "
                   "INDEX=SN[,INDEX=SN...]" +
                       limit)
        ->type_name("SN")
        ->transform(serialListText());
}

// CLI11 keeps references to the bound variables and writes to them during the parse, so `o` and
// `duration` must outlive it. The duration goes to a separate string because Options holds it
// already converted to seconds.
void addRunOptions(CLI::App& app, Options& o, std::string& duration) {
    app.add_flag("--list", o.list, "Start-up only: list the boards, then exit");
    // -1 is let through on purpose: a run on an index without a device is allowed, as it is in the
    // window.
    app.add_option("--board", o.board, "Board index to test (default: 0)")
        ->type_name("N")
        ->check(wholeNumber(-1, std::numeric_limits<int>::max()));
    app.add_option("--boards", o.boardsText,
                   "Rack run: the boards to test, each identified on its own: 'all' or "
                   "indexes and ranges such as 0,2-5")
        ->type_name("LIST")
        ->check(boardListText());
    app.add_option("--range", o.range, "Input range code 0-7 (default: 1)")
        ->type_name("CODE")
        ->check(wholeNumber(0, 7));
    app.add_flag("--differential", o.differential, "Differential inputs");
    app.add_flag("--no-sleep", o.noSleep, "No 30 us wait after each conversion start");
    // The upper end is the largest value wholeNumber() can parse, so in practice it refuses just
    // negative numbers and overflow.
    app.add_option("--passes", o.passes,
                   "Passes to run, 0 = until stopped (default: 1, or none with --duration)")
        ->type_name("N")
        ->check(wholeNumber(0, std::numeric_limits<std::int64_t>::max()));
    app.add_option("--duration", duration,
                   "Run for D (90s, 15m, 8h); with --passes, the first limit reached ends the run")
        ->type_name("D")
        ->check(durationText());
    // Parsing accepts this option without --boards; parseOptions() refuses that combination
    // afterwards, when both are known.
    app.add_option("--threads", o.threads,
                   "Rack run: threads that share the boards out, each taking turns among its "
                   "own; for a driver library whose calls block (default: 1)")
        ->type_name("N")
        ->check(wholeNumber(1, static_cast<std::int64_t>(maxThreads)));
    app.add_option("--interval", o.intervalMs,
                   "Milliseconds between pass starts, 0 = back to back (default: " +
                       defaultIntervalText + ")")
        ->type_name("MS")
        ->check(wholeNumber(0, maxIntervalMs));
}

void addOutputOptions(CLI::App& app, Options& o) {
    // The delimiter splits "results,trace" into two entries before the check, so each name is
    // compared on its own and one unknown name fails the whole option.
    app.add_option("--show", o.show,
                   "Comma list of panes to print: results, trace, readings (default: results)")
        ->type_name("PANES")
        ->delimiter(',')
        ->check(CLI::IsMember({"results", "trace", "readings"}));
    // Neither this path nor the JUnit one is checked while parsing; checkOutputPaths() looks at
    // both together afterwards.
    app.add_option("--record", o.record, "Append this run's record to FILE (JSON Lines)")
        ->type_name("FILE");
    app.add_option("--junit", o.junit, "Write JUnit XML to FILE when the run ends")
        ->type_name("FILE");
    app.add_flag("--stop-on-failure", o.stopOnFailure, "End the run after the first failed pass");
    // Starts at 1, since a limit of 0 failures would have a board leave before it had failed at
    // all.
    app.add_option("--max-failures", o.maxFailures,
                   "A board leaves the run once N of its passes have failed; the run ends "
                   "when no board is left")
        ->type_name("N")
        ->check(wholeNumber(1, std::numeric_limits<std::int64_t>::max()));
}

// The files the run writes, each of its own: two options naming one file would each
// overwrite the other's output. An empty path names no file at all. The JUnit file is
// overwritten, so it must not be a run record; an earlier JUnit file is overwritten.
bool checkOutputPaths(const CLI::App& app, const Options& options) {
    // The option name serves both to ask CLI11 whether it was given and to word the messages. An
    // output added to this table gets the empty path check and the comparison with the others.
    const std::pair<const char*, const std::string*> outputs[] = {{"--record", &options.record},
                                                                  {"--junit", &options.junit}};
    for (const auto& [name, path] : outputs) {
        // An empty string is also what an option that was not given leaves, so the count decides
        // whether it is a fault.
        if (app.count(name) > 0 && path->empty()) {
            std::cerr << programName << ": " << name
                      << ": the path is empty; name the file to write\n";
            return false;
        }
    }
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        // Starting at i + 1 compares each pair once and no output with itself.
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& first = *outputs[i].second;
            const std::string& second = *outputs[j].second;
            // Outputs that were not given have empty paths and are left out of the comparison.
            if (!first.empty() && !second.empty() && common::sameFile(first, second)) {
                std::cerr << programName << ": " << outputs[i].first << " " << first << " and "
                          << outputs[j].first << " " << second
                          << " name one file: each output needs a file of its own\n";
                return false;
            }
        }
    }
    // Comes after the comparison, so a --junit that names the --record file is reported as one
    // file named twice. The record option needs no such check, because it appends.
    if (!options.junit.empty() && record::isRecordFile(options.junit)) {
        std::cerr << programName << ": --junit " << options.junit
                  << " is a run record (its first line is a run_start line), which the JUnit "
                     "XML would overwrite; it is left as it is and the run does not start\n";
        return false;
    }
    return true;
}

}  // namespace

// The steps depend on their order: defaults are set before the parse, which overwrites just what
// was given; the output paths are checked next; and --threads is judged after the board list has
// been parsed. Returns Options for a run, or the exit status after help, version or an error,
// whose message has been printed by then.
std::variant<Options, int> parseOptions(int argc, char** argv) {
    Options options;
    options.intervalMs = static_cast<std::uint64_t>(run::defaultInterval.count());
    std::string duration;
    CLI::App app{"Runs the FIFO depth test on a board without a window.", programName};
    app.set_version_flag("--version", std::string(programVersion));
    app.footer(statusFooter);
    addRunOptions(app, options, duration);
    addOutputOptions(app, options);
    addDetailOptions(app, options);
    try {
        // CLI11 throws for --help and --version as well as for faults, so the handler below serves
        // both.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);  // prints help or the version, or the message
        // CLI11 has its own codes for the different faults; they are reduced to the one status the
        // footer lists for a usage error.
        return status == 0 ? exitAllGood : exitSetup;
    }
    if (!checkOutputPaths(app, options)) {
        return exitSetup;
    }
    // Taken from the count, because the value alone cannot tell "--board 0" from the default 0.
    options.boardGiven = app.count("--board") > 0;
    if (app.count("--boards") > 0) {
        if (options.boardGiven) {
            std::cerr << programName
                      << ": --board and --boards cannot be used together: --board tests one "
                         "board with board 0's ADC count, --boards identifies every board "
                         "it tests\n";
            return exitSetup;
        }
        std::string error;
        // `error` is not looked at: boardListText() has already accepted this text, so the parse
        // succeeds.
        options.boards = parseBoardList(options.boardsText, error);
    }
    // Looks at options.boards, so it must stay below the block that fills it.
    if (app.count("--threads") > 0 && !options.boards) {
        std::cerr << programName
                  << ": --threads is for rack runs: it shares the boards of --boards out to "
                     "threads\n";
        return exitSetup;
    }
    if (app.count("--serial") > 0) {
        std::string error;
        // Checked by serialListText() during the parse, so here too the error text can be ignored.
        options.serials = parseSerialList(options.serialText, error);
    }
    options.passesGiven = app.count("--passes") > 0;
    // durationText() refuses an empty text, so an empty string here means that --duration was not
    // given.
    if (!duration.empty()) {
        options.duration = parseDuration(duration);
        // With "--duration 8h" alone the default of one pass would end the run far too early. With
        // "--passes 5 --duration 8h" the 5 is kept, and whichever limit is reached first counts.
        if (app.count("--passes") == 0) {
            options.passes = 0;  // the duration alone ends the run
        }
    }
    return options;
}

// Each pane is set from the --show list, replacing the defaults of PaneSelection, so a pane that
// is not listed is off, the results pane included.
PaneSelection paneSelection(const Options& options) {
    PaneSelection panes;
    const auto has = [&](const char* pane) {
        return std::find(options.show.begin(), options.show.end(), pane) != options.show.end();
    };
    panes.results = has("results");
    panes.trace = has("trace");
    panes.readings = has("readings");
    // Must follow the three lines above, since count() reads them. "results" alone counts 1 and
    // prints no device entries; "results,trace" counts 2 and prints them; --list prints them
    // whatever panes are shown.
    panes.devices = options.list || panes.count() > 1;
    return panes;
}

}  // namespace fifo::cli
