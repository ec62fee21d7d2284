// The built fifo-depth-report on hand-written records: the verdict of a record still
// under its writer's lock, a record that contradicts itself, outputs that cannot be
// written (a full disk, a FIFO, an input), empty paths, and lines without end. Records
// of real runs: record_cli_test, rack_test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "fakes/record_fixture.h"
#include "run/compressing_sink.h"
#include "run/record_sink.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using namespace fixture;

fs::path writeRecord(const std::string& name, const std::string& text) {
    const fs::path dir =
        fs::temp_directory_path() / ("report_cli_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// `text` as a compressed record (.zst), written as the record writer writes one.
fs::path writeCompressedRecord(const std::string& name, const std::string& text) {
    const fs::path path = writeRecord(name, "");
    fs::remove(path);
    std::string error;
    std::unique_ptr<run::RecordSink> sink = run::compressingSink(run::openAppendFile(path, error));
    EXPECT_TRUE(sink && sink->write(text, error) && sink->flush(error) && sink->end(error))
        << error;
    return path;
}

ChildResult runReport(std::vector<std::string> args, std::function<void(int)> sample = {}) {
    ChildOptions options;
    options.args = {FIFO_REPORT_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    // Far beyond any run of these: a report that waits for ever is killed as hung.
    options.timeLimit = std::chrono::seconds(30);
    options.sample = std::move(sample);
    return runChild(options);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string started = runStart({board(0, "A")}, Json{{"pid", 4242}});

struct VerdictCase {
    const char* name;
    std::string record;
    bool locked;
    int status;
    std::vector<std::string> says;
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The writer holds its record for the run's life; the test opens it as the writer does.
TEST_P(VerdictTest, JudgesWhatIsThere) {
    const VerdictCase& c = GetParam();
    const fs::path record = writeRecord(std::string(c.name) + ".jsonl", c.record);
    std::unique_ptr<run::RecordSink> writer;
    if (c.locked) {
        std::string error;
        writer = run::openAppendFile(record, error);
        ASSERT_TRUE(writer) << error;
    }
    const ChildResult result = runReport({record.string()});
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string& text : c.says) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, VerdictTest,
    ::testing::Values(
        VerdictCase{"LockedGoodSoFar",
                    started + pass(0, 1, 100) + pass(0, 2, 200),
                    true,
                    0,
                    {"  in progress: still being written by process 4242 on bench7; judged on "
                     "its passes so far, up to pass 2\n"}},
        VerdictCase{"LockedFailedSoFar",
                    started + pass(0, 1, 100) + shortPass(0, 2, 200) + "{\"type\":\"pa",
                    true,
                    1,
                    {"  in progress: still being written by process 4242",
                     "line 4 was cut short (torn by a crash or still being written)"}},
        VerdictCase{"UnlockedWithoutRunEnd",
                    started + pass(0, 1, 100) + pass(0, 2, 200),
                    false,
                    1,
                    {"  ended abruptly after pass 2\n"}},
        VerdictCase{"LockedAndEnded",
                    started + pass(0, 1, 100) + runEnd(200, 1, 0),
                    true,
                    0,
                    {"  ended: passes, cleanly at "}},
        // The lock is the last run's: an earlier run without run_end ended abruptly.
        VerdictCase{"LockedLastRunOnly",
                    started + pass(0, 1, 100) +
                        runStart({board(0, "A")}, Json{{"pid", 4242}, {"started", at(200)}}) +
                        pass(0, 5, 300),
                    true,
                    1,
                    {"run 1 of 2", "  ended abruptly after pass 1\n", "run 2 of 2",
                     "  in progress: still being written by process 4242"}}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(ReportCli, ContradictionNamesFileAndLine) {
    const fs::path record = writeRecord(
        "contradiction.jsonl", started + pass(0, 1, 100) + pass(0, 3, 200) + runEnd(300, 3, 0));
    const ChildResult result = runReport({record.string()});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "fifo-depth-report: " + record.string() +
                              ":3: contradiction: pass 3 of board 0 follows its pass 1: pass "
                              "numbers go up by one\n"
                              "fifo-depth-report: " +
                              record.string() +
                              ":4: contradiction: run_end says 3 passes and 0 failed; the run's "
                              "pass lines hold 2 passes and 0 failed\n");
    EXPECT_NE(result.out.find("passes: 2, failed: 0"), std::string::npos) << "still reported";
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// One run of 3 good passes in 5 lines; its first 3 lines and a line torn by a
// crash; and another run.
const std::string copied = runStart({board(0, "A")}, Json{{"run_id", "0b8f-copied"}}) +
                           pass(0, 1, 100) + pass(0, 2, 200) + pass(0, 3, 300) + runEnd(400, 3, 0);
const std::string copiedPrefix =
    copied.substr(0, copied.find(R"({"type":"pass","board":0,"pass":3)")) + R"({"type":"pa)";
const std::string otherRun = runStart({board(0, "B")}) + pass(0, 1, 50) + runEnd(60, 1, 0);

struct CopyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> says;                           // "@" stands for the folder
    std::size_t runs;                                        // in the JUnit and the page
    std::size_t rows;                                        // in the CSV
    int status;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

// A run found in several files is counted once in every output, from its fuller copy,
// as the database imports it; the text says where the other copies are.
TEST_P(CopyTest, CountsARunOnce) {
    const CopyCase& c = GetParam();
    std::vector<std::string> args;
    fs::path dir;
    for (const auto& [name, text] : c.files) {
        const fs::path path = writeRecord(std::string(c.name) + "-" + name, text);
        dir = path.parent_path();
        args.push_back(path.string());
    }
    const fs::path junit = dir / (std::string(c.name) + ".xml");
    const fs::path csv = dir / (std::string(c.name) + ".csv");
    const fs::path html = dir / (std::string(c.name) + ".html");
    args.insert(args.begin(),
                {"--junit", junit.string(), "--csv", csv.string(), "--html", html.string()});
    const ChildResult result = runReport(args);
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    for (std::string text : c.says) {
        const auto at = text.find('@');
        if (at != std::string::npos) {
            text.replace(at, 1, dir.string() + "/" + c.name + "-");
        }
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    EXPECT_EQ(occurrences(readAll(junit), "<testsuite "), c.runs);
    EXPECT_EQ(occurrences(readAll(html), "<section class=\"run\""), c.runs);
    EXPECT_EQ(occurrences(readAll(csv), "\r\n"), c.rows + 1) << readAll(csv);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyTest,
    ::testing::Values(
        CopyCase{"SameBytes",
                 {{"base.jsonl", copied}, {"copy.jsonl", copied}},
                 {"copy.jsonl: run 1 of 1 is the same run (run ID 0b8f-copied) as @base.jsonl:1 "
                  "(5 lines there, 5 here): counted once, from there\n",
                  "passes: 3, failed: 0"},
                 1,
                 3,
                 0},
        // Counted from the whole copy, which ended cleanly; the prefix ended abruptly.
        CopyCase{"PrefixFirst",
                 {{"torn.jsonl", copiedPrefix + "\n" + otherRun}, {"whole.jsonl", copied}},
                 {"  the same run as @torn.jsonl:1 (3 lines there, 5 here): counted once, from "
                  "this fuller copy\n",
                  "totals of 2 runs in 2 files"},
                 2,
                 4,
                 0},
        CopyCase{"PrefixLast",
                 {{"whole.jsonl", copied}, {"torn.jsonl", copiedPrefix}},
                 {"torn.jsonl: run 1 of 1 is the same run (run ID 0b8f-copied) as "
                  "@whole.jsonl:1 (5 lines there, 3 here): counted once, from there\n"},
                 1,
                 3,
                 0},
        // Records older than run_id: the run is known by its run_start, as the database
        // knows it.
        CopyCase{"WithoutRunId",
                 {{"a.jsonl", otherRun}, {"b.jsonl", otherRun}},
                 {"b.jsonl: run 1 of 1 is the same run (run ID r-"},
                 1,
                 1,
                 0}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

struct UnwritableCase {
    std::string name;
    std::string option;
    // The output's path; "DIR" stands for the test's folder.
    std::string path;
    const char* reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

// Each output that cannot be written says why, and the text report is still printed.
TEST_P(UnwritableTest, SaysWhyAndStillReports) {
    const UnwritableCase& c = GetParam();
    const fs::path record =
        writeRecord("good.jsonl", started + pass(0, 1, 100) + runEnd(200, 1, 0));
    const std::string path = c.path == "DIR" ? record.parent_path().string() : c.path;
    const ChildResult result = runReport({c.option, path, record.string()});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(result.err, "fifo-depth-report: cannot write " + path + ": " + c.reason + "\n");
    EXPECT_NE(result.out.find("ended: passes, cleanly at"), std::string::npos) << result.out;
}

// Each output on a full device, in a missing folder, and on a folder.
std::vector<UnwritableCase> unwritableCases() {
    const std::string missing =
        (fs::temp_directory_path() / "no-such-dir-report-cli" / "x").string();
    std::vector<UnwritableCase> cases;
    for (const std::string option : {"csv", "html", "junit"}) {
        cases.push_back({option + "Full", "--" + option, "/dev/full", "No space left on device"});
        cases.push_back({option + "NoFolder", "--" + option, missing, "No such file or directory"});
        cases.push_back({option + "Folder", "--" + option, "DIR", "Is a directory"});
    }
    cases.push_back({"entriesCsvFull", "--entries-csv", "/dev/full", "No space left on device"});
    cases.push_back({"entriesCsvNoFolder", "--entries-csv", missing, "No such file or directory"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableTest, ::testing::ValuesIn(unwritableCases()),
                         [](const ::testing::TestParamInfo<UnwritableCase>& info) {
                             return info.param.name;
                         });

// A FIFO that no process reads is refused at once, each output its own; one whose reader
// stops reading makes the report wait, and SIGTERM still ends it there.
TEST(ReportCli, OutputToAFifo) {
    std::string text = started;
    for (int n = 1; n <= 3000; ++n) {
        text += pass(0, static_cast<std::uint64_t>(n), 100 + n);
    }
    const fs::path record = writeRecord("fifo-input.jsonl", text + runEnd(5000, 3000, 0));
    const fs::path fifo = record.parent_path() / "out.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--csv", "--html", "--junit"}) {
        const ChildResult result = runReport({option, fifo.string(), record.string()});
        EXPECT_FALSE(result.hung) << option;
        EXPECT_EQ(result.exitStatus, 2) << option << result.err;
        EXPECT_EQ(result.err, "fifo-depth-report: cannot write " + fifo.string() +
                                  ": no process reads this FIFO\n")
            << option;
        EXPECT_NE(result.out.find("passes: 3000, failed: 0"), std::string::npos) << option;
    }
    // A reader that never reads: the CSV (about 200 KB) fills the pipe and the write waits.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto start = std::chrono::steady_clock::now();
    bool sent = false;
    const ChildResult result = runReport({"--csv", fifo.string(), record.string()}, [&](int pid) {
        if (!sent && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
            ::kill(pid, SIGTERM);
            sent = true;
        }
    });
    ::close(reader);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.signal, SIGTERM) << result.exitStatus << result.err;
    fs::remove(fifo);
}

// A record read from a FIFO is not looked at for limits before the CSV's header: a rack
// run with a limits file per board read from one is a run with limits whose rows lack
// the columns, and the report says so.
TEST(ReportCli, RackRunWithAFilePerBoardFromAFifoIsNamedInTheCsvWarning) {
    Json zero = board(0, "A");
    zero["limits"] = {{"path", "a.csv"},
                      {"sha256", std::string(64, 'a')},
                      {"rows", {{{"entry", 0}, {"low", 0.3}, {"high", 0.32}}}}};
    const std::vector<Json> boards = {zero, board(1, "B")};
    const std::string text = runStart(boards, Json{{"boards", boards}}) +
                             pass(0, 1, 100, Json{{"out_of_limits", 0}, {"marginal", 0}}) +
                             pass(1, 1, 101) + runEnd(200, 2, 0);
    const fs::path csv = writeRecord("rack-fifo.csv", "");
    const fs::path fifo = csv.parent_path() / "rack-in.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer waits (at most 10 s) for the report to open the FIFO; the record fits in
    // the pipe's buffer.
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
    });
    const ChildResult result = runReport({"--csv", csv.string(), fifo.string()});
    writer.join();
    fs::remove(fifo);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "fifo-depth-report: --csv " + csv.string() +
                              ": a run with limits was read from a file that is no regular "
                              "file, after the header was written without the out_of_limits and "
                              "marginal columns; its rows lack them (--entries-csv gives its "
                              "figures)\n");
}

struct SameFileCase {
    const char* name;
    // The arguments; "IN" stands for the record's path, "IN2" for a symbolic link to it,
    // "IN3" for its path through "..", "DB" for an SQLite URL of it.
    std::vector<std::string> args;
};

void PrintTo(const SameFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

// An output that is one of the records read (a shell glob put it there) is refused
// before anything is written; the record is left as it was. An empty record is one
// that SQLite would take for a new database.
TEST_P(SameFileTest, RefusesToOverwriteAnInput) {
    const SameFileCase& c = GetParam();
    const std::string text = std::string(c.name).find("Db") == 0
                                 ? std::string()
                                 : started + pass(0, 1, 100) + runEnd(200, 1, 0);
    const fs::path record = writeRecord(std::string(c.name) + ".jsonl", text);
    const fs::path link = record.parent_path() / (std::string(c.name) + "-link.jsonl");
    fs::remove(link);
    fs::create_symlink(record, link);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "IN"    ? record.string()
                       : arg == "IN2" ? link.string()
                       : arg == "IN3" ? (record.parent_path() / ".." /
                                         record.parent_path().filename() / record.filename())
                                            .string()
                       : arg == "DB" ? "sqlite:" + record.string()
                                     : arg);
    }
    const ChildResult result = runReport(args);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_NE(result.err.find("is the record file"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing is written"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readAll(record), text);
    fs::remove(link);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SameFileTest,
    ::testing::Values(SameFileCase{"HtmlGlob", {"--html", "IN", "IN"}},
                      SameFileCase{"CsvTwice", {"--csv", "IN", "IN"}},
                      SameFileCase{"JunitAmongOthers", {"--junit", "IN", "/dev/null", "IN"}},
                      SameFileCase{"HtmlBySymlink", {"--html", "IN2", "IN"}},
                      SameFileCase{"CsvByDotDot", {"--csv", "IN3", "IN"}},
                      SameFileCase{"DbSqlite", {"--db", "DB", "IN"}},
                      SameFileCase{"DbSqliteBySymlink", {"--db", "DB", "IN2"}}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) {
        return std::string(info.param.name);
    });

struct RecordOutputCase {
    const char* name;
    // The arguments; "REC1" and "REC2" stand for two records' paths, "OLD" for a file
    // an earlier report wrote (an HTML page, a CSV or a JUnit file).
    std::vector<std::string> args;
    bool refused;
};

void PrintTo(const RecordOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordOutputTest : public ::testing::TestWithParam<RecordOutputCase> {};

// An output that names a run record which is not among those read ("--html *.jsonl"
// put one where the page goes) is refused before anything is written; every record is
// left as it was. An earlier page, CSV or JUnit file at the output's path is no record
// and is overwritten.
TEST_P(RecordOutputTest, NeverOverwritesARecord) {
    const RecordOutputCase& c = GetParam();
    const std::string text = started + pass(0, 1, 100) + runEnd(200, 1, 0);
    const fs::path first = writeRecord(std::string(c.name) + "-1.jsonl", text);
    const fs::path second = writeRecord(std::string(c.name) + "-2.jsonl", text);
    const std::string earlier = "<p>an earlier report</p>\n";
    const fs::path old = writeRecord(std::string(c.name) + "-old.out", earlier);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "REC1"   ? first.string()
                       : arg == "REC2" ? second.string()
                       : arg == "OLD"  ? old.string()
                                       : arg);
    }
    const ChildResult result = runReport(args);
    EXPECT_EQ(readAll(first), text);
    EXPECT_EQ(readAll(second), text);
    if (c.refused) {
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_EQ(result.err, "fifo-depth-report: " + args[0] + " " + args[1] +
                                  " is a run record (its first line is a run_start line), "
                                  "which it would overwrite; it is left as it is and nothing "
                                  "is written\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readAll(old), earlier);
    } else {
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(readAll(old), earlier);
        EXPECT_NE(result.out.find("passes: 1, failed: 0"), std::string::npos) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RecordOutputTest,
    ::testing::Values(
        RecordOutputCase{"HtmlGlob", {"--html", "REC1", "REC2"}, true},
        RecordOutputCase{"CsvOntoARecord", {"--csv", "REC2", "REC1"}, true},
        RecordOutputCase{"JunitOntoARecord", {"--junit", "REC2", "REC1"}, true},
        RecordOutputCase{"EntriesCsvOntoARecord", {"--entries-csv", "REC2", "REC1"}, true},
        RecordOutputCase{"HtmlOverAnEarlierPage", {"--html", "OLD", "REC1"}, false},
        RecordOutputCase{"CsvOverAnEarlierCsv", {"--csv", "OLD", "REC1"}, false},
        RecordOutputCase{"JunitOverAnEarlierJunit", {"--junit", "OLD", "REC1"}, false}),
    [](const ::testing::TestParamInfo<RecordOutputCase>& info) {
        return std::string(info.param.name);
    });

struct CsvColumnsCase {
    const char* name;
    // "LIMITS" a record with limits, "BOARD_LIMITS" one with a board's own limits, "PLAIN"
    // one without
    std::vector<std::string> records;
    bool limitsColumns;
    bool compressed = false;
};

void PrintTo(const CsvColumnsCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvColumnsTest : public ::testing::TestWithParam<CsvColumnsCase> {};

// The CSV's header has the columns of the readings out of limits and marginal when a file
// read holds a run with limits, also a run appended after one without; otherwise it is
// as it always was. The entries CSV has a row per run, board and entry either way.
TEST_P(CsvColumnsTest, FollowTheFilesRead) {
    const CsvColumnsCase& c = GetParam();
    const Json limits = {{"path", "lim.csv"},
                         {"sha256", std::string(64, 'f')},
                         {"rows", {{{"entry", 0}, {"low", 0.3}, {"high", 0.32}}}}};
    const std::string plain =
        runStart({board(0, "A")}, Json{{"run_id", "p"}}) + pass(0, 1, 100) + runEnd(200, 1, 0);
    const std::string withLimits =
        plain +
        runStart({board(0, "A")}, Json{{"run_id", "l"}, {"limits", limits}, {"started", at(300)}}) +
        pass(0, 1, 400, Json{{"out_of_limits", 0}, {"marginal", 1}}) + runEnd(500, 1, 0);
    Json limitedBoard = board(0, "A");
    limitedBoard["limits"] = limits;
    const std::string withBoardLimits =
        plain + runStart({limitedBoard}, Json{{"run_id", "l"}, {"started", at(300)}}) +
        pass(0, 1, 400, Json{{"out_of_limits", 0}, {"marginal", 1}}) + runEnd(500, 1, 0);
    std::vector<std::string> args = {"--csv", (writeRecord("columns.csv", "").string()),
                                     "--entries-csv", writeRecord("columns-e.csv", "").string()};
    int n = 0;
    for (const std::string& r : c.records) {
        const std::string name = std::string(c.name) + std::to_string(++n) + ".jsonl";
        const std::string& text =
            r == "LIMITS" ? withLimits : (r == "BOARD_LIMITS" ? withBoardLimits : plain);
        args.push_back(
            (c.compressed ? writeCompressedRecord(name + ".zst", text) : writeRecord(name, text))
                .string());
    }
    const ChildResult result = runReport(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string csv = readAll(args[1]);
    const std::string header = "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds";
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              c.limitsColumns ? header + ",out_of_limits,marginal" : header);
    if (c.limitsColumns) {
        EXPECT_NE(csv.find("\r\np,0,,1,2026-12-15T09:00:00.100Z,true,16,16,0,,,,\r\n"),
                  std::string::npos)
            << csv;
        EXPECT_NE(csv.find("\r\nl,0,,1,2026-12-15T09:00:00.400Z,true,16,16,0,,,0,1\r\n"),
                  std::string::npos)
            << csv;
    }
    const std::string entries = readAll(args[3]);
    EXPECT_EQ(entries.rfind("run_id,board,serial,entry,count,mean,sd,min,max,out_of_limits,"
                            "marginal,low,high,cpk\r\n",
                            0),
              0u);
    EXPECT_NE(entries.find("\r\np,0,,0,1,0.3125,,0.3125,0.3125,0,0,,,\r\n"), std::string::npos)
        << entries;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvColumnsTest,
    ::testing::Values(CsvColumnsCase{"WithoutLimits", {"PLAIN", "PLAIN"}, false},
                      CsvColumnsCase{"LimitsInTheSecondFile", {"PLAIN", "LIMITS"}, true},
                      CsvColumnsCase{"LimitsInTheSecondRunOfAFile", {"LIMITS"}, true},
                      CsvColumnsCase{"BoardLimitsInTheSecondRunOfAFile", {"BOARD_LIMITS"}, true},
                      CsvColumnsCase{"CompressedWithoutLimits", {"PLAIN"}, false, true},
                      CsvColumnsCase{"CompressedWithLimits", {"PLAIN", "LIMITS"}, true, true},
                      CsvColumnsCase{"CompressedWithBoardLimits", {"BOARD_LIMITS"}, true, true}),
    [](const ::testing::TestParamInfo<CsvColumnsCase>& info) {
        return std::string(info.param.name);
    });

struct EmptyPathCase {
    const char* name;
    // The arguments; "IN" stands for a good record's path.
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const EmptyPathCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyPathTest : public ::testing::TestWithParam<EmptyPathCase> {};

// A path option given empty is a usage error, before any record is read.
TEST_P(EmptyPathTest, IsAUsageError) {
    const EmptyPathCase& c = GetParam();
    const fs::path record = writeRecord("empty-path.jsonl", started + pass(0, 1, 100));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "IN" ? record.string() : arg);
    }
    const ChildResult result = runReport(args);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(result.err, std::string("fifo-depth-report: ") + c.says + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EmptyPathTest,
    ::testing::Values(EmptyPathCase{"Html", {"--html", "", "IN"}, "--html \"\": an empty path"},
                      EmptyPathCase{"Csv", {"--csv", "", "IN"}, "--csv \"\": an empty path"},
                      EmptyPathCase{"Junit", {"--junit", "", "IN"}, "--junit \"\": an empty path"},
                      EmptyPathCase{"EntriesCsv",
                                    {"--entries-csv", "", "IN"},
                                    "--entries-csv \"\": an empty path"},
                      EmptyPathCase{"Watch",
                                    {"--db", "sqlite:x.db", "--watch", ""},
                                    "--watch \"\": an empty path"},
                      EmptyPathCase{"Db", {"--db", "", "IN"}, "--db \"\": an empty URL"},
                      EmptyPathCase{"DbSqlite",
                                    {"--db", "sqlite:", "IN"},
                                    "sqlite:: no database file after \"sqlite:\" (sqlite:PATH)"},
                      EmptyPathCase{"OnlyFile", {""}, "\"\": an empty FILE"},
                      EmptyPathCase{"SecondFile", {"IN", ""}, "\"\": an empty FILE"}),
    [](const ::testing::TestParamInfo<EmptyPathCase>& info) {
        return std::string(info.param.name);
    });

// A folder given as a record says why it cannot be read, as other unreadable files do.
TEST(ReportCli, FolderSaysWhy) {
    const fs::path dir = writeRecord("folder-probe.jsonl", "").parent_path() / "a-folder";
    fs::create_directories(dir);
    const ChildResult result = runReport({dir.string()});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "fifo-depth-report: " + dir.string() + ": cannot be read: Is a directory\n");
}

struct LongLineCase {
    const char* name;
    std::string path;  // empty: the test's file of a run_start and a line of 65 MiB
    bool ended;        // that line has its LF
    const char* where;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// A line beyond 64 MiB stops the reading there, for the report and the import alike,
// instead of taking memory without bound.
TEST_P(LongLineTest, StopsAtTheBound) {
    const LongLineCase& c = GetParam();
    std::string path = c.path;
    if (path.empty()) {
        std::string text = started + std::string((65u << 20), 'x');
        path = writeRecord(std::string(c.name) + ".jsonl", text + (c.ended ? "\n" : "")).string();
    }
    const std::string bound = "longer than 64 MiB (67108864 bytes): no record line is that long\n";
    const ChildResult result = runReport({path});
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "fifo-depth-report: " + path + ":" + c.where + ": " + bound);
    const fs::path db = fs::path(path).parent_path().string().find("/dev") == 0
                            ? fs::temp_directory_path() / "report-cli-long-line.db"
                            : fs::path(path).parent_path() / (std::string(c.name) + ".db");
    fs::remove(db);
    const ChildResult import = runReport({"--db", "sqlite:" + db.string(), path});
    EXPECT_FALSE(import.hung);
    EXPECT_EQ(import.exitStatus, 2);
    EXPECT_EQ(import.err, "fifo-depth-report: " + path + ":" + c.where + ": " + bound);
    fs::remove(db);
    if (c.path.empty()) {
        fs::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLineTest,
                         ::testing::Values(LongLineCase{"EndlessDevice", "/dev/zero", false, "1"},
                                           LongLineCase{"LongLineEnded", "", true, "2"},
                                           LongLineCase{"LongLineUnended", "", false, "2"}),
                         [](const ::testing::TestParamInfo<LongLineCase>& info) {
                             return std::string(info.param.name);
                         });

// Texts from outside in a record of two boards: names, serials, run details and pane
// lines with controls, line breaks and a right-to-left override. Every output shows them
// as escapes: the text report keeps one line per table row, the page holds none of
// them raw, and the JUnit is XML that xmllint (a strict parser) reads.
TEST(ReportCli, ControlsAndOverridesInRecordTextsAreShownAsEscapes) {
    const std::string rlo = "\xE2\x80\xAE";
    const std::string csi = "\xC2\x9B";
    const Json boards = {board(0, "Rack\r\n3\x1B[31m", "SN\t1"),
                         board(1, "gnp" + rlo + ".exe", csi + "5")};
    const std::string text =
        runStart({boards[0], boards[1]}, Json{{"boards", boards},
                                              {"host", "bench\x1B]0;x\x07"},
                                              {"header",
                                               {{"operator", "J\x08o"},
                                                {"station", "st\x7F"},
                                                {"lot", nullptr},
                                                {"note", "two\nlines"}}}}) +
        pass(0, 1, 100) +
        shortPass(1, 1, 101,
                  Json{{"results", {"", "PASS: 1\x1B[2J", "Error " + rlo}},
                       {"trace", {"", "PASS: 1", "+28 >> 0000000F : Check\x07"}}}) +
        runEnd(200, 2, 1);
    const fs::path record = writeRecord("controls.jsonl", text);
    const fs::path junit = record.parent_path() / "controls.xml";
    const fs::path html = record.parent_path() / "controls.html";
    const ChildResult result =
        runReport({"--junit", junit.string(), "--html", html.string(), record.string()});
    EXPECT_EQ(result.exitStatus, 1) << result.err;

    const auto raw = [&](const std::string& out) {
        std::string found;
        for (const char c : out) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7F') {
                found += "byte " + std::to_string(static_cast<unsigned char>(c)) + " ";
            }
        }
        for (const std::string& s : {rlo, csi}) {
            if (out.find(s) != std::string::npos) {
                found += "U+202E or U+009B ";
            }
        }
        return found;
    };
    EXPECT_EQ(raw(result.out), "") << result.out;
    for (const char* shown :
         {"      0  Rack\xE2\x90\x8D\xE2\x90\x8A"
          "3\\x1B[31m  SN\\x091  ",
          "      1  gnp\\u202E.exe    \\x9B5   ",
          "  operator: J\\x08o, station: st\\x7F, lot: none, note: two\xE2\x90\x8Alines\n",
          "host: bench\\x1B]0;x\\x07, user: ops"}) {
        EXPECT_NE(result.out.find(shown), std::string::npos) << shown << "\n" << result.out;
    }

    const std::string page = readAll(html);
    EXPECT_EQ(raw(page), "");
    for (const char* shown : {"gnp\\u202E.exe", "PASS: 1\\x1B[2J", "Error \\u202E", "Check\\x07",
                              "Rack\xE2\x90\x8D\xE2\x90\x8A"
                              "3\\x1B[31m"}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    }

    ChildOptions lint;
    lint.args = {FIFO_XMLLINT, "--noout", junit.string()};
    const ChildResult parsed = runChild(lint);
    EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;
}

}  // namespace
}  // namespace fifo::test
