// The built fifo-depth-report on hand-written records: the verdict of a record still
// under its writer's lock, a record that contradicts itself, and outputs that cannot
// be written. Records of real runs: record_cli_test, rack_test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "fakes/record_fixture.h"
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

ChildResult runReport(std::vector<std::string> args) {
    ChildOptions options;
    options.args = {FIFO_REPORT_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return runChild(options);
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

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
    EXPECT_EQ(occurrences(slurp(junit), "<testsuite "), c.runs);
    EXPECT_EQ(occurrences(slurp(html), "<section class=\"run\""), c.runs);
    EXPECT_EQ(occurrences(slurp(csv), "\r\n"), c.rows + 1) << slurp(csv);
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

TEST(ReportCli, OutputsThatCannotBeWritten) {
    const fs::path record =
        writeRecord("good.jsonl", started + pass(0, 1, 100) + runEnd(200, 1, 0));
    const std::string missing = (record.parent_path() / "no-such-dir" / "x").string();
    for (const char* option : {"--csv", "--html", "--junit"}) {
        const ChildResult result = runReport({option, missing, record.string()});
        EXPECT_EQ(result.exitStatus, 2) << option;
        EXPECT_NE(result.err.find("cannot write"), std::string::npos) << option << result.err;
        EXPECT_NE(result.err.find(missing), std::string::npos) << option << result.err;
    }
}

}  // namespace
}  // namespace fifo::test
