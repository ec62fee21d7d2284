// Records of fifo-depth-cli runs on the built simulated board, read back as they are on
// disk and by fifo-depth-report: the record against the panes, runs cut short by
// kill -9, records that cannot be written, files that are no record.

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The folder name carries the process id, so test processes running at the same time don't share
// files. A leftover of the same name is removed and nothing is created in its place, so a caller
// sees a file there only once a program or the test writes one.
fs::path tempFile(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("record_cli_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    return path;
}

// Reads in binary so comparisons see the bytes as they are on disk. A file that does not exist
// reads as an empty string, which the sampler of the killed run relies on before the record
// appears.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty lines are kept, and a last line without its newline is returned like the others; a final
// newline adds no extra element. "a\n\nb" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The record's complete lines as JSON objects.
std::vector<Json> recordLines(const fs::path& path) {
    std::vector<Json> lines;
    for (const std::string& line : splitLines(readFile(path))) {
        // Json::parse throws on a line that is not JSON, so one damaged or half-written line fails
        // the calling test. Use this only on records whose run was allowed to end by itself.
        lines.push_back(Json::parse(line));
    }
    return lines;
}

// The fault settings reach the simulated board through BRAXEL_SIM in the child's environment, not
// through arguments. The sampler gets the child's process id while a run is under way, which lets
// a test act on the run or its record.
ChildResult runCli(std::vector<std::string> args, const std::string& sim,
                   std::function<void(int)> sample = {}) {
    ChildOptions options;
    options.args = {FIFO_CLI_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {"LD_LIBRARY_PATH=" FIFO_SIM_DIR, "LC_ALL=C", "BRAXEL_SIM=" + sim};
    options.timeLimit = std::chrono::seconds(60);
    options.sample = std::move(sample);
    return runChild(options);
}

// Needs no simulator settings: the report works from the record file alone.
ChildResult runReport(std::vector<std::string> args) {
    ChildOptions options;
    options.args = {FIFO_REPORT_PATH};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.timeLimit = std::chrono::seconds(60);
    return runChild(options);
}

// The lines of one pane of a run printed with several panes, grouped by pass: the
// empty line and the "PASS: N" line that open a pass and everything up to the next
// pass. Group 0 holds the start-up lines.
std::map<std::uint64_t, std::vector<std::string>> paneByPass(const std::string& out,
                                                             const std::string& pane) {
    std::map<std::uint64_t, std::vector<std::string>> groups;
    const std::string prefix = pane + "\t";
    std::uint64_t current = 0;
    for (const std::string& line : splitLines(out)) {
        // Lines of the other panes are skipped, so each pane is grouped by its own PASS headers,
        // however the panes interleave.
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string text = line.substr(prefix.size());
        if (text.rfind("PASS: ", 0) == 0) {
            const std::uint64_t pass = std::stoull(text.substr(6));
            // The empty line that opens a pass arrives before its header and has by then been
            // filed under the previous group, so it is moved over. This needs at least one earlier
            // line in the pane, since back() on an empty vector is undefined. The reference stays
            // valid when groups[pass] inserts, because std::map does not move its elements.
            std::vector<std::string>& previous = groups[current];
            groups[pass].push_back(previous.back());  // the empty line before the header
            previous.pop_back();
            current = pass;
        }
        groups[current].push_back(text);
    }
    return groups;
}

// The readings list of every pass: the word at the end of each entry line.
std::map<std::uint64_t, std::vector<std::string>> wordsByPass(const std::string& out) {
    std::map<std::uint64_t, std::vector<std::string>> words;
    // Readings carry no pass number, so they are assigned to the latest PASS header of the trace
    // pane. The run must therefore show both trace and readings, with the header printed ahead of
    // its words.
    std::uint64_t current = 0;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("Memo2\tPASS: ", 0) == 0) {
            // "Memo2\tPASS: " is 12 characters long, so the number starts at index 12.
            current = std::stoull(line.substr(12));
        } else if (line.rfind("VoltsList\t", 0) == 0) {
            words[current].push_back(line.substr(line.find_last_of(' ') + 1));
        }
    }
    return words;
}

