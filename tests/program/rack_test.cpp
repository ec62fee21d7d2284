// Rack runs: the built fifo-depth-cli testing several boards of the built simulated
// board in one run (--boards), each identified on its own.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using fifo::test::ChildResult;

// Six boards of mixed kinds. One ADC: 1 (0x4234), 4 (0x5A44: family, bit 2 set) and
// 5 (0x7350: product line, low byte in no range); two ADCs: 0 and 2 (0x4230) and 3
// (0x7341). Board 2 loses the first word of its passes 3 and 5.
const std::string rackSim =
    "boards=6;board3.id=0x7341;board4.id=0x5A44;board5.id=0x7350;"
    "board2.fault.lost=@3,5;board2.fault.lost.at=0;report=0";
constexpr int rackBoards = 6;
constexpr int rackAdcs[rackBoards] = {2, 1, 2, 2, 1, 1};
constexpr std::uint64_t rackPasses = 6;

ChildResult runCli(const std::vector<std::string>& args, const std::string& sim,
                   std::function<void(int pid)> sample = {}) {
    fifo::test::ChildOptions options;
    options.args = {FIFO_CLI_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {std::string("LD_LIBRARY_PATH=") + FIFO_SIM_DIR, "LC_ALL=C", "BRAXEL_SIM=" + sim};
    options.timeLimit = std::chrono::seconds(60);
    options.sample = std::move(sample);
    return fifo::test::runChild(options);
}

std::string commandLine(const std::vector<std::string>& args) {
    std::string out = "fifo-depth-cli";
    for (const std::string& a : args) {
        out += " " + a;
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A file for the run's record or JUnit output, removed at the end of the test.
class TempFile {
  public:
    explicit TempFile(const std::string& name)
        : path_(fs::path(::testing::TempDir()) /
                ("rack_test_" + std::to_string(getpid()) + "_" + name)) {
        fs::remove(path_);
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<Json> jsonLines() const {
        std::vector<Json> out;
        for (const std::string& line : lines(text())) {
            out.push_back(Json::parse(line));
        }
        return out;
    }

  private:
    fs::path path_;
};

std::vector<Json> ofType(const std::vector<Json>& record, const std::string& type) {
    std::vector<Json> out;
    for (const Json& line : record) {
        if (line.at("type") == type) {
            out.push_back(line);
        }
    }
    return out;
}

std::string boardSummary(int board, std::uint64_t passes, std::uint64_t failed) {
    return "B" + std::to_string(board) + "\tSummary: " + std::to_string(passes) + " passes run, " +
           std::to_string(failed) + " failed";
}

// --- One rack run with faults on one board ---------------------------------------------

TEST(RackRun, EachBoardGetsItsOwnVerdictRecordAndTestcase) {
    TempFile record("verdicts.jsonl");
    TempFile junit("verdicts.xml");
    const std::vector<std::string> args{"--boards",   "all",       "--passes", "6",
                                        "--interval", "0",         "--record", record.path(),
                                        "--junit",    junit.path()};
    const ChildResult result = runCli(args, rackSim);
    ASSERT_EQ(result.exitStatus, 1) << commandLine(args) << "\nstderr: " << result.err;

    // One summary line per board, then the ticks and the total as the last line. Only
    // board 2 failed: no one-ADC board is failed for the conversions it does not have.
    const std::vector<std::string> out = lines(result.out);
    ASSERT_GE(out.size(), 8u) << result.out;
    const std::vector<std::string> summaries(out.end() - 8, out.end() - 2);
    for (int board = 0; board < rackBoards; ++board) {
        EXPECT_EQ(summaries[board], boardSummary(board, rackPasses, board == 2 ? 2 : 0))
            << "board " << board;
    }
    EXPECT_TRUE(startsWith(out[out.size() - 2], "Ticks: 6 run, ")) << out[out.size() - 2];
    EXPECT_EQ(out.back(), "Summary: 36 passes run, 2 failed");

    // The failure reports are board 2's, for its passes 3 and 5.
    std::vector<std::string> headers;
    for (const std::string& line : out) {
        if (line.find("PASS: ") != std::string::npos) {
            headers.push_back(line);
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"B2\tMemo1\tPASS: 3", "B2\tMemo1\tPASS: 5"}));

    // The record names every board with its own ADC count; each pass line its board,
    // numbered per board.
    const std::vector<Json> entries = record.jsonLines();
    const std::vector<Json> starts = ofType(entries, "run_start");
    ASSERT_EQ(starts.size(), 1u);
    const Json& boards = starts[0].at("boards");
    ASSERT_EQ(boards.size(), static_cast<std::size_t>(rackBoards));
    std::map<int, std::vector<std::uint64_t>> passesOf;
    std::map<int, std::vector<std::uint64_t>> failedOf;
    for (int board = 0; board < rackBoards; ++board) {
        EXPECT_EQ(boards[board].at("index"), board);
        EXPECT_EQ(boards[board].at("adcs"), rackAdcs[board]) << "board " << board;
    }
    for (const Json& pass : ofType(entries, "pass")) {
        const int board = pass.at("board");
        passesOf[board].push_back(pass.at("pass"));
        if (!pass.at("ok").get<bool>()) {
            failedOf[board].push_back(pass.at("pass"));
        }
        EXPECT_EQ(pass.at("expected"), 8 * rackAdcs[board]) << "board " << board;
    }
    for (int board = 0; board < rackBoards; ++board) {
        EXPECT_EQ(passesOf[board], (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}))
            << "board " << board;
    }
    EXPECT_EQ(failedOf, (std::map<int, std::vector<std::uint64_t>>{{2, {3, 5}}}));
    const std::vector<Json> ends = ofType(entries, "run_end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("passes"), 36);
    EXPECT_EQ(ends[0].at("failed"), 2);
    EXPECT_EQ(ends[0].at("ticks"), 6);
    EXPECT_TRUE(ends[0].contains("late_ticks"));

    // JUnit: one testcase per board, the one failure on board 2's.
    const std::string xml = junit.text();
    std::size_t testcases = 0;
    for (std::size_t at = xml.find("<testcase"); at != std::string::npos;
         at = xml.find("<testcase", at + 1)) {
        ++testcases;
    }
    EXPECT_EQ(testcases, static_cast<std::size_t>(rackBoards)) << xml;
    const std::size_t failure = xml.find("<failure");
    ASSERT_NE(failure, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<failure", failure + 1), std::string::npos) << xml;
    EXPECT_LT(xml.rfind("board 2: Simulated board 2", failure), failure) << xml;
    EXPECT_GT(xml.find("board 3: ", 0), failure) << xml;
}

// --- Board k in a rack run prints what a run of board k alone prints ----------------------

// The lines of board `board` in a rack run of several boards, without the tag, and
// without the device list entries and the summary.
std::vector<std::string> rackLinesOf(const std::string& out, int board) {
    const std::string tag = "B" + std::to_string(board) + "\t";
    std::vector<std::string> mine;
    for (const std::string& line : lines(out)) {
        if (startsWith(line, tag) && !startsWith(line, tag + "DeviceCombo\t") &&
            !startsWith(line, tag + "Summary: ")) {
            mine.push_back(line.substr(tag.size()));
        }
    }
    return mine;
}

// The pane lines of a run of one board, without the device list entries.
std::vector<std::string> singleLines(const std::string& out) {
    std::vector<std::string> mine;
    for (const std::string& line : lines(out)) {
        if (!startsWith(line, "DeviceCombo\t") && !startsWith(line, "Summary: ") &&
            !startsWith(line, "Ticks: ")) {
            mine.push_back(line);
        }
    }
    return mine;
}

// Lines of the results and readings panes after start-up's revision line.
std::vector<std::string> passLines(const std::vector<std::string>& paneLines) {
    std::vector<std::string> out;
    for (const std::string& line : paneLines) {
        if ((startsWith(line, "Memo1\t") || startsWith(line, "VoltsList\t")) &&
            !startsWith(line, "Memo1\tFPGA Rev code: ")) {
            out.push_back(line);
        }
    }
    return out;
}

const std::vector<std::string> allPanes{
    "--show", "results,trace,readings", "--passes", "6", "--interval", "0"};

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class RackBoardTest : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        const ChildResult result = runCli(withArgs({"--boards", "all"}, allPanes), rackSim);
        ASSERT_EQ(result.exitStatus, 1) << result.err;
        rackOut_ = new std::string(result.out);
    }
    static void TearDownTestSuite() {
        delete rackOut_;
        rackOut_ = nullptr;
    }
    static std::string* rackOut_;
};

std::string* RackBoardTest::rackOut_ = nullptr;

TEST_P(RackBoardTest, LinesEqualThoseOfARunOfThatBoardAlone) {
    const int board = GetParam();
    ASSERT_NE(rackOut_, nullptr);
    const std::vector<std::string> inRack = rackLinesOf(*rackOut_, board);
    ASSERT_FALSE(inRack.empty()) << "board " << board;

    // --boards k: the same identification, passes and reports, to the byte.
    const std::vector<std::string> alone{"--boards", std::to_string(board)};
    const ChildResult one = runCli(withArgs(alone, allPanes), rackSim);
    EXPECT_EQ(one.exitStatus, board == 2 ? 1 : 0) << one.err;
    EXPECT_EQ(singleLines(one.out), inRack) << commandLine(alone);

    // --board k takes board 0's ADC count; where board k has as many ADCs, its passes
    // print the same results and readings.
    if (rackAdcs[board] == rackAdcs[0]) {
        const std::vector<std::string> single{"--board", std::to_string(board)};
        const ChildResult run = runCli(withArgs(single, allPanes), rackSim);
        EXPECT_EQ(run.exitStatus, board == 2 ? 1 : 0) << run.err;
        EXPECT_EQ(passLines(singleLines(run.out)), passLines(inRack)) << commandLine(single);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, RackBoardTest, ::testing::Range(0, rackBoards),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Board" + std::to_string(info.param);
                         });

// --- Boards that go bad leave the others running -------------------------------------------

TEST(RackRun, BoardReachingMaxFailuresLeavesTheRun) {
    TempFile record("max_failures.jsonl");
    const std::vector<std::string> args{"--boards",   "0-3",        "--passes",       "4",
                                        "--interval", "0",          "--max-failures", "2",
                                        "--record",   record.path()};
    const ChildResult result =
        runCli(args, "boards=4;board2.fault.lost=always;board2.fault.lost.at=0;report=0");
    ASSERT_EQ(result.exitStatus, 1) << result.err;
    const std::vector<std::string> out = lines(result.out);
    EXPECT_NE(std::find(out.begin(), out.end(),
                        "B2\tMemo1\tBoard 2 left the run: 2 failed passes, the most allowed by "
                        "--max-failures"),
              out.end())
        << result.out;
    EXPECT_NE(std::find(out.begin(), out.end(),
                        boardSummary(2, 2, 2) + "; left the run after 2 failed passes"),
              out.end())
        << result.out;
    for (const int board : {0, 1, 3}) {
        EXPECT_NE(std::find(out.begin(), out.end(), boardSummary(board, 4, 0)), out.end())
            << "board " << board << "\n"
            << result.out;
    }
    EXPECT_EQ(out.back(), "Summary: 14 passes run, 2 failed");

    const std::vector<Json> entries = record.jsonLines();
    const std::vector<Json> left = ofType(entries, "board_left");
    ASSERT_EQ(left.size(), 1u) << record.text();
    EXPECT_EQ(left[0].at("board"), 2);
    EXPECT_EQ(left[0].at("reason"), "failures");
    EXPECT_EQ(left[0].at("failed"), 2);
    // Board 2 runs no pass after it left.
    std::uint64_t after = 0;
    bool seenLeft = false;
    for (const Json& line : entries) {
        seenLeft = seenLeft || line.at("type") == "board_left";
        after += seenLeft && line.at("type") == "pass" && line.at("board") == 2 ? 1 : 0;
    }
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(ofType(entries, "run_end").at(0).at("reason"), "passes");

    // fifo-depth-report reads the record, its board_left line included.
    fifo::test::ChildOptions report;
    report.args = {FIFO_REPORT_PATH, record.path()};
    const ChildResult read = fifo::test::runChild(report);
    EXPECT_EQ(read.exitStatus, 1) << read.err;  // failed passes, no error
    EXPECT_EQ(read.err, "");
    EXPECT_NE(read.out.find("board 3: Simulated board 3"), std::string::npos) << read.out;
}

TEST(RackRun, RunEndsWhenNoBoardIsLeft) {
    TempFile record("none_left.jsonl");
    const std::vector<std::string> args{"--boards",   "all",        "--passes",       "5",
                                        "--interval", "0",          "--max-failures", "1",
                                        "--record",   record.path()};
    const ChildResult result = runCli(args, "boards=3;fault.lost=always;report=0");
    ASSERT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(lines(result.out).back(), "Summary: 3 passes run, 3 failed");
    const std::vector<Json> entries = record.jsonLines();
    EXPECT_EQ(ofType(entries, "board_left").size(), 3u);
    EXPECT_EQ(ofType(entries, "run_end").at(0).at("reason"), "failures");
}

TEST(RackRun, StopOnFailureEndsTheWholeRun) {
    const std::vector<std::string> args{"--boards",   "all", "--passes",         "5",
                                        "--interval", "0",   "--stop-on-failure"};
    const ChildResult result = runCli(args, "boards=4;board1.fault.lost=@2;report=0");
    ASSERT_EQ(result.exitStatus, 1) << result.err;
    const std::vector<std::string> out = lines(result.out);
    // Board 1's second pass fails. The boards' passes run at once, so the second passes
    // of the others are under way by then: they run to their ends, and no board begins
    // a third.
    const std::vector<std::string> expected{boardSummary(0, 2, 0), boardSummary(1, 2, 1),
                                            boardSummary(2, 2, 0), boardSummary(3, 2, 0)};
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(out.end() - 6, out.end() - 2), expected) << result.out;
    EXPECT_EQ(out.back(), "Summary: 8 passes run, 1 failed");
}

// Boards 2 and 3 are listed by the library but answer every call with an error (status
// 2, all ones from PIO_In32): they fail every pass, and boards 0 and 1 run on unharmed.
TEST(RackRun, BoardWhoseCallsFailLeavesOthersRunning) {
    const std::vector<std::string> args{"--boards", "all", "--passes", "2", "--interval", "0"};
    const ChildResult result = runCli(args, "boards=2;highest_index=3;report=0");
    ASSERT_EQ(result.exitStatus, 1) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_GE(out.size(), 6u);
    const std::vector<std::string> expected{boardSummary(0, 2, 0), boardSummary(1, 2, 0),
                                            boardSummary(2, 2, 2), boardSummary(3, 2, 2)};
    EXPECT_EQ(std::vector<std::string>(out.end() - 6, out.end() - 2), expected) << result.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "B3\tMemo1\tFPGA Rev code: FFFFFFFF"), out.end())
        << result.out;
}

