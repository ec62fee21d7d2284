// fifo-depth-report's command line in-process: every usage error with its message (the
// empty paths, an output that is a record read, the options that go only with others,
// in the order they are checked), and what an accepted command line asks for: the report
// of its files, or the database's command. The built program: report_cli_test,
// db_cli_test.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "report/options.h"
#include "report/record_files.h"

namespace fifo::report {
namespace {

// Runs parseOptions inside the test process and checks both what it returns and what it prints.
// Each case's arguments go through parse(), which builds an argv, captures the two output streams
// and hands back an Outcome. A command line that is to end the program yields an int, its exit
// status; an accepted one yields Options. UsageCase rows compare the status and the whole message,
// AcceptedCase rows the fields of Options and of the database command inside it. Plain tests cover
// the help, the version and the options that AcceptedCase has no field for.
struct Outcome {
    std::variant<Options, int> parsed;
    std::string out;
    std::string err;
};

// parseOptions on `args`, with what it printed.
Outcome parse(std::vector<std::string> args) {
    // The program name takes argv[0], as in main. It goes in before any pointer is taken: an
    // insert moves the strings, and the pointers into args below must stay valid until
    // parseOptions is done.
    args.insert(args.begin(), "fifo-depth-report");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // argv ends with a null pointer, as it does in main, but argc does not count it and is
    // therefore taken from args: {"--yield"} gives argc 2 and three pointers.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto parsed = parseOptions(static_cast<int>(args.size()), argv.data());
    // Fetching the text also ends the capture, and googletest allows one capture per stream at a
    // time, so both are fetched before the next parse().
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {std::move(parsed), std::move(out), std::move(err)};
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // the whole of standard error after "fifo-depth-report: "
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, IsAUsageErrorWithItsMessage) {
    const UsageCase& c = GetParam();
    const Outcome o = parse(c.args);
    // ASSERT, not EXPECT: std::get<int> below throws when the variant holds Options, so an
    // accepted command line has to end the test here.
    ASSERT_TRUE(std::holds_alternative<int>(o.parsed)) << c.name;
    EXPECT_EQ(std::get<int>(o.parsed), exitUnusable);
    EXPECT_EQ(o.err, std::string("fifo-depth-report: ") + c.says + "\n");
    EXPECT_EQ(o.out, "");
}

// Expected for any of these five options without --db. An empty --since counts as given and brings
// the same message.
const char* const needDb = "--watch, --poll, --yield, --by and --since need --db URL";
// Expected with --db for an output that the command has no use for: --junit even beside --yield,
// --csv and --html when files are only imported.
const char* const notForDb =
    "--junit is for the report, --csv and --html for the report or for --yield, --pareto and "
    "--history; --db imports or reads the database";
const char* const fleetNeedsDb = "--pareto, --history, --until and --last need --db URL";
// Expected when --db is there but none of --yield, --pareto and --history is; the rows try it with
// --last, --by and --since.
const char* const windowGoesWithFigures =
    "--by, --since, --until and --last go with --yield, --pareto or --history";

// Some rows break more than one rule, and the message that comes out shows the order of the
// checks. EmptyJunitBeforeEmptyHtml gives --html first, yet --junit is named, so the order is not
// that of the command line. EmptyDbBeforeNeedDb is told of the empty URL, not of a missing --db.
// In CsvIsTheSecondRecord the output ./b.jsonl and the record b.jsonl are spelled differently and
// still count as one file, and the message keeps both spellings.
INSTANTIATE_TEST_SUITE_P(
    Rules, UsageTest,
    ::testing::Values(
        UsageCase{"EmptyJunit", {"--junit", "", "r.jsonl"}, "--junit \"\": an empty path"},
        UsageCase{"EmptyCsv", {"--csv", "", "r.jsonl"}, "--csv \"\": an empty path"},
        UsageCase{"EmptyHtml", {"--html", "", "r.jsonl"}, "--html \"\": an empty path"},
        UsageCase{"EmptyJunitBeforeEmptyHtml",
                  {"--html", "", "--junit", "", "r.jsonl"},
                  "--junit \"\": an empty path"},
        UsageCase{
            "EmptyWatch", {"--db", "sqlite:x.db", "--watch", ""}, "--watch \"\": an empty path"},
        UsageCase{"EmptyDb", {"--db", "", "r.jsonl"}, "--db \"\": an empty URL"},
        UsageCase{"EmptyOnlyFile", {""}, "\"\": an empty FILE"},
        UsageCase{"EmptySecondFile", {"r.jsonl", ""}, "\"\": an empty FILE"},
        // An empty path is told before an option that does not go with the others.
        UsageCase{"EmptyPathBeforeNotForDb",
                  {"--db", "sqlite:x.db", "--html", "", "r.jsonl"},
                  "--html \"\": an empty path"},
        UsageCase{"EmptyDbBeforeNeedDb", {"--db", "", "--yield"}, "--db \"\": an empty URL"},
        UsageCase{"HtmlIsTheRecord",
                  {"--html", "r.jsonl", "r.jsonl"},
                  "--html r.jsonl is the record file r.jsonl, which it would overwrite; nothing "
                  "is written"},
        UsageCase{"CsvIsTheSecondRecord",
                  {"a.jsonl", "--csv", "./b.jsonl", "b.jsonl"},
                  "--csv ./b.jsonl is the record file b.jsonl, which it would "
                  "overwrite; nothing is written"},
        UsageCase{"JunitIsTheRecord",
                  {"--junit", "r.jsonl", "r.jsonl"},
                  "--junit r.jsonl is the record file r.jsonl, which it would overwrite; "
                  "nothing is written"},
        UsageCase{"EmptyEntriesCsv",
                  {"--entries-csv", "", "r.jsonl"},
                  "--entries-csv \"\": an empty path"},
        UsageCase{"EntriesCsvIsTheRecord",
                  {"--entries-csv", "r.jsonl", "r.jsonl"},
                  "--entries-csv r.jsonl is the record file r.jsonl, which it would overwrite; "
                  "nothing is written"},
        UsageCase{"EntriesCsvNotForDb",
                  {"--db", "sqlite:x.db", "--entries-csv", "e.csv", "--yield"},
                  "--entries-csv is for the report; with --db, --yield --cpk gives the figures"},
        UsageCase{"CpkNeedsDb", {"--cpk", "r.jsonl"}, "--cpk needs --db URL and --yield"},
        UsageCase{"CpkGoesWithYield",
                  {"--db", "sqlite:x.db", "--cpk", "r.jsonl"},
                  "--cpk goes with --yield"},
        UsageCase{"YieldNeedsDb", {"--yield"}, needDb},
        UsageCase{"WatchNeedsDb", {"--watch", "records"}, needDb},
        UsageCase{"PollNeedsDb", {"--poll", "1", "r.jsonl"}, needDb},
        UsageCase{"ByNeedsDb", {"--by", "lot", "r.jsonl"}, needDb},
        UsageCase{"SinceNeedsDb", {"--since", "2026-12-15", "r.jsonl"}, needDb},
        UsageCase{"EmptySinceNeedsDb", {"--since", "", "r.jsonl"}, needDb},
        UsageCase{
            "JunitNotForDb", {"--db", "sqlite:x.db", "--junit", "o.xml", "r.jsonl"}, notForDb},
        UsageCase{
            "CsvNotForImport", {"--db", "sqlite:x.db", "--csv", "o.csv", "r.jsonl"}, notForDb},
        UsageCase{
            "JunitNotForYield", {"--db", "sqlite:x.db", "--junit", "o.xml", "--yield"}, notForDb},
        UsageCase{"ParetoNeedsDb", {"--pareto", "r.jsonl"}, fleetNeedsDb},
        UsageCase{"HistoryNeedsDb", {"--history", "SN-1", "r.jsonl"}, fleetNeedsDb},
        UsageCase{"UntilNeedsDb", {"--until", "2026-12-15", "r.jsonl"}, fleetNeedsDb},
        UsageCase{"LastGoesWithFigures",
                  {"--db", "sqlite:x.db", "--last", "7d", "r.jsonl"},
                  windowGoesWithFigures},
        UsageCase{"LastWithoutSince",
                  {"--db", "sqlite:x.db", "--pareto", "--last", "7d", "--since", "2026-12-15"},
                  "--last goes without --since and --until"},
        UsageCase{"HtmlNotForDb", {"--db", "sqlite:x.db", "--html", "o.html", "r.jsonl"}, notForDb},
        UsageCase{"ByGoesWithYield",
                  {"--db", "sqlite:x.db", "--by", "lot", "r.jsonl"},
                  windowGoesWithFigures},
        UsageCase{"SinceGoesWithYield",
                  {"--db", "sqlite:x.db", "--watch", "records", "--since", "2026-12-15"},
                  windowGoesWithFigures},
        UsageCase{"PollGoesWithWatch",
                  {"--db", "sqlite:x.db", "--poll", "1", "r.jsonl"},
                  "--poll goes with --watch"},
        UsageCase{"PollGoesWithWatchNotYield",
                  {"--db", "sqlite:x.db", "--yield", "--poll", "1"},
                  "--poll goes with --watch"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Without --db and without a file, the help follows the reason.
TEST(ReportOptions, NoFileIsAUsageErrorWithTheHelp) {
    const Outcome o = parse({});
    ASSERT_TRUE(std::holds_alternative<int>(o.parsed));
    EXPECT_EQ(std::get<int>(o.parsed), exitUnusable);
    const std::string reason = "fifo-depth-report: FILE is required\n";
    // substr(0, n) gives less when the text is shorter, so a short message fails the comparison.
    // The ASSERT then ends the test before the next line, where substr would throw for a start
    // past the end.
    ASSERT_EQ(o.err.substr(0, reason.size()), reason) << o.err;
    const std::string help = o.err.substr(reason.size());
    // Three fragments stand for the whole help, so the rest of its wording can change without
    // breaking the test.
    EXPECT_NE(help.find("Reports on FIFO depth test run records."), std::string::npos) << help;
    EXPECT_NE(help.find("--since DATE"), std::string::npos) << help;
    EXPECT_NE(help.find("Exit status: 0"), std::string::npos) << help;
    EXPECT_EQ(o.out, "");
}

// What the option parser itself refuses is a usage error too; help and the version are
// printed on standard output and end with status 0.
TEST(ReportOptions, ParserErrorsHelpAndVersion) {
    // An unknown option, and a --poll value that is not a number. The status and some text on
    // standard error are asked for; the parser's wording is not compared.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-such", "r.jsonl"},
          std::vector<std::string>{"--db", "u", "--poll", "soon"}}) {
        const Outcome o = parse(args);
        ASSERT_TRUE(std::holds_alternative<int>(o.parsed)) << args[0];
        EXPECT_EQ(std::get<int>(o.parsed), exitUnusable) << args[0];
        EXPECT_NE(o.err, "") << args[0];
    }
    const Outcome help = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<int>(help.parsed));
    EXPECT_EQ(std::get<int>(help.parsed), exitAllGood);
    EXPECT_NE(help.out.find("--db URL"), std::string::npos) << help.out;
    const Outcome version = parse({"--version"});
    ASSERT_TRUE(std::holds_alternative<int>(version.parsed));
    EXPECT_EQ(std::get<int>(version.parsed), exitAllGood);
    EXPECT_NE(version.out, "");
}

// The rows fill the fields by position and stop after the last one they need; Watch stops after
// pollSeconds and so expects yield false and no window. A new field belongs at the end: put in
// between, it would shift the values of the longer rows into the wrong fields.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
    // An empty string here, as in csv and html, means that the output was not asked for. An empty
    // path cannot be meant, since that is a usage error.
    std::string junit;
    std::string csv;
    std::string html;
    bool db = false;  // the database's command, with the fields below
    std::string watchDir = {};
    // The command holds this value without --poll, even when it watches nothing, so rows that go
    // on past this field repeat 2.0.
    double pollSeconds = 2.0;
    bool yield = false;
    std::string by = "";
    // Unset both without --since and with an empty one; otherwise the text as typed, not a parsed
    // date.
    std::optional<std::string> since = std::nullopt;
    // The fleet's figures besides the yield: --pareto, --history, the window's other ends
    // and the outputs that the database's figures write.
    bool pareto = false;
    std::optional<std::string> history = std::nullopt;
    std::optional<std::string> until = std::nullopt;
    std::optional<std::string> last = std::nullopt;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTest, AsksForWhatItSays) {
    const AcceptedCase& c = GetParam();
    const Outcome o = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(o.parsed)) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    const Options& options = std::get<Options>(o.parsed);
    EXPECT_EQ(options.files, c.files);
    EXPECT_EQ(options.junit, c.junit);
    EXPECT_EQ(options.csv, c.csv);
    EXPECT_EQ(options.html, c.html);
    // Both directions matter: a report must not carry a command, and a --db row must. Past this
    // line the two agree, so only report rows take the early return.
    ASSERT_EQ(options.db.has_value(), c.db);
    if (!options.db) {
        return;
    }
    const results_db::DbCommand& db = *options.db;
    // The URL is no field of the case: each row with a database names this one, and a row with
    // another would fail here.
    EXPECT_EQ(db.url, "sqlite:x.db");
    EXPECT_EQ(db.files, c.files);
    EXPECT_EQ(db.watchDir, c.watchDir);
    EXPECT_EQ(db.pollSeconds, c.pollSeconds);
    EXPECT_EQ(db.yield, c.yield);
    EXPECT_EQ(db.by, c.by);
    EXPECT_EQ(db.since, c.since);
    EXPECT_EQ(db.pareto, c.pareto);
    EXPECT_EQ(db.history, c.history);
    EXPECT_EQ(db.until, c.until);
    EXPECT_EQ(db.last, c.last);
    // The two paths are held both in Options and in the command, and must agree. --junit has no
    // such pair, as --db refuses it.
    EXPECT_EQ(db.csv, c.csv);
    EXPECT_EQ(db.html, c.html);
}