// The record of a run with faults at known passes holds, line for line, what the
// panes showed: the words of every pass, and the results and trace lines of each
// failing pass.
TEST(RecordCliTest, RecordMatchesThePanes) {
    // Three different faults strike passes 3, 5 and 7, and the passes between them show that a
    // failure does not spill into its neighbours. All three panes are shown because the helpers
    // rebuild the expected record from them.
    const fs::path record = tempFile("panes.jsonl");
    const fs::path junit = tempFile("panes.xml");
    const ChildResult run =
        runCli({"--passes", "8", "--interval", "0", "--show", "results,trace,readings", "--record",
                record.string(), "--junit", junit.string()},
               "fault.lost=@3;fault.lost.at=5;fault.depth_off=@5;fault.depth_off.n=2;"
               "fault.stuck=@7;fault.stuck.at=2;report=0");
    ASSERT_EQ(run.exitStatus, 1) << run.err;

    const auto results = paneByPass(run.out, "Memo1");
    const auto trace = paneByPass(run.out, "Memo2");
    const auto words = wordsByPass(run.out);
    const std::vector<Json> lines = recordLines(record);
    // Must be an ASSERT, as the fixed indexes below depend on it. With run_start at index 0, the
    // line of pass N is lines[N] and run_end is lines[9].
    ASSERT_EQ(lines.size(), 10u) << "run_start, 8 passes, run_end";
    EXPECT_EQ(lines[0]["type"], "run_start");
    EXPECT_EQ(lines[0]["board"]["name"], "Simulated board 0");
    EXPECT_EQ(lines[0]["board"]["device_id"], "4230");
    // The plus-minus sign is written as its two UTF-8 bytes. The literal is split because a hex
    // escape takes every hex digit that follows, so the 5 would otherwise become part of \xB1.
    EXPECT_EQ(lines[0]["settings"]["range"],
              "\xC2\xB1"
              "5V");
    const std::set<std::uint64_t> failing = {3, 5, 7};
    for (std::uint64_t pass = 1; pass <= 8; ++pass) {
        const Json& line = lines[pass];
        SCOPED_TRACE("pass " + std::to_string(pass));
        EXPECT_EQ(line["type"], "pass");
        EXPECT_EQ(line["pass"], pass);
        EXPECT_EQ(line["ok"], failing.count(pass) == 0);
        EXPECT_EQ(line["words"].get<std::vector<std::string>>(), words.at(pass));
        if (failing.count(pass) != 0) {
            // The expected group includes the moved empty line and the PASS header, so the record
            // has to hold those too, not just the lines below them.
            EXPECT_EQ(line["results"].get<std::vector<std::string>>(), results.at(pass));
            EXPECT_EQ(line["trace"].get<std::vector<std::string>>(), trace.at(pass));
        } else {
            // A passing pass is recorded with its words only, and the results pane prints no
            // header for it, so paneByPass has no such group.
            EXPECT_FALSE(line.contains("results"));
            EXPECT_FALSE(line.contains("trace"));
            EXPECT_EQ(results.count(pass), 0u);
        }
    }
    EXPECT_EQ(lines[7]["stuck"], 1);
    EXPECT_EQ(lines[9]["type"], "run_end");
    EXPECT_EQ(lines[9]["reason"], "passes");
    EXPECT_EQ(lines[9]["passes"], 8);
    EXPECT_EQ(lines[9]["failed"], 3);

    // The report of that record, and its JUnit XML: the same as the run's own.
    const fs::path reportJunit = tempFile("report.xml");
    const ChildResult report = runReport({"--junit", reportJunit.string(), record.string()});
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    // 3 failed of 8 is 37.50 percent.
    EXPECT_NE(report.out.find("passes: 8, failed: 3 (37.50%)"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("first failure: pass 3 at "), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("last failure: pass 7 at "), std::string::npos) << report.out;
    // The kinds add up to four although three passes failed, so their sum is not the number of
    // failed passes.
    EXPECT_NE(report.out.find("failures by kind: depth too low 2, depth too high 1, depth beyond "
                              "belief (above 0x80000000) 0, conversion still busy 1"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("ended: passes, cleanly"), std::string::npos) << report.out;
    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<failure message=\"3 of 8 passes failed\""), std::string::npos) << xml;
    // Byte-for-byte equality means that whatever the run writes into its XML must be recoverable
    // from the record alone; a value known only to the live run, or the time of reporting, would
    // break this.
    EXPECT_EQ(readFile(reportJunit), xml);
}

