/*
 * Turns argv into a checked Options or the exit status to end with. CLI11 writes the values into
 * one Parsed through the references that the add functions bind; pathError then refuses empty
 * paths and outputs that would overwrite a record, and combinationError holds the options against
 * a table of rules. That order matters, since the second check takes a non-empty path as an option
 * given. Only then are the values moved into Options, with a database command in it when --db gave
 * a URL.
 */
#include "report/options.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <utility>

#include "common/same_file.h"
#include "record/record_file.h"
#include "record/version.h"
#include "report/record_files.h"

namespace fifo::report {

namespace {

constexpr const char* programName = "fifo-depth-report";

// What the command line gave, before it is found usable: the database's options are
// parsed into a command whether or not --db is given.
struct Parsed {
    // These fields are bound by reference to the CLI11 options, so a Parsed has to stay in place
    // until app.parse has returned.
    Options options;
    results_db::DbCommand db;
    std::string since;  // --since as given; empty: all passes
    // The fleet's figures' options as given (--until, --last, --history).
    std::string until;
    std::string last;
    std::string history;
};

// Each option writes into the string it is bound to and leaves it empty when absent; pathError
// refuses one given empty, so from then on empty means not asked for.
void addReportOptions(CLI::App& app, Options& options) {
    app.add_option("--junit", options.junit, "Also write the runs as JUnit XML to OUT")
        ->type_name("OUT");
    app.add_option("--csv", options.csv,
                   "Also write one CSV row per pass (RFC 4180) to FILE; with --db and --yield, "
                   "--pareto or --history, their table")
        ->type_name("FILE");
    app.add_option("--html", options.html,
                   "Also write a self-contained HTML page with charts to FILE; with --db and "
                   "--yield, --pareto or --history, the fleet page")
        ->type_name("FILE");
    app.add_option("--entries-csv", options.entriesCsv,
                   "Also write the figures of each run's boards' channel entries (count, "
                   "mean, SD, min, max, out of limits, marginal, limits, Cpk) as CSV to FILE")
        ->type_name("FILE");
}

// --since is kept as text in Parsed instead of going into the command; parseOptions copies it over
// when it is not empty.
void addDbOptions(CLI::App& app, results_db::DbCommand& db, std::string& since) {
    app.add_option("--db", db.url,
                   "Import the record files into the results database at URL (sqlite:PATH, "
                   "or postgresql://... as libpq takes it), or with --watch or --yield")
        ->type_name("URL");
    app.add_option("--watch", db.watchDir,
                   "With --db: keep importing the records (*.jsonl) in DIR as they grow, "
                   "until SIGTERM or SIGINT")
        ->type_name("DIR");
    // Nothing here sets the default that the help names: without --poll, pollSeconds keeps the
    // value DbCommand starts with.
    app.add_option("--poll", db.pollSeconds,
                   "With --watch: look at DIR at least this often (default 2)")
        ->type_name("SECONDS");
    app.add_flag("--yield", db.yield,
                 "With --db: print the yield per group (units, tests, first-pass and final "
                 "yield, retested units, the passes' failed share)");
    app.add_option("--by", db.by,
                   "With --yield or --pareto: group by station (the yield's default), serial, "
                   "lot, day, week, board, operator or, for --pareto, kind (its default); two "
                   "at once as lot,day")
        ->type_name("GROUP");
    app.add_option("--since", since,
                   "With --yield, --pareto or --history: only the tests that started from DATE "
                   "on (a UTC day 2026-12-15, or 2026-12-15T09:30:00Z, or with an offset "
                   "2026-12-15T10:30+01:00)")
        ->type_name("DATE");
    app.add_flag("--cpk", db.cpk,
                 "With --yield: per group and channel entry the pooled figures (count, mean, "
                 "SD, min, max, out of limits, marginal) and Cpk against the limits in force");
}

// The fleet's figures from the database besides --yield: their window's other ends, the
// Pareto and one unit's history. --csv and --html write their figures too.
void addFleetOptions(CLI::App& app, Parsed& parsed) {
    app.add_option("--until", parsed.until,
                   "With --yield, --pareto or --history: only the tests that started before "
                   "DATE (as --since)")
        ->type_name("DATE");
    app.add_option("--last", parsed.last,
                   "With --yield, --pareto or --history: only the tests of the last SPAN (12h, "
                   "7d, 2w)")
        ->type_name("SPAN");
    app.add_flag("--pareto", parsed.db.pareto,
                 "With --db: the failed passes counted by kind (or --by), most first, with "
                 "the cumulative share");
    app.add_option("--history", parsed.history,
                   "With --db: every test of the unit with serial number SERIAL, oldest first")
        ->type_name("SERIAL");
}

// A usage error: its reason, and whether the help follows it.
struct Usage {
    std::string reason;
    bool withHelp = false;
};

// A path option given empty, or an output that is one of the record files read or any
// other run record: a shell glob ("--html *.jsonl") puts a record where the output goes.
// An earlier page, CSV or JUnit file at the output's path is overwritten.
std::optional<Usage> pathError(const CLI::App& app, const Parsed& parsed) {
    const Options& options = parsed.options;
    using Named = std::pair<const char*, const std::string*>;
    // The names double as keys for app.count, so they must match those registered in
    // addReportOptions; CLI11 throws for an option it does not know.
    const Named outputs[] = {{"--junit", &options.junit},
                             {"--csv", &options.csv},
                             {"--html", &options.html},
                             {"--entries-csv", &options.entriesCsv}};
    for (const auto& [name, value] : outputs) {
        // An absent option and one given as "" both leave the string empty; only the count tells
        // them apart.
        if (app.count(name) > 0 && value->empty()) {
            return Usage{std::string(name) + " \"\": an empty path"};
        }
    }
    if (app.count("--watch") > 0 && parsed.db.watchDir.empty()) {
        return Usage{"--watch \"\": an empty path"};
    }
    if (app.count("--db") > 0 && parsed.db.url.empty()) {
        return Usage{"--db \"\": an empty URL"};
    }
    for (const std::string& file : options.files) {
        if (file.empty()) {
            return Usage{"\"\": an empty FILE"};
        }
    }
    for (const auto& [name, value] : outputs) {
        for (const std::string& file : options.files) {
            if (!value->empty() && common::sameFile(*value, file)) {
                return Usage{std::string(name) + " " + *value + " is the record file " + file +
                             ", which it would overwrite; nothing is written"};
            }
        }
        // Catches an output that is not among the files read. A shell may turn "--html *.jsonl"
        // into "--html a.jsonl b.jsonl": a.jsonl becomes the output and b.jsonl the only FILE, so
        // sameFile finds no match, and a.jsonl is recognised by its content instead.
        if (!value->empty() && record::isRecordFile(*value)) {
            return Usage{std::string(name) + " " + *value +
                         " is a run record (its first line is a run_start line), which it "
                         "would overwrite; it is left as it is and nothing is written"};
        }
    }
    return std::nullopt;
}

// Which options the command line holds, once no path in it is empty.
struct Given {
    bool db = false;
    bool files = false;
    bool outputs = false;  // --junit, --csv or --html
    bool watch = false;
    bool poll = false;
    bool yield = false;
    bool by = false;
    bool since = false;
    // Kept out of outputs because it has a rule of its own: with --db it is refused even beside
    // --yield, where --csv and --html are allowed.
    bool entriesCsv = false;
    bool cpk = false;
    // The fleet's figures: --yield, --pareto or --history, and their window.
    bool figures = false;
    bool until = false;
    bool last = false;
    bool junit = false;
};

// The options that go only with others, checked in this order: the database's need
// --db, the report's outputs are not for it, and --yield's and --watch's own options
// need them.
struct CombinationRule {
    // Returns true when the rule is broken. A captureless lambda converts to this plain function
    // pointer, which lets the whole table be constexpr.
    bool (*broken)(const Given& given);
    const char* reason;
    bool withHelp;
};

// The first broken rule is the one reported, so the order decides the message. --cpk alone breaks
// both "FILE is required" and the rule that it needs --db, and gets the former; with a FILE it
// gets the latter. The rule on --last beside --since need not test g.db, as an earlier one has
// refused --last without it. For the outputs, --db --csv is refused, --db --yield --csv passes,
// and --db --yield --junit is refused.
constexpr CombinationRule combinationRules[] = {
    {[](const Given& g) { return !g.db && (g.watch || g.poll || g.yield || g.by || g.since); },
     "--watch, --poll, --yield, --by and --since need --db URL", false},
    {[](const Given& g) { return !g.db && (g.figures || g.until || g.last); },
     "--pareto, --history, --until and --last need --db URL", false},
    {[](const Given& g) { return !g.db && !g.files; }, "FILE is required", true},
    {[](const Given& g) { return g.db && g.outputs && (!g.figures || g.junit); },
     "--junit is for the report, --csv and --html for the report or for --yield, --pareto "
     "and --history; --db imports or reads the database",
     false},
    {[](const Given& g) { return g.db && (g.by || g.since || g.until || g.last) && !g.figures; },
     "--by, --since, --until and --last go with --yield, --pareto or --history", false},
    {[](const Given& g) { return g.last && (g.since || g.until); },
     "--last goes without --since and --until", false},
    {[](const Given& g) { return g.db && g.poll && !g.watch; }, "--poll goes with --watch", false},
    // The entries' figures: the CSV for the report, --cpk for the database's --yield.
    {[](const Given& g) { return !g.db && g.cpk; }, "--cpk needs --db URL and --yield", false},
    {[](const Given& g) { return g.db && g.entriesCsv; },
     "--entries-csv is for the report; with --db, --yield --cpk gives the figures", false},
    {[](const Given& g) { return g.db && g.cpk && !g.yield; }, "--cpk goes with --yield", false},
};

// Reduces the parsed values to flags and returns the first rule they break. Paths and the URL,
// which pathError has checked, count as given when non-empty. The options with a value that it has
// not checked go by their count: --poll's number cannot show whether it was given, and an empty
// --by, --since, --until, --last or --history still counts as given.
std::optional<Usage> combinationError(const CLI::App& app, const Parsed& parsed) {
    const Options& options = parsed.options;
    Given given;
    given.db = !parsed.db.url.empty();
    given.files = !options.files.empty();
    given.outputs = !options.junit.empty() || !options.csv.empty() || !options.html.empty();
    given.watch = !parsed.db.watchDir.empty();
    given.poll = app.count("--poll") > 0;
    given.yield = parsed.db.yield;
    given.by = app.count("--by") > 0;
    given.since = app.count("--since") > 0;
    given.entriesCsv = !options.entriesCsv.empty();
    given.cpk = parsed.db.cpk;
    given.figures = parsed.db.yield || parsed.db.pareto || app.count("--history") > 0;
    given.until = app.count("--until") > 0;
    given.last = app.count("--last") > 0;
    given.junit = !options.junit.empty();
    for (const CombinationRule& rule : combinationRules) {
        if (rule.broken(given)) {
            return Usage{rule.reason, rule.withHelp};
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<Options, int> parseOptions(int argc, char** argv) {
    Parsed parsed;
    CLI::App app{"Reports on FIFO depth test run records.", programName};
    app.set_version_flag("--version", std::string(programVersion));
    addReportOptions(app, parsed.options);
    addDbOptions(app, parsed.db, parsed.since);
    addFleetOptions(app, parsed);
    // Being a vector, the positional collects the record files in the order given. It is not
    // marked as required, because --db can do without it; the rule table asks for it otherwise.
    app.add_option("FILE", parsed.options.files, "Record files");
    app.footer(
        "Exit status: 0 every run ended cleanly (or is still being written) and no pass "
        "failed; 1 a pass failed, or a run ended abruptly or by an error; 2 a file cannot be "
        "read, is no record or contradicts itself, an output cannot be written, or a usage "
        "error (an empty path, an output that is a record read). With "
        "--db: 0 done, 2 an error (a record, the database, the URL).");
    // CLI11 reports --help and --version by throwing too, so they leave through the same handler
    // as a malformed command line.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);  // prints help or the version, or the message
        // Zero comes from help and the version; CLI11's own error codes are all turned into 2, the
        // one status documented for a usage error.
        return status == 0 ? exitAllGood : exitUnusable;
    }
    std::optional<Usage> usage = pathError(app, parsed);
    if (!usage) {
        usage = combinationError(app, parsed);
    }
    if (usage) {
        std::cerr << programName << ": " << usage->reason << "\n";
        if (usage->withHelp) {
            std::cerr << app.help();
        }
        return exitUnusable;
    }
    // From here parsed.options is moved from, and in the branch below parsed.db is too, so the
    // rest reads options and options.db. The strings since, until, last and history are still
    // intact in parsed.
    Options options = std::move(parsed.options);
    if (!parsed.db.url.empty()) {
        options.db = std::move(parsed.db);
        options.db->files = options.files;
        // An empty text sets nothing: --since "" counts as given in the rules but leaves the
        // command as it is without --since.
        if (!parsed.since.empty()) {
            options.db->since = parsed.since;
        }
        if (!parsed.until.empty()) {
            options.db->until = parsed.until;
        }
        if (!parsed.last.empty()) {
            options.db->last = parsed.last;
        }
        // Tested by count, unlike the three above: --history "" is handed on as a request for the
        // unit whose serial number is empty.
        if (app.count("--history") > 0) {
            options.db->history = parsed.history;
        }
        options.db->csv = options.csv;
        options.db->html = options.html;
    }
    return options;
}

}  // namespace fifo::report