// The run ends with its last tick's passes, not an interval later when a next tick
// would have been due: two passes at 2 s take 2 s and a little (4 s with that wait).
TEST(RackRun, EndsWithTheLastTicksPasses) {
    const std::vector<std::string> args{"--boards", "all", "--passes", "2", "--interval", "2000"};
    const ChildResult result = runCli(args, "boards=3;report=0");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(lines(result.out).back(), "Summary: 6 passes run, 0 failed");
    EXPECT_GE(result.elapsed.count(), 2.0);
    EXPECT_LT(result.elapsed.count(), 3.5) << "waited for a tick after the last";
}

// A pass that overruns the interval makes the next tick late; the summary and the
// record count it. (At least one: a loaded machine may delay more.)
TEST(RackRun, LateTicksCountedInSummaryAndRecord) {
    TempFile record("late.jsonl");
    const std::vector<std::string> args{"--boards",   "0,1", "--passes", "4",
                                        "--interval", "100", "--record", record.path()};
    const ChildResult result =
        runCli(args, "boards=2;board0.fault.slow=@2;board0.fault.slow.ms=150;report=0");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_GE(out.size(), 2u);
    unsigned long long ticks = 0;
    unsigned long long late = 0;
    ASSERT_EQ(std::sscanf(out[out.size() - 2].c_str(), "Ticks: %llu run, %llu late", &ticks, &late),
              2)
        << result.out;
    EXPECT_EQ(ticks, 4u);
    EXPECT_GE(late, 1u);
    const Json end = ofType(record.jsonLines(), "run_end").at(0);
    EXPECT_EQ(end.at("ticks"), ticks);
    EXPECT_EQ(end.at("late_ticks"), late);

    // Each board counts the passes it started late: its summary line says how many,
    // its pass lines which; a tick is late when any of its passes was.
    std::map<int, std::uint64_t> latePasses;
    std::set<std::uint64_t> lateTicks;
    for (const Json& pass : ofType(record.jsonLines(), "pass")) {
        if (pass.value("late", false)) {
            ++latePasses[pass.at("board").get<int>()];
            lateTicks.insert(pass.at("pass").get<std::uint64_t>());
        }
    }
    EXPECT_EQ(lateTicks.size(), late) << result.out;
    EXPECT_GE(latePasses[0], 1u) << "board 0's pass 3 follows its slow pass 2";
    for (const int board : {0, 1}) {
        std::string expected = boardSummary(board, 4, 0);
        if (latePasses[board] > 0) {
            expected += "; " + std::to_string(latePasses[board]) + " started late";
        }
        EXPECT_NE(std::find(out.begin(), out.end(), expected), out.end()) << expected << "\n"
                                                                          << result.out;
    }
}

