// fifo-depth-cli on a driver library that calls exit(0) or quick_exit(0) in the middle of
// a run, a single-board run and a rack run: the program ends with its own status, never
// 0, and leaves the JUnit file and the record's run_end (reason library_exit), which
// fifo-depth-report and the database import read.

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int libraryEndedStatus = 70;

fs::path tempDir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("library_exit_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Json> recordLines(const fs::path& path) {
    std::vector<Json> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(Json::parse(line));
    }
    return lines;
}

struct ExitCase {
    const char* name;
    std::vector<std::string> boards;  // the options that choose the boards
    const char* call;                 // FIFO_EXIT_CALL
};

class LibraryExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(LibraryExitTest, TheRunEndsWithItsOwnStatusAndLeavesItsVerdict) {
    const ExitCase& c = GetParam();
    const fs::path dir = tempDir(c.name);
    const fs::path record = dir / "run.jsonl";
    const fs::path junit = dir / "run.xml";
    ChildOptions child;
    child.args = {FIFO_CLI_PATH, "--passes",      "100",     "--interval",  "0",
                  "--record",    record.string(), "--junit", junit.string()};
    child.args.insert(child.args.end(), c.boards.begin(), c.boards.end());
    // Some 17 passes of a two-ADC board in.
    child.env = {std::string("LD_LIBRARY_PATH=") + FIFO_EXITING_LIBRARY_DIR,
                 "FIFO_EXIT_AT_WRITE=300", std::string("FIFO_EXIT_CALL=") + c.call,
                 "BRAXEL_SIM=report=0"};
    const ChildResult r = runChild(child);

    EXPECT_EQ(r.exitStatus, libraryEndedStatus) << r.err;
    EXPECT_NE(r.err.find("fifo-depth-cli: the driver library ended the program during the run; "
                         "exit status 70\n"),
              std::string::npos)
        << r.err;

    const std::vector<Json> lines = recordLines(record);
    ASSERT_GE(lines.size(), 2u);
    const Json& end = lines.back();
    EXPECT_EQ(end["type"], "run_end") << end.dump();
    EXPECT_EQ(end["reason"], "library_exit");
    std::uint64_t passes = 0;
    for (const Json& line : lines) {
        passes += line["type"] == "pass" ? 1 : 0;
    }
    EXPECT_GT(passes, 0u);
    EXPECT_LT(passes, c.boards.empty() ? 100u : 200u) << "ended in the middle of the run";
    EXPECT_EQ(end["passes"], passes);

    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<error message=\"run interrupted: the driver library ended the program\" "
                       "type=\"library_exit\""),
              std::string::npos)
        << xml;

    ChildOptions report;
    report.args = {FIFO_REPORT_PATH, record.string()};
    const ChildResult text = runChild(report);
    EXPECT_EQ(text.exitStatus, 1) << text.err;
    EXPECT_NE(text.out.find("  ended: library_exit, by an error at "), std::string::npos)
        << text.out;

    report.args = {FIFO_REPORT_PATH, "--db", "sqlite:" + (dir / "results.db").string(),
                   record.string()};
    const ChildResult db = runChild(report);
    EXPECT_EQ(db.exitStatus, 0) << db.err;
    EXPECT_NE(db.out.find("results.db: added 1 run, "), std::string::npos) << db.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LibraryExitTest,
    ::testing::Values(ExitCase{"OneBoardExit", {}, "exit"},
                      ExitCase{"OneBoardQuickExit", {}, "quick_exit"},
                      ExitCase{"RackExit", {"--boards", "0-1", "--threads", "2"}, "exit"},
                      ExitCase{"RackQuickExit", {"--boards", "0-1"}, "quick_exit"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