// kill -9 at any moment leaves every completed pass on disk, and the report reads it.
TEST(RecordCliTest, KilledRunLeavesAReadableRecord) {
    // With --passes 0 the pass count does not end the run; the sampler does, once the record is
    // long enough.
    const fs::path record = tempFile("killed.jsonl");
    const ChildResult run =
        runCli({"--passes", "0", "--interval", "0", "--record", record.string()}, "report=0",
               [&](int pid) {
                   const std::string text = readFile(record);
                   // 200 newlines are the run_start line and 199 complete passes, hence the bound
                   // of 199 below. SIGKILL cannot be caught, so the program gets no chance to
                   // write an ending.
                   if (std::count(text.begin(), text.end(), '\n') >= 200) {
                       ::kill(pid, SIGKILL);
                   }
               });
    ASSERT_EQ(run.signal, SIGKILL);
    std::uint64_t passes = 0;
    // Searches the text instead of using recordLines, because the kill may cut the last line short
    // and parsing it would throw.
    for (const std::string& line : splitLines(readFile(record))) {
        passes += line.find("\"type\":\"pass\"") != std::string::npos ? 1 : 0;
    }
    ASSERT_GE(passes, 199u);
    const ChildResult report = runReport({record.string()});
    // No fault is set in this run, so status 1 goes with the abrupt end here, not with failed
    // passes.
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    EXPECT_NE(report.out.find("ended abruptly after pass " + std::to_string(passes)),
              std::string::npos)
        << report.out << report.err;
}

// An empty file stands for a fresh temporary path, and an empty message for one built from that
// path; neither is known when the table is written. passesRun tells whether a summary line is
// expected.
struct RecordErrorCase {
    const char* name;
    std::string file;
    bool removeMidRun;
    std::string message;  // on standard error
    bool passesRun;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a parameter is printed as raw bytes.
void PrintTo(const RecordErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordErrorTest : public ::testing::TestWithParam<RecordErrorCase> {};

// A record that cannot be written ends the run after the current pass with the message
// and exit status 2; one that cannot be opened stops the run before any pass.
TEST_P(RecordErrorTest, EndsWithStatus2AndTheReason) {
    const RecordErrorCase& c = GetParam();
    const std::string file = c.file.empty() ? tempFile("removed.jsonl").string() : c.file;
    const ChildResult run =
        runCli({"--passes", "0", "--interval", "10", "--record", file}, "report=0", [&](int) {
            // removeMidRun is tested first so that rows naming a real path, such as /dev/full,
            // never have it removed. The existence check precedes file_size, which throws on a
            // missing file, and the size threshold makes sure that recording is well under way.
            if (c.removeMidRun && fs::exists(file) && fs::file_size(file) > 1000) {
                fs::remove(file);
            }
        });
    EXPECT_EQ(run.exitStatus, 2) << c.name << "\n" << run.err;
    const std::string message = c.message.empty() ? file + " was removed or replaced" : c.message;
    EXPECT_NE(run.err.find(message), std::string::npos) << c.name << "\n" << run.err;
    // Compares both ways: a record lost during the run still ends with a summary, while one that
    // never opened must print none.
    EXPECT_EQ(run.out.find("Summary: ") != std::string::npos, c.passesRun) << c.name << run.out;
}

// On Linux /dev/full opens normally and fails each write with "No space left on device", which
// exercises the write error apart from the open error.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordErrorTest,
    ::testing::Values(
        RecordErrorCase{"DiskFull", "/dev/full", false,
                        "fifo-depth-cli: record stopped: cannot write /dev/full: No space left on "
                        "device\n",
                        true},
        RecordErrorCase{"RemovedMidRun", "", true, "", true},
        RecordErrorCase{"CannotOpen", "/nonexistent-folder/r.jsonl", false,
                        "fifo-depth-cli: cannot record the run: cannot open "
                        "/nonexistent-folder/r.jsonl: No such file or directory\n",
                        false}),
    [](const ::testing::TestParamInfo<RecordErrorCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must be
        // unique within the suite.
        return std::string(info.param.name);
    });

// How a run ends: its summary, its exit status and the reason in its record.
struct EndCase {
    // Also names the record file, so it must be usable as a file name.
    const char* name;
    std::vector<std::string> args;
    std::string sim;
    int status;
    std::string summary;  // empty: checked by passes range
    const char* reason;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, EndsAsAsked) {
    const EndCase& c = GetParam();
    const fs::path record = tempFile(std::string(c.name) + ".jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--record", record.string()});
    const ChildResult run = runCli(args, c.sim);
    EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.err;
    const std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty()) << c.name;
    // The reason is read from the last line, so a run that stopped without writing its ending
    // fails here.
    EXPECT_EQ(lines.back()["reason"], c.reason) << c.name;
    if (!c.summary.empty()) {
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << c.name << "\n" << run.out;
    } else {
        // 1 s at 100 ms: about 10 passes, fewer on a loaded machine.
        EXPECT_GE(lines.back()["passes"], 3) << c.name;
        // Eleven allows for a pass at both ends of the second: 0, 100, ... 1000 ms.
        EXPECT_LE(lines.back()["passes"], 11) << c.name;
    }
}