// --- Exact output of rack start-up and of a rack of one -------------------------------------

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    std::string sim;
    std::string out;  // without the Ticks line
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class RackOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RackOutputTest, PrintsExactLines) {
    const OutputCase& c = GetParam();
    const ChildResult result = runCli(c.args, c.sim);
    EXPECT_EQ(result.exitStatus, 0) << c.name << "\nstderr: " << result.err;
    std::string out;
    for (const std::string& line : lines(result.out)) {
        if (!startsWith(line, "Ticks: ")) {
            out += line + "\n";
        }
    }
    EXPECT_EQ(out, c.out) << c.name << ": " << commandLine(c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RackOutputTest,
    ::testing::Values(
        // Every board listed is identified on its own; entries carry their board's tag.
        OutputCase{"ListTwoOfThreeBoards",
                   {"--list", "--boards", "2,0", "--show", "results,trace"},
                   "boards=3;board2.id=0x7120;board2.rev=0x40102",
                   "B0\tDeviceCombo\t[0] Simulated board 0\n"
                   "B1\tDeviceCombo\t[1] Simulated board 1\n"
                   "B2\tDeviceCombo\t[2] Simulated board 2\n"
                   "B0\tMemo2\t\n"
                   "B0\tMemo2\tBRAXEL.BRD_GetDeviceID reported DeviceID: 4230\n"
                   "B0\tMemo2\tdual-ADC detected\n"
                   "B0\tMemo1\tFPGA Rev code: 00031507\n"
                   "B2\tMemo2\t\n"
                   "B2\tMemo2\tBRAXEL.BRD_GetDeviceID reported DeviceID: 7120\n"
                   "B2\tMemo2\tdual-ADC detected\n"
                   "B2\tMemo1\tFPGA Rev code: 00040102\n"},
        // Several boards: board and pane on every line, also with one pane shown.
        OutputCase{"TwoBoardsResultsOnly",
                   {"--boards", "0-1", "--passes", "2", "--interval", "0"},
                   "",
                   "B0\tMemo1\tFPGA Rev code: 00031507\n"
                   "B1\tMemo1\tFPGA Rev code: 00031507\n" +
                       boardSummary(0, 2, 0) + "\n" + boardSummary(1, 2, 0) +
                       "\n"
                       "Summary: 4 passes run, 0 failed\n"},
        // One board listed: the lines of a run of one board, board 1 identified itself.
        OutputCase{
            "OneBoardListed",
            {"--boards", "1", "--passes", "2", "--interval", "0", "--show", "trace"},
            "board1.rev=0x77;busy_us=0",
            [] {
                std::string out =
                    "\nBRAXEL.BRD_GetDeviceID reported DeviceID: 4234\nsingle ADC detected\n";
                for (int pass = 1; pass <= 2; ++pass) {
                    char line[128];
                    out += "\nPASS: " + std::to_string(pass) + "\n";
                    std::snprintf(line, sizeof line,
                                  "+38 >> %08X : Read existing ADC Control Value\n",
                                  pass == 1 ? 0u : 0x27880u);
                    out += line;
                    out += "+00 << 00000040 : Reset ADC FIFO\n";
                    for (unsigned c = 0; c < 8; ++c) {
                        std::snprintf(line, sizeof line,
                                      "+38 << %08X : Start one conversion\n"
                                      "+38 >> %08X : Check Busy ADC # 0\n",
                                      0x30880u | (c << 12), 0x20880u | (c << 12));
                        out += line;
                    }
                    out += "+28 >> 00000008 : Check ADC FIFO Depth\n";
                    for (unsigned c = 0; c < 8; ++c) {
                        std::snprintf(line, sizeof line, "+30 >> %08X : Read Data from ADC FIFO\n",
                                      0x10000u | (1000u * (c + 1)));
                        out += line;
                    }
                }
                return out + "Summary: 2 passes run, 0 failed\n";
            }()}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// --- A bad LIST: status 2 and a message before any board is touched -------------------------

struct BadListCase {
    const char* name;
    std::vector<std::string> args;
    std::string sim;
    const char* message;  // part of the message on stderr
};

void PrintTo(const BadListCase& c, std::ostream* os) {
    *os << c.name;
}

class RackBadListTest : public ::testing::TestWithParam<BadListCase> {};

TEST_P(RackBadListTest, RejectedWithStatus2AndNoOutput) {
    const BadListCase& c = GetParam();
    const ChildResult result = runCli(c.args, c.sim);
    EXPECT_EQ(result.exitStatus, 2) << c.name << ": " << commandLine(c.args);
    EXPECT_NE(result.err.find(c.message), std::string::npos)
        << c.name << ": stderr was: " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RackBadListTest,
    ::testing::Values(
        BadListCase{"UnknownBoard",
                    {"--boards", "2,7"},
                    "boards=6",
                    "board 7 is not among the boards the driver library reports (boards 0 to 5)"},
        BadListCase{"RangeBeyondTheBoards",
                    {"--boards", "4-9"},
                    "boards=6",
                    "board 6 is not among the boards the driver library reports"},
        BadListCase{"AllWithoutBoards", {"--boards", "all"}, "boards=0", "reports no board"},
        BadListCase{
            "ListWithoutBoards", {"--list", "--boards", "0"}, "boards=0", "reports no board"},
        BadListCase{"OpenRange", {"--boards", "1-"}, "", "'1-' is not a board index or range"},
        BadListCase{"Backwards", {"--boards", "3-1"}, "", "range '3-1' runs backwards"},
        BadListCase{"EmptyItem", {"--boards", "0,,1"}, "", "'' in '0,,1' is not a board index"},
        BadListCase{"Negative", {"--boards", "-1"}, "", "'-1' is not a board index"},
        BadListCase{"NotANumber", {"--boards", "first"}, "", "'first' is not a board index"},
        BadListCase{"Blank", {"--boards", "0, 1"}, "", "' 1' in '0, 1' is not a board index"},
        BadListCase{"BeyondInt", {"--boards", "2147483648"}, "", "is not a board index"},
        BadListCase{"NamedTwice", {"--boards", "0-3,2"}, "", "board 2 is named twice in '0-3,2'"},
        BadListCase{"WithBoard",
                    {"--board", "0", "--boards", "1"},
                    "",
                    "--board and --boards cannot be used together"},
        BadListCase{"ThreadsWithoutBoards",
                    {"--board", "0", "--threads", "2"},
                    "",
                    "--threads is for rack runs"},
        BadListCase{"NoThreads", {"--boards", "0", "--threads", "0"}, "", "0 is outside 1 to 1024"},
        BadListCase{
            "TooManyThreads", {"--boards", "0", "--threads", "1025"}, "", "outside 1 to 1024"}),
    [](const ::testing::TestParamInfo<BadListCase>& info) { return std::string(info.param.name); });

// --- Limits by board: INDEX=FILE ------------------------------------------------------------

// Each board named in --limits INDEX=FILE is checked against its own file, the others not;
// the record keeps each board's limits in its board object; an index that is not a board
// of the run stops the program before any board is identified.
TEST(RackLimits, EachNamedBoardCheckedAgainstItsOwnFile) {
    TempFile inLimits("in.csv");
    TempFile outLimits("out.csv");
    // Entry 0 reads 0.3125 V at range code 1 on every board.
    std::ofstream(inLimits.path(), std::ios::binary) << "entry,low,high\n0,0.3,0.32\n";
    std::ofstream(outLimits.path(), std::ios::binary) << "entry,low,high\n0,1,2\n";
    TempFile record("limits.jsonl");
    const std::vector<std::string> args = {
        "--boards",   "0-2",
        "--passes",   "3",
        "--interval", "0",
        "--record",   record.path(),
        "--limits",   "0=" + inLimits.path() + ",2=" + outLimits.path()};
    const ChildResult run = runCli(args, "boards=3;report=0");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    for (const std::string& line :
         {std::string("B0\tSummary: 3 passes run, 0 failed, 0 out of limits"),
          std::string("B1\tSummary: 3 passes run, 0 failed, 0 out of limits"),
          std::string("B2\tSummary: 3 passes run, 3 failed, 3 out of limits"),
          std::string("B2\tMemo1\tLimit, entry  0:  0.3125000 V outside  1.0000000 to  2.0000000 V")}) {
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
    const std::vector<Json> lines = record.jsonLines();
    ASSERT_FALSE(lines.empty());
    const Json& start = lines.front();
    EXPECT_FALSE(start.contains("limits")) << "no file for every board";
    ASSERT_EQ(start["boards"].size(), 3u);
    EXPECT_EQ(start["boards"][0]["limits"]["path"], inLimits.path());
    EXPECT_FALSE(start["boards"][1].contains("limits"));
    EXPECT_EQ(start["boards"][2]["limits"]["path"], outLimits.path());
    for (const Json& pass : ofType(lines, "pass")) {
        EXPECT_EQ(pass["out_of_limits"], pass["board"] == 2 ? 1 : 0) << pass.dump();
    }

    const ChildResult stray =
        runCli({"--boards", "0,1", "--limits", "3=" + inLimits.path()}, "boards=4;report=1");
    EXPECT_EQ(stray.exitStatus, 2);
    EXPECT_NE(stray.err.find("--limits 3=" + inLimits.path() +
                             ": board 3 is not one of the run's boards"),
              std::string::npos)
        << stray.err;
    EXPECT_EQ(stray.out, "");
}

// --- Overlapped passes: each board's lines are its lines alone ------------------------------

// Lines with each run of identical lines counted once: a conversion that stays busy is
// polled more or less often as the thread is shared.
std::vector<std::string> collapsed(const std::vector<std::string>& in) {
    std::vector<std::string> out;
    for (const std::string& line : in) {
        if (out.empty() || out.back() != line) {
            out.push_back(line);
        }
    }
    return out;
}

struct MixCase {
    const char* name;
    int boards;
    std::string sim;  // BRAXEL_SIM after the board count; every `at` given, no probability
    std::vector<std::string> args;  // besides --passes, --interval and --show
};

void PrintTo(const MixCase& c, std::ostream* os) {
    *os << c.name;
}

class RackMixTest : public ::testing::TestWithParam<MixCase> {};

// Every board's passes run at once with the others' (and on other threads with
// --threads), and still its lines are, without the tag, those of a run of that board
// alone, whatever goes wrong on it or on the others.
TEST_P(RackMixTest, EachBoardPrintsWhatItPrintsAlone) {
    const MixCase& c = GetParam();
    const std::string sim = "boards=" + std::to_string(c.boards) + ";report=0;" + c.sim;
    const std::vector<std::string> common =
        withArgs({"--passes", "5", "--interval", "0", "--show", "results,trace,readings"}, c.args);
    for (const char* threads : {"1", "3"}) {
        const std::vector<std::string> rackArgs =
            withArgs({"--boards", "all", "--threads", threads}, common);
        const ChildResult rack = runCli(rackArgs, sim);
        ASSERT_LE(rack.exitStatus, 1) << c.name << ": " << commandLine(rackArgs) << "\n"
                                      << rack.err;
        for (int board = 0; board < c.boards; ++board) {
            const std::vector<std::string> aloneArgs =
                withArgs({"--boards", std::to_string(board)}, common);
            const ChildResult alone = runCli(aloneArgs, sim);
            SCOPED_TRACE(std::string(c.name) + ", --threads " + threads + ", board " +
                         std::to_string(board));
            EXPECT_EQ(collapsed(rackLinesOf(rack.out, board)), collapsed(singleLines(alone.out)));
            const std::vector<std::string> summary = lines(alone.out);
            ASSERT_FALSE(summary.empty());
            EXPECT_NE(std::find(lines(rack.out).begin(), lines(rack.out).end(),
                                "B" + std::to_string(board) + "\t" + summary.back()),
                      lines(rack.out).end())
                << rack.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FaultMixes, RackMixTest,
    ::testing::Values(
        MixCase{"WordsLostAndDoubledDepthsOff",
                4,
                "board0.fault.lost=@2,5;board0.fault.lost.at=3;board1.fault.dup=@1,3;"
                "board1.fault.dup.at=0;board2.fault.depth_off=always;board2.fault.depth_off.n=-2",
                {}},
        MixCase{"GarbageStaleRotatedAndAFullFifo",
                4,
                "board0.fault.garbage=@2,4;board1.fault.stale=@3;board1.fault.stale.n=2;"
                "board1.fifo_capacity=5;board2.fault.rotate=always;board2.fault.rotate.by=2;"
                "board3.fault.garbage=@1,5;board3.fault.garbage.value=40",
                {}},
        // With doSleep on, a conversion in time is done by its first poll; one late or
        // stuck is polled as often as the shared thread allows.
        MixCase{"StuckAndLateConversions",
                4,
                "board0.fault.stuck=@2,3;board0.fault.stuck.at=5;"
                "board1.fault.late=always;board1.fault.late.at=1;board1.fault.late.us=300;"
                "board2.fault.stuck=always;board2.fault.stuck.at=0",
                {}},
        MixCase{"DifferentialRangeZeroASlowReadAndBadBoards",
                4,
                "highest_index=4;board1.fault.slow=@2;board1.fault.slow.ms=30;"
                "board2.fault.lost=@4;board2.fault.lost.at=1",
                {"--differential", "--range", "0"}}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// --- --threads: the same output, record and JUnit ---------------------------------------------

// What a record holds but the times: every line without "started", "ended", "t",
// "wall_us", "pid", "run_id" and "host"/"user" left as they are (the same machine).
std::vector<std::string> timeless(const std::vector<Json>& record) {
    std::vector<std::string> out;
    for (Json line : record) {
        for (const char* field : {"started", "ended", "t", "wall_us", "pid", "run_id"}) {
            line.erase(field);
        }
        out.push_back(line.dump());
    }
    return out;
}

// The record's lines of one board (its pass and board_left lines), in order.
std::vector<std::string> boardLines(const std::vector<std::string>& record, int board) {
    std::vector<std::string> out;
    for (const std::string& text : record) {
        const Json line = Json::parse(text);
        if (line.contains("board") && line.at("board").is_number() && line.at("board") == board) {
            out.push_back(text);
        }
    }
    return out;
}

// A JUnit file without its times: the durations, the run's start and the passes' times.
std::string withoutTimes(const std::string& xml) {
    static const std::regex times(
        R"((time(stamp)?="[^"]*")|(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z))");
    return std::regex_replace(xml, times, "(time)");
}

TEST(RackThreads, SameLinesRecordAndJUnitWithAnyNumberOfThreads) {
    const std::string sim =
        "boards=6;board3.id=0x7341;board4.id=0x5A44;board2.fault.lost=@3,5;"
        "board2.fault.lost.at=0;board4.fault.depth_off=@2;report=0";
    struct Run {
        std::string out;
        std::vector<std::string> record;
        std::string junit;
    };
    std::vector<Run> runs;
    for (const char* threads : {"1", "2", "4", "6"}) {
        TempFile record(std::string("threads_") + threads + ".jsonl");
        TempFile junit(std::string("threads_") + threads + ".xml");
        const std::vector<std::string> args{
            "--boards", "all",         "--threads", threads,     "--passes",
            "6",        "--interval",  "0",         "--show",    "results,trace,readings",
            "--record", record.path(), "--junit",   junit.path()};
        const ChildResult result = runCli(args, sim);
        ASSERT_EQ(result.exitStatus, 1) << commandLine(args) << "\n" << result.err;
        runs.push_back({result.out, timeless(record.jsonLines()), withoutTimes(junit.text())});
    }
    const Run& one = runs.front();
    for (std::size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        for (int board = 0; board < 6; ++board) {
            // Each board's lines in its order; boards' lines may come in another order.
            EXPECT_EQ(rackLinesOf(runs[k].out, board), rackLinesOf(one.out, board))
                << "board " << board;
            EXPECT_EQ(boardLines(runs[k].record, board), boardLines(one.record, board))
                << "board " << board;
        }
        // The summary, the ticks and the total close the output as ever.
        const std::vector<std::string> a = lines(runs[k].out);
        const std::vector<std::string> b = lines(one.out);
        ASSERT_GE(a.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(a.end() - 8, a.end() - 2),
                  std::vector<std::string>(b.end() - 8, b.end() - 2));
        EXPECT_TRUE(startsWith(a[a.size() - 2], "Ticks: 6 run, ")) << a[a.size() - 2];
        EXPECT_EQ(a.back(), b.back());
        EXPECT_EQ(runs[k].record.front(), one.record.front()) << "run_start";
        EXPECT_EQ(Json::parse(runs[k].record.back()).at("passes"), 36);
        EXPECT_EQ(runs[k].record.size(), one.record.size());
        EXPECT_EQ(runs[k].junit, one.junit);
    }
    // No line torn or split: every line is one of the board's panes, or a summary line.
    for (const Run& run : runs) {
        for (const std::string& line : lines(run.out)) {
            EXPECT_TRUE(startsWith(line, "B") || startsWith(line, "Ticks: ") ||
                        startsWith(line, "Summary: "))
                << line;
        }
    }
}

// --- A slow board delays only its own passes ----------------------------------------------------

// The passes of each board, from its summary line.
std::map<int, std::uint64_t> passesByBoard(const std::string& out) {
    std::map<int, std::uint64_t> passes;
    for (const std::string& line : lines(out)) {
        int board = 0;
        unsigned long long n = 0;
        if (std::sscanf(line.c_str(), "B%d\tSummary: %llu passes run", &board, &n) == 2) {
            passes[board] = n;
        }
    }
    return passes;
}

// 28 of 32 boards with a conversion stuck in every pass (5 ms of polls each). One board
// after another a tick would take some 170 ms and the healthy boards would get about 18
// passes in 3 s; with the waits shared out, every board keeps its own 100 ms cadence.
// The bounds are generous: a loaded machine may delay a few passes.
TEST(RackCadence, StuckBoardsDelayOnlyThemselves) {
    std::string sim = "boards=32;report=0";
    for (int board = 4; board < 32; ++board) {
        sim += ";board" + std::to_string(board) + ".fault.stuck=always;board" +
               std::to_string(board) + ".fault.stuck.at=0";
    }
    const std::vector<std::string> args{"--boards", "all", "--interval", "100", "--duration", "3s"};
    const ChildResult result = runCli(args, sim);
    ASSERT_EQ(result.exitStatus, 1) << result.err;
    const std::map<int, std::uint64_t> passes = passesByBoard(result.out);
    ASSERT_EQ(passes.size(), 32u) << result.out;
    for (int board = 0; board < 4; ++board) {
        EXPECT_GE(passes.at(board), 24u) << "healthy board " << board << "\n" << result.out;
        EXPECT_LE(passes.at(board), 31u) << "healthy board " << board;
    }
    for (int board = 4; board < 32; ++board) {
        EXPECT_GE(passes.at(board), 20u) << "stuck board " << board << "\n" << result.out;
    }
    EXPECT_NE(result.out.find("B5\tMemo1\tError, ADC # 0 channel 0 still busy after 5 ms"),
              std::string::npos);
}

// A driver call that blocks (the simulator's slow read: 600 ms in every pass of board 0)
// holds up its thread: with one thread every board waits for it (at most two passes of
// a board in each of board 0's, some 5 in 3 s), with two the boards on the other thread
// keep their cadence (30 passes in 3 s).
struct BlockingCase {
    const char* name;
    const char* threads;
    bool othersFree;  // boards 1 and 3 run on a thread of their own
};

void PrintTo(const BlockingCase& c, std::ostream* os) {
    *os << c.name;
}

class RackBlockingTest : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(RackBlockingTest, BlockingCallHoldsUpItsThreadsBoardsOnly) {
    const BlockingCase& c = GetParam();
    const std::vector<std::string> args{"--boards",   "all", "--threads",  c.threads,
                                        "--interval", "100", "--duration", "3s"};
    const ChildResult result =
        runCli(args, "boards=4;board0.fault.slow=always;board0.fault.slow.ms=600;report=0");
    ASSERT_EQ(result.exitStatus, 0) << c.name << "\n" << result.err;
    const std::map<int, std::uint64_t> passes = passesByBoard(result.out);
    ASSERT_EQ(passes.size(), 4u) << result.out;
    // Board 0 and, on its thread, board 2.
    for (const int board : {0, 2}) {
        EXPECT_LE(passes.at(board), 12u) << c.name << ", board " << board << "\n" << result.out;
    }
    for (const int board : {1, 3}) {
        if (c.othersFree) {
            EXPECT_GE(passes.at(board), 24u) << c.name << ", board " << board << "\n" << result.out;
        } else {
            EXPECT_LE(passes.at(board), 12u) << c.name << ", board " << board << "\n" << result.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RackBlockingTest,
                         ::testing::Values(BlockingCase{"OneThread", "1", false},
                                           BlockingCase{"TwoThreads", "2", true}),
                         [](const ::testing::TestParamInfo<BlockingCase>& info) {
                             return std::string(info.param.name);
                         });

// --- How signals end a rack run --------------------------------------------------------------

struct RackSignalCase {
    const char* name;
    int count;        // SIGINTs sent, 100 ms apart, once the first pass is recorded
    std::string sim;  // besides the boards
    const char* threads;
};

void PrintTo(const RackSignalCase& c, std::ostream* os) {
    *os << c.name;
}

class RackSignalTest : public ::testing::TestWithParam<RackSignalCase> {};

// The first Ctrl+C ends the run after the tick in progress: every board has run the same
// number of passes, boards with stuck conversions too. A second, during a tick that a
// slow read holds up, ends the passes under way at once: not completed, not counted.
TEST_P(RackSignalTest, EndsAfterTheTickOrCutsItsPassesShort) {
    const RackSignalCase& c = GetParam();
    TempFile record(std::string(c.name) + ".jsonl");
    const std::vector<std::string> args{"--boards", "all",        "--threads",  c.threads,
                                        "--passes", "0",          "--interval", "20",
                                        "--record", record.path()};
    bool sent = false;
    const ChildResult result = runCli(args, "boards=6;report=0;" + c.sim, [&](int pid) {
        if (!sent && record.text().find("\"type\":\"pass\"") != std::string::npos) {
            sent = true;
            for (int i = 0; i < c.count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(pid, SIGINT);
            }
        }
    });
    ASSERT_TRUE(sent) << c.name << ": the run never began its passes\n" << result.err;
    const std::vector<Json> entries = record.jsonLines();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().at("type"), "run_end") << c.name;
    EXPECT_EQ(entries.back().at("reason"), "interrupted") << c.name;
    std::map<int, std::uint64_t> counted;
    std::uint64_t cutShort = 0;
    for (const Json& pass : ofType(entries, "pass")) {
        if (pass.value("completed", true)) {
            ++counted[pass.at("board").get<int>()];
        } else {
            ++cutShort;
        }
    }
    const std::map<int, std::uint64_t> summaries = passesByBoard(result.out);
    EXPECT_EQ(summaries, counted) << c.name << "\n" << result.out;
    if (c.count == 1) {
        ASSERT_EQ(counted.size(), 6u) << c.name;
        for (const auto& [board, passes] : counted) {
            EXPECT_EQ(passes, counted.begin()->second) << c.name << ", board " << board;
        }
        EXPECT_EQ(cutShort, 0u) << c.name;
    } else {
        // Board 0's slow pass, and with it its thread's passes under way.
        EXPECT_GE(cutShort, 1u) << c.name;
        EXPECT_NE(result.out.find("B0\tMemo1\tPass not completed: the run was stopped during it"),
                  std::string::npos)
            << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RackSignalTest,
    ::testing::Values(RackSignalCase{"FirstEndsAfterTheTick", 1,
                                     "board1.fault.stuck=always;board1.fault.stuck.at=2;"
                                     "board4.fault.stuck=always;board4.fault.stuck.at=9",
                                     "1"},
                      RackSignalCase{"FirstEndsAfterTheTickOnThreeThreads", 1,
                                     "board1.fault.stuck=always;board1.fault.stuck.at=2;"
                                     "board4.fault.stuck=always;board4.fault.stuck.at=9",
                                     "3"},
                      RackSignalCase{"SecondCutsThePassesUnderWayShort", 2,
                                     "board0.fault.slow=@3;board0.fault.slow.ms=2000", "1"}),
    [](const ::testing::TestParamInfo<RackSignalCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