// In ParetoInAWindowWithOutputs the false after 2.0 is yield, "station,kind" is by, the true after
// the date is pareto, and nullopt is history; last keeps its default. HistoryOfTheLastWeek runs
// one field further, to last, with nullopt for since and until. ReportWithOutputs has its file
// between two options, so FILE need not come last on the command line.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedTest,
    ::testing::Values(
        AcceptedCase{"Report", {"a.jsonl", "b.jsonl"}, {"a.jsonl", "b.jsonl"}, "", "", ""},
        AcceptedCase{"ReportWithOutputs",
                     {"--junit", "o.xml", "a.jsonl", "--csv", "o.csv", "--html", "o.html"},
                     {"a.jsonl"},
                     "o.xml",
                     "o.csv",
                     "o.html"},
        AcceptedCase{"Import",
                     {"--db", "sqlite:x.db", "a.jsonl", "b.jsonl"},
                     {"a.jsonl", "b.jsonl"},
                     "",
                     "",
                     "",
                     true},
        AcceptedCase{"Watch",
                     {"--db", "sqlite:x.db", "--watch", "records", "--poll", "0.5"},
                     {},
                     "",
                     "",
                     "",
                     true,
                     "records",
                     0.5},
        AcceptedCase{"Yield",
                     {"--db", "sqlite:x.db", "--yield", "--by", "lot", "--since", "2026-12-15"},
                     {},
                     "",
                     "",
                     "",
                     true,
                     "",
                     2.0,
                     true,
                     "lot",
                     "2026-12-15"},
        // An empty --since is no limit.
        AcceptedCase{"YieldEmptySince",
                     {"--db", "sqlite:x.db", "--yield", "--since", ""},
                     {},
                     "",
                     "",
                     "",
                     true,
                     "",
                     2.0,
                     true},
        AcceptedCase{
            "ParetoInAWindowWithOutputs",
            {"--db", "sqlite:x.db", "--pareto", "--by", "station,kind", "--since", "2026-12-15",
             "--until", "2026-12-16T08:00+01:00", "--csv", "p.csv", "--html", "p.html"},
            {},
            "",
            "p.csv",
            "p.html",
            true,
            "",
            2.0,
            false,
            "station,kind",
            "2026-12-15",
            true,
            std::nullopt,
            "2026-12-16T08:00+01:00"},
        AcceptedCase{"HistoryOfTheLastWeek",
                     {"--db", "sqlite:x.db", "--history", "SN-1", "--last", "7d"},
                     {},
                     "",
                     "",
                     "",
                     true,
                     "",
                     2.0,
                     false,
                     "",
                     std::nullopt,
                     false,
                     "SN-1",
                     std::nullopt,
                     "7d"},
        // Which of files, --watch and --yield: the database's command decides, and says.
        AcceptedCase{"DbAlone", {"--db", "sqlite:x.db"}, {}, "", "", "", true},
        AcceptedCase{"DbFilesAndYield",
                     {"--db", "sqlite:x.db", "--yield", "a.jsonl"},
                     {"a.jsonl"},
                     "",
                     "",
                     "",
                     true,
                     "",
                     2.0,
                     true}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) {
        return std::string(info.param.name);
    });

// AcceptedCase has no field for these two. entriesCsv sits in Options itself, cpk in the database
// command, so the command's presence is asserted before cpk is read.
TEST(ReportOptions, EntriesCsvAndCpk) {
    const Outcome report = parse({"--entries-csv", "e.csv", "a.jsonl"});
    ASSERT_TRUE(std::holds_alternative<Options>(report.parsed)) << report.err;
    EXPECT_EQ(std::get<Options>(report.parsed).entriesCsv, "e.csv");
    const Outcome yield = parse({"--db", "sqlite:x.db", "--yield", "--cpk", "--by", "serial"});
    ASSERT_TRUE(std::holds_alternative<Options>(yield.parsed)) << yield.err;
    ASSERT_TRUE(std::get<Options>(yield.parsed).db);
    EXPECT_TRUE(std::get<Options>(yield.parsed).db->cpk);
    // The same command without --cpk: --yield alone must not turn the flag on.
    const Outcome plain = parse({"--db", "sqlite:x.db", "--yield"});
    ASSERT_TRUE(std::holds_alternative<Options>(plain.parsed)) << plain.err;
    EXPECT_FALSE(std::get<Options>(plain.parsed).db->cpk);
}

}  // namespace
}  // namespace fifo::report
