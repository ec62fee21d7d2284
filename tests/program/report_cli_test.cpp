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
    for (const std::string& shown :
         {"      0  Rack\xE2\x90\x8D\xE2\x90\x8A"
          "3\\x1B[31m  SN\\x091  ",
          "      1  gnp\\u202E.exe    \\x9B5   ",
          "  operator: J\\x08o, station: st\\x7F, lot: none, note: two\xE2\x90\x8Alines\n",
          "host: bench\\x1B]0;x\\x07, user: ops"}) {
        EXPECT_NE(result.out.find(shown), std::string::npos) << shown << "\n" << result.out;
    }

    const std::string page = [&] {
        std::ifstream in(html, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_EQ(raw(page), "");
    for (const std::string& shown :
         {"gnp\\u202E.exe", "PASS: 1\\x1B[2J", "Error \\u202E", "Check\\x07",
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