// Lost words at pass 3 stop the first row after 3 passes with 1 failure. The second reaches its
// limit of 2 failures at pass 4, so the fault set for pass 6 is never met. In the last row both
// limits are given, and 3 passes are over long before the hour.
INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndTest,
    ::testing::Values(EndCase{"StopOnFailure",
                              {"--passes", "0", "--interval", "0", "--stop-on-failure"},
                              "fault.lost=@3;report=0",
                              1,
                              "Summary: 3 passes run, 1 failed\n",
                              "failure"},
                      EndCase{"MaxFailures",
                              {"--passes", "0", "--interval", "0", "--max-failures", "2"},
                              "fault.lost=@2,4,6;report=0",
                              1,
                              "Summary: 4 passes run, 2 failed\n",
                              "failures"},
                      EndCase{"Duration", {"--duration", "1s"}, "", 0, "", "duration"},
                      EndCase{"PassesBeforeDuration",
                              {"--passes", "3", "--duration", "1h", "--interval", "0"},
                              "",
                              0,
                              "Summary: 3 passes run, 0 failed\n",
                              "passes"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(ReportTest, GarbageIsACleanError) {
    const fs::path garbage = tempFile("garbage.bin");
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end; it counts 13 bytes. "\x7f" stands apart since E is a hex digit. The temporary stream
    // closes at the end of the statement, so the file is complete before the report reads it.
    std::ofstream(garbage, std::ios::binary) << std::string(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
        13);
    const ChildResult report = runReport({garbage.string()});
    EXPECT_EQ(report.exitStatus, 2);
    EXPECT_EQ(report.err.rfind("fifo-depth-report: " + garbage.string() + ":1: not JSON", 0), 0u)
        << report.err;
    EXPECT_EQ(report.out, "");
}

TEST(ReportTest, VersionIsTheProjectVersion) {
    const ChildResult cli = runCli({"--version"}, "");
    const ChildResult report = runReport({"--version"});
    EXPECT_EQ(cli.exitStatus, 0);
    EXPECT_EQ(cli.out, FIFO_VERSION "\n");
    EXPECT_EQ(report.out, FIFO_VERSION "\n");
}

}  // namespace
}  // namespace fifo::test
