// The built fifo-depth-report on hand-written records: the verdict of a record still
// under its writer's lock, a record that contradicts itself, and outputs that cannot
// be written. Records of real runs: record_cli_test, rack_test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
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
                    started + pass(0, 1, 100) + started + pass(0, 5, 300),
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
