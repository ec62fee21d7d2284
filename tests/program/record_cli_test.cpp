// Records of fifo-depth-cli runs on the built simulated board, read back as they are on
// disk and by fifo-depth-report: the record against the panes, runs cut short by
// kill -9, records that cannot be written, files that are no record, compressed records
// against plain ones, the record's size told at the start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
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
#include "record/compressed.h"
#include "record/record_reader.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

fs::path tempFile(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("record_cli_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    // A folder too: one left by an earlier run whose process had the same id.
    fs::remove_all(path);
    return path;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A pass's "results" or "trace" as the pane's lines: an element {"line", "repeat": N}
// stands for N identical consecutive lines.
std::vector<std::string> expandLines(const Json& array) {
    std::vector<std::string> lines;
    for (const Json& element : array) {
        if (element.is_object()) {
            EXPECT_GE(element["repeat"].get<int>(), 2) << element.dump();
            lines.insert(lines.end(), element["repeat"].get<std::size_t>(),
                         element["line"].get<std::string>());
        } else {
            lines.push_back(element.get<std::string>());
        }
    }
    return lines;
}

// The record's complete lines as JSON objects.
std::vector<Json> recordLines(const fs::path& path) {
    std::vector<Json> lines;
    for (const std::string& line : splitLines(readFile(path))) {
        lines.push_back(Json::parse(line));
    }
    return lines;
}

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
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string text = line.substr(prefix.size());
        if (text.rfind("PASS: ", 0) == 0) {
            const std::uint64_t pass = std::stoull(text.substr(6));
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
    std::uint64_t current = 0;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("Memo2\tPASS: ", 0) == 0) {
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
    ASSERT_EQ(lines.size(), 10u) << "run_start, 8 passes, run_end";
    EXPECT_EQ(lines[0]["type"], "run_start");
    EXPECT_EQ(lines[0]["board"]["name"], "Simulated board 0");
    EXPECT_EQ(lines[0]["board"]["device_id"], "4230");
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
            EXPECT_EQ(expandLines(line["results"]), results.at(pass));
            EXPECT_EQ(expandLines(line["trace"]), trace.at(pass));
        } else {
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
    EXPECT_NE(report.out.find("passes: 8, failed: 3 (37.50%)"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("first failure: pass 3 at "), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("last failure: pass 7 at "), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("failures by kind: depth too low 2, depth too high 1, depth beyond "
                              "belief (above 0x80000000) 0, conversion still busy 1"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("ended: passes, cleanly"), std::string::npos) << report.out;
    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<failure message=\"3 of 8 passes failed\""), std::string::npos) << xml;
    EXPECT_EQ(readFile(reportJunit), xml);
}

// A board name with controls in it: the record keeps its bytes, the JUnit files of both
// programs stay well-formed XML (xmllint, a strict parser, reads them), and the report
// shows the controls as escapes.
TEST(RecordCliTest, ControlsInABoardNameAreKeptAndShownAsEscapes) {
    const fs::path record = tempFile("controls.jsonl");
    const fs::path junit = tempFile("controls.xml");
    const fs::path reportJunit = tempFile("controls-report.xml");
    const std::string name("A\x1B[2J\x07\x00Z\x01", 9);
    const ChildResult run = runCli({"--passes", "2", "--interval", "0", "--record", record.string(),
                                    "--junit", junit.string()},
                                   "board0.name=A\\x1B[2J\\x07\\x00Z\\x01;fault.lost=@2");
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    const std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["board"]["name"], name);

    const ChildResult report = runReport({"--junit", reportJunit.string(), record.string()});
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    EXPECT_NE(report.out.find("  board 0: A\\x1B[2J\\x07\\x00Z\\x01 (serial none"),
              std::string::npos)
        << report.out;
    for (const fs::path& xml : {junit, reportJunit}) {
        ChildOptions lint;
        lint.args = {FIFO_XMLLINT, "--noout", xml.string()};
        const ChildResult parsed = runChild(lint);
        EXPECT_EQ(parsed.exitStatus, 0) << xml << ": " << parsed.err;
        EXPECT_NE(readFile(xml).find("name=\"board 0: A\\x1B[2J\\x07\\x00Z\\x01\""),
                  std::string::npos)
            << readFile(xml);
    }
}

// What a record holds, as the streaming reader hands it over.
struct ReadBack final : record::RecordVisitor {
    std::vector<record::RunStartLine> starts;
    std::vector<record::PassLine> passes;

    void runStart(const record::RunStartLine& start, std::uint64_t) override {
        starts.push_back(start);
    }
    void pass(const record::PassLine& pass, std::uint64_t) override { passes.push_back(pass); }
};

bool isVersion4Uuid(const std::string& id) {
    static const std::regex uuid(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, uuid);
}

// The run details given on the command line reach the record: each run's own ID, the
// header (the station the host's name unless given), each board's serial number; and
// every pass its wall time.
TEST(RecordCliTest, RunDetailsReachTheRecord) {
    const fs::path record = tempFile("details.jsonl");
    const ChildResult one =
        runCli({"--passes", "2", "--interval", "0", "--operator", "J\xC3\xB6rg", "--lot", "L-17",
                "--serial", "SN 0042", "--record", record.string()},
               "report=0");
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    const ChildResult rack = runCli(
        {"--boards", "all", "--passes", "2", "--interval", "0", "--station", "Rack 3", "--note",
         "after the fan swap", "--serial", "2=C-3,0=A-1", "--record", record.string()},
        "boards=3;report=0");
    ASSERT_EQ(rack.exitStatus, 0) << rack.err;

    std::ifstream in(record, std::ios::binary);
    ReadBack read;
    record::readRecord(in, record.string(), read);
    ASSERT_EQ(read.starts.size(), 2u);
    const record::RunStartLine& first = read.starts[0];
    const record::RunStartLine& second = read.starts[1];
    ASSERT_TRUE(first.runId && second.runId);
    EXPECT_TRUE(isVersion4Uuid(*first.runId)) << *first.runId;
    EXPECT_TRUE(isVersion4Uuid(*second.runId)) << *second.runId;
    EXPECT_NE(*first.runId, *second.runId);

    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    ASSERT_TRUE(first.header && second.header);
    EXPECT_EQ(*first.header,
              (record::RunHeader{"J\xC3\xB6rg", std::string(host), "L-17", std::nullopt}));
    EXPECT_EQ(*second.header,
              (record::RunHeader{std::nullopt, "Rack 3", std::nullopt, "after the fan swap"}));
    ASSERT_EQ(first.boards.size(), 1u);
    EXPECT_EQ(first.boards[0].serial, "SN 0042");
    ASSERT_EQ(second.boards.size(), 3u);
    EXPECT_EQ(second.boards[0].serial, "A-1");
    EXPECT_EQ(second.boards[1].serial, std::nullopt);
    EXPECT_EQ(second.boards[2].serial, "C-3");

    // A 16-channel pass with doSleep on waits 34 x 30 us by design.
    ASSERT_EQ(read.passes.size(), 8u);
    for (const record::PassLine& pass : read.passes) {
        ASSERT_TRUE(pass.wallUs.has_value()) << "board " << pass.board << " pass " << pass.pass;
        EXPECT_GE(*pass.wallUs, pass.expected == 16 ? 1020u : 0u)
            << "board " << pass.board << " pass " << pass.pass;
        EXPECT_LT(*pass.wallUs, 10'000'000u) << "board " << pass.board << " pass " << pass.pass;
    }

    // The report says them, as text and on its page.
    const fs::path html = tempFile("details.html");
    const ChildResult report = runReport({"--html", html.string(), record.string()});
    ASSERT_EQ(report.exitStatus, 0) << report.err;
    for (const std::string& said :
         {"run ID: " + *first.runId + "\n",
          "operator: J\xC3\xB6rg, station: " + std::string(host) + ", lot: L-17, note: none\n",
          std::string("board 0: Simulated board 0 (serial SN 0042, "), "run ID: " + *second.runId,
          std::string("operator: none, station: Rack 3, lot: none, note: after the fan swap\n"),
          std::string("board 2: Simulated board 2 (serial C-3, ")}) {
        EXPECT_NE(report.out.find(said), std::string::npos) << said << "\n" << report.out;
    }
    const std::string page = readFile(html);
    for (const std::string said : {"J\xC3\xB6rg", "Rack 3", "after the fan swap",
                                   "<td>SN 0042</td>", "<td>A-1</td>", "<td>C-3</td>"}) {
        EXPECT_NE(page.find(said), std::string::npos) << said;
    }
}

// kill -9 at any moment leaves every completed pass on disk, and the report reads it.
TEST(RecordCliTest, KilledRunLeavesAReadableRecord) {
    const fs::path record = tempFile("killed.jsonl");
    const ChildResult run =
        runCli({"--passes", "0", "--interval", "0", "--record", record.string()}, "report=0",
               [&](int pid) {
                   const std::string text = readFile(record);
                   if (std::count(text.begin(), text.end(), '\n') >= 200) {
                       ::kill(pid, SIGKILL);
                   }
               });
    ASSERT_EQ(run.signal, SIGKILL);
    std::uint64_t passes = 0;
    for (const std::string& line : splitLines(readFile(record))) {
        passes += line.find("\"type\":\"pass\"") != std::string::npos ? 1 : 0;
    }
    ASSERT_GE(passes, 199u);
    const ChildResult report = runReport({record.string()});
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    EXPECT_NE(report.out.find("ended abruptly after pass " + std::to_string(passes)),
              std::string::npos)
        << report.out << report.err;
}

struct RecordErrorCase {
    const char* name;
    std::string file;
    bool removeMidRun;
    std::string message;  // on standard error
    bool passesRun;
};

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
            if (c.removeMidRun && fs::exists(file) && fs::file_size(file) > 1000) {
                fs::remove(file);
            }
        });
    EXPECT_EQ(run.exitStatus, 2) << c.name << "\n" << run.err;
    const std::string message = c.message.empty() ? file + " was removed or replaced" : c.message;
    EXPECT_NE(run.err.find(message), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out.find("Summary: ") != std::string::npos, c.passesRun) << c.name << run.out;
}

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
        return std::string(info.param.name);
    });

// How a run ends: its summary, its exit status and the reason in its record.
struct EndCase {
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
    EXPECT_EQ(lines.back()["reason"], c.reason) << c.name;
    if (!c.summary.empty()) {
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << c.name << "\n" << run.out;
    } else {
        // 1 s at 100 ms: about 10 passes, fewer on a loaded machine.
        EXPECT_GE(lines.back()["passes"], 3) << c.name;
        EXPECT_LE(lines.back()["passes"], 11) << c.name;
    }
}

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

// A conversion that never ends leaves thousands of identical poll lines in its pass's
// trace; the record keeps them as one element, so a stuck pass costs a few KB.
TEST(RecordCliTest, StuckPassesStaySmall) {
    const fs::path record = tempFile("stuck.jsonl");
    const ChildResult run = runCli({"--passes", "3", "--interval", "0", "--show", "results,trace",
                                    "--record", record.string()},
                                   "fault.stuck=always;report=0");
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    const auto shown = paneByPass(run.out, "Memo2");
    int passes = 0;
    for (const std::string& line : splitLines(readFile(record))) {
        const Json json = Json::parse(line);
        if (json["type"] != "pass") {
            continue;
        }
        ++passes;
        EXPECT_LE(line.size() + 1, 8000u) << "pass " << json["pass"];
        const Json& trace = json["trace"];
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const Json& e) {
            return e.is_object();
        })) << "the busy polls are one element";
        // However many polls the machine fitted into the 5 ms, each is still there.
        EXPECT_EQ(expandLines(trace), shown.at(json["pass"].get<std::uint64_t>()))
            << "pass " << json["pass"];
    }
    EXPECT_EQ(passes, 3);
}

// --- How a signal ends a run: status, run_end, JUnit --------------------------------------

struct SignalCase {
    const char* name;
    int signal;
    int count;  // signals sent: the second cuts the pass in progress short
    std::vector<std::string> args;
    std::string sim;
    int status;
    const char* reason;
    bool junitError;  // "run interrupted after pass N"
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalEndTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEndTest, LeavesRunEndJUnitAndAnHonestStatus) {
    const SignalCase& c = GetParam();
    const fs::path record = tempFile(std::string(c.name) + ".jsonl");
    const fs::path junit = tempFile(std::string(c.name) + ".xml");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--record", record.string(), "--junit", junit.string()});
    bool sent = false;
    const ChildResult run = runCli(args, c.sim + ";report=0", [&](int pid) {
        // Once the first pass is on the disk, the run is in its passes.
        const std::string text = readFile(record);
        if (!sent && text.find("\"type\":\"pass\"") != std::string::npos) {
            sent = true;
            for (int i = 0; i < c.count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(pid, c.signal);
            }
        }
    });
    ASSERT_TRUE(sent) << c.name << ": the run never began its passes\n" << run.err;
    EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.err;
    const std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty()) << c.name;
    const Json& end = lines.back();
    EXPECT_EQ(end["type"], "run_end") << c.name;
    EXPECT_EQ(end["reason"], c.reason) << c.name;
    const std::string xml = readFile(junit);
    const std::string error =
        "<error message=\"run interrupted after pass " + std::to_string(end["passes"].get<int>());
    EXPECT_EQ(xml.find(error) != std::string::npos, c.junitError) << c.name << "\n" << xml;
    EXPECT_EQ(xml.find("<error") != std::string::npos, c.junitError) << c.name << "\n" << xml;
    if (c.signal == SIGINT) {
        EXPECT_NE(run.err.find("the run stops after the pass in progress; a second Ctrl+C stops "
                               "it now"),
                  std::string::npos)
            << c.name << "\n"
            << run.err;
    }
    // A pass cut short is neither good nor failed, and counted in neither total.
    std::uint64_t counted = 0;
    std::uint64_t cutShort = 0;
    for (const Json& line : lines) {
        if (line["type"] == "pass") {
            const bool completed = line.value("completed", true);
            counted += completed ? 1 : 0;
            cutShort += completed ? 0 : 1;
            EXPECT_EQ(line["ok"].is_null(), !completed) << c.name << ": " << line.dump();
        }
    }
    EXPECT_EQ(end["passes"].get<std::uint64_t>(), counted) << c.name;
    EXPECT_EQ(cutShort, c.count == 2 ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndTest,
    ::testing::Values(
        // Without an end condition, Ctrl+C and SIGTERM are the normal end: 0 or 1.
        SignalCase{"InterruptEndsARunWithoutEnd",
                   SIGINT,
                   1,
                   {"--passes", "0", "--interval", "10"},
                   "",
                   0,
                   "interrupted",
                   false},
        SignalCase{"TerminateEndsARunWithoutEnd",
                   SIGTERM,
                   1,
                   {"--passes", "0", "--interval", "10"},
                   "",
                   0,
                   "terminated",
                   false},
        SignalCase{"InterruptAfterAFailure",
                   SIGINT,
                   1,
                   {"--passes", "0", "--interval", "10"},
                   "fault.lost=@1",
                   1,
                   "interrupted",
                   false},
        SignalCase{"HangupEndsARunWithoutEnd",
                   SIGHUP,
                   1,
                   {"--passes", "0", "--interval", "10"},
                   "",
                   129,
                   "hangup",
                   true},
        // Before the end asked for: 128 + the signal, and an error in the JUnit testcase.
        SignalCase{"InterruptBeforeThePasses",
                   SIGINT,
                   1,
                   {"--passes", "100000", "--interval", "10"},
                   "",
                   130,
                   "interrupted",
                   true},
        SignalCase{"TerminateBeforeTheDuration",
                   SIGTERM,
                   1,
                   {"--duration", "1h", "--interval", "10"},
                   "",
                   143,
                   "terminated",
                   true},
        SignalCase{"HangupBeforeThePasses",
                   SIGHUP,
                   1,
                   {"--passes", "100000", "--interval", "10"},
                   "",
                   129,
                   "hangup",
                   true},
        // Pass 2 waits 3 s in its first register read; the second Ctrl+C ends it there.
        SignalCase{"SecondInterruptCutsThePassShort",
                   SIGINT,
                   2,
                   {"--passes", "5", "--interval", "0"},
                   "fault.slow=@2;fault.slow.ms=3000",
                   130,
                   "interrupted",
                   true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// --- A standard output that cannot be written -----------------------------------------------

// Runs fifo-depth-cli through bash, for its output redirections; `script` holds "$CLI".
ChildResult runCliScript(const std::string& script) {
    ChildOptions options;
    options.args = {"/bin/bash", "-c", script};
    options.env = {"LD_LIBRARY_PATH=" FIFO_SIM_DIR, "LC_ALL=C", "BRAXEL_SIM=report=0",
                   "CLI=" FIFO_CLI_PATH};
    options.timeLimit = std::chrono::seconds(60);
    return runChild(options);
}

// The reader of the output goes away mid-run (| head): the run ends at the pass
// boundary with status 2, its summary on standard error, run_end and JUnit written.
TEST(OutputClosedTest, ClosedPipeEndsTheRunWithItsVerdict) {
    const fs::path record = tempFile("pipe.jsonl");
    const fs::path junit = tempFile("pipe.xml");
    const ChildResult run = runCliScript("\"$CLI\" --passes 0 --interval 0 --show trace --record " +
                                         record.string() + " --junit " + junit.string() +
                                         " | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: cannot write to standard output: Broken pipe"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\nSummary: "), std::string::npos) << run.err;
    const std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["reason"], "output_closed");
    EXPECT_NE(readFile(junit).find("<error message=\"the run ended early: output_closed\""),
              std::string::npos);
}

// Under nohup a hang-up does not end the run: a signal ignored on entry stays ignored.
TEST(SignalIgnoredTest, HangupIgnoredOnEntryStaysIgnored) {
    const fs::path record = tempFile("nohup.jsonl");
    const ChildResult run =
        runCliScript("trap '' HUP; \"$CLI\" --passes 0 --interval 10 --record " + record.string() +
                     " & pid=$!; sleep 0.5; kill -HUP $pid; sleep 0.3; kill -TERM $pid; wait $pid");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<Json> lines = recordLines(record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["reason"], "terminated");
}

class UnwritableOutputTest : public ::testing::TestWithParam<const char*> {};

// Standard output closed or on a full disk: status 2 before any board is changed.
TEST_P(UnwritableOutputTest, Status2) {
    const ChildResult run = runCliScript(std::string("\"$CLI\" --passes 3 ") + GetParam());
    EXPECT_EQ(run.exitStatus, 2) << GetParam() << "\n" << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: cannot write to standard output: "), std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutputTest, ::testing::Values(">&-", ">/dev/full"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Closed" : "DiskFull");
                         });

// --- Paths, checked before any board is changed ----------------------------------------------

struct PathCase {
    const char* name;
    // Prepares the file (may be empty) and returns the arguments naming it.
    std::function<std::vector<std::string>(const fs::path& dir)> setUp;
    std::string message;  // on standard error
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class BadPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(BadPathTest, Status2BeforeAnyPass) {
    const PathCase& c = GetParam();
    const fs::path dir = tempFile(c.name);
    fs::create_directories(dir);
    std::vector<std::string> args = c.setUp(dir);
    args.insert(args.end(), {"--passes", "3", "--interval", "0"});
    const std::string before = readFile(dir / "notes.txt");
    const ChildResult run = runCli(args, "fault.lost=always;report=0");
    EXPECT_EQ(run.exitStatus, 2) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
    // The simulator would report its passes: no pass ran, nothing was reset.
    EXPECT_EQ(run.out.find("PASS"), std::string::npos) << c.name << "\n" << run.out;
    EXPECT_EQ(readFile(dir / "notes.txt"), before) << c.name << ": the file must stay as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadPathTest,
    ::testing::Values(
        PathCase{"JUnitFolderMissing",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"--junit", (d / "none" / "x.xml").string()};
                 },
                 "/none/x.xml: No such file or directory"},
        PathCase{"JUnitIsAFolder",
                 [](const fs::path& d) {
                     return std::vector<std::string>{"--junit", d.string()};
                 },
                 "cannot write the JUnit file"},
        PathCase{"RecordIsNoRecord",
                 [](const fs::path& d) {
                     std::ofstream(d / "notes.txt") << "Bench 7 notes\n";
                     return std::vector<std::string>{"--record", (d / "notes.txt").string()};
                 },
                 "notes.txt is not a record: its first line is not a run_start line; it was left "
                 "as it is"},
        // A compressed file cut within its first block decodes to no line at all: what
        // the appending run would cut off is no record's, as a torn first line is not.
        PathCase{"CompressedWithoutACompleteFirstLine",
                 [](const fs::path& d) {
                     // Frame header, then a compressed block of 200 bytes of which 50 are there.
                     std::ofstream(d / "notes.txt", std::ios::binary)
                         << std::string("\x28\xB5\x2F\xFD\x00\x00\x44\x06\x00", 9)
                         << std::string(50, 'x');
                     return std::vector<std::string>{"--record", (d / "notes.txt").string()};
                 },
                 "notes.txt is not a record: its first line is not a run_start line; it was left "
                 "as it is"},
        PathCase{"FifoWithoutReader",
                 [](const fs::path& d) {
                     ::mkfifo((d / "fifo").c_str(), 0600);
                     return std::vector<std::string>{"--record", (d / "fifo").string()};
                 },
                 "fifo: no process reads this FIFO"},
        // Two outputs in one file would overwrite each other: the record became the JUnit.
        PathCase{"RecordAndJUnitOneFile",
                 [](const fs::path& d) {
                     std::ofstream(d / "notes.txt") << "{\"type\":\"run_start\"}\n";
                     const std::string path = (d / "notes.txt").string();
                     return std::vector<std::string>{"--record", path, "--junit", path};
                 },
                 "notes.txt and --junit "},
        PathCase{"RecordAndJUnitOneFileByTwoNames",
                 [](const fs::path& d) {
                     std::ofstream(d / "notes.txt") << "{\"type\":\"run_start\"}\n";
                     fs::create_hard_link(d / "notes.txt", d / "link.xml");
                     return std::vector<std::string>{"--junit", (d / "link.xml").string(),
                                                     "--record", (d / "notes.txt").string()};
                 },
                 "notes.txt and --junit "},
        PathCase{"RecordAndJUnitOneNewFile",
                 [](const fs::path& d) {
                     fs::create_directories(d / "sub");
                     return std::vector<std::string>{"--record", (d / "run.out").string(),
                                                     "--junit", (d / "sub/../run.out").string()};
                 },
                 "name one file: each output needs a file of its own"},
        PathCase{"JUnitFifoWithoutReader",
                 [](const fs::path& d) {
                     ::mkfifo((d / "junit.fifo").c_str(), 0600);
                     return std::vector<std::string>{"--junit", (d / "junit.fifo").string()};
                 },
                 "junit.fifo: no process reads this FIFO"},
        // The JUnit file is overwritten: a run record there would be lost.
        PathCase{"JUnitOntoARecord",
                 [](const fs::path& d) {
                     std::ofstream(d / "notes.txt") << "{\"type\":\"run_start\"}\n";
                     return std::vector<std::string>{"--junit", (d / "notes.txt").string()};
                 },
                 "notes.txt is a run record (its first line is a run_start line), which the "
                 "JUnit XML would overwrite; it is left as it is and the run does not start"},
        PathCase{"EmptyRecordPath",
                 [](const fs::path&) {
                     return std::vector<std::string>{"--record", ""};
                 },
                 "fifo-depth-cli: --record: the path is empty; name the file to write"},
        PathCase{"EmptyJUnitPath",
                 [](const fs::path&) {
                     return std::vector<std::string>{"--junit", ""};
                 },
                 "fifo-depth-cli: --junit: the path is empty; name the file to write"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// An earlier run's JUnit file is no record: the next run's JUnit XML takes its place.
TEST(JUnitTargetTest, EarlierJUnitFileIsOverwritten) {
    const fs::path junit = tempFile("earlier.xml");
    std::ofstream(junit) << "<?xml version=\"1.0\"?>\n<testsuites name=\"earlier\"/>\n";
    const ChildResult run =
        runCli({"--junit", junit.string(), "--passes", "2", "--interval", "0"}, "report=0");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string xml = readFile(junit);
    EXPECT_EQ(xml.find("earlier"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<property name=\"passes\" value=\"2\" />"), std::string::npos) << xml;
}

// A record held by another writer is not written into: two runs would interleave.
TEST(RecordLockTest, LockedRecordIsRefused) {
    const fs::path record = tempFile("locked.jsonl");
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult run = runCli({"--record", record.string()}, "report=0");
    ::close(fd);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("locked.jsonl is being written by another run (it is locked)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(fs::file_size(record), 0u);
}

// Whether a reader could take its shared lock on `path` now.
bool sharedLockFree(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The writer holds its lock from before the first line to after the last, and names
// itself in run_start.
TEST(RecordLockTest, HeldForTheRunsLifeAndReleasedAfter) {
    const fs::path record = tempFile("live.jsonl");
    int writer = 0;
    bool lockedDuringTheRun = false;
    const ChildResult run =
        runCli({"--passes", "0", "--interval", "10", "--record", record.string()}, "report=0",
               [&](int pid) {
                   const std::string text = readFile(record);
                   if (writer == 0 && std::count(text.begin(), text.end(), '\n') >= 3) {
                       writer = pid;
                       lockedDuringTheRun = !sharedLockFree(record);
                       ::kill(pid, SIGINT);
                   }
               });
    ASSERT_NE(writer, 0) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(lockedDuringTheRun);
    EXPECT_TRUE(sharedLockFree(record));
    const std::vector<Json> lines = recordLines(record);
    EXPECT_EQ(lines.front()["pid"], writer);
    EXPECT_EQ(lines.back()["type"], "run_end");
}

// Where a record may go besides a file: a device and a FIFO take the lines as they come;
// an existing record is appended to.
TEST(RecordTargetTest, DeviceFifoAndExistingRecord) {
    EXPECT_EQ(runCli({"--record", "/dev/null", "--passes", "2"}, "report=0").exitStatus, 0);

    const fs::path fifo = tempFile("record.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    // A writer of the test's own, so that the reader sees no end before the run's.
    const int keepOpen = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(keepOpen, 0);
    ::fcntl(readEnd, F_SETFL, 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
            piped.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const ChildResult run =
        runCli({"--record", fifo.string(), "--passes", "2", "--interval", "0"}, "report=0");
    ::close(keepOpen);
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(splitLines(piped).size(), 4u) << piped;

    const fs::path existing = tempFile("twice.jsonl");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runCli({"--record", existing.string()}, "report=0").exitStatus, 0);
    }
    const std::vector<Json> lines = recordLines(existing);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3]["type"], "run_start");
}

// --- A record that stalls ----------------------------------------------------------------

// A FIFO with a reader that never reads: the writer's thread blocks in write() once the
// pipe is full, as on a frozen file system. `full`: the pipe is full from the start.
class StalledFifo {
  public:
    StalledFifo(const fs::path& path, bool full) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(reader_, 0);
        if (full) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            EXPECT_GE(writer, 0);
            const std::string block(4096, 'x');
            while (::write(writer, block.data(), block.size()) > 0) {
            }
            ::close(writer);  // what it wrote stays in the pipe for the reader
        }
    }
    ~StalledFifo() {
        ::close(reader_);
        fs::remove(path_);
    }
    StalledFifo(const StalledFifo&) = delete;
    StalledFifo& operator=(const StalledFifo&) = delete;

  private:
    fs::path path_;
    int reader_ = -1;
};

struct StallCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StalledRecordTest : public ::testing::TestWithParam<StallCase> {};

// The passes never wait for the writer: its queue fills, the record stops, the run ends
// with its summary and JUnit file, and the program ends although the writer's thread is
// still stuck in write().
TEST_P(StalledRecordTest, FullQueueEndsTheRunAndTheProgram) {
    const StallCase& c = GetParam();
    const fs::path fifo = tempFile(std::string(c.name) + "_full.fifo");
    const fs::path junit = tempFile(std::string(c.name) + "_full.xml");
    const StalledFifo stalled(fifo, false);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--passes", "0", "--interval", "0", "--record", fifo.string(),
                             "--junit", junit.string()});
    const ChildResult run = runCli(args, "report=0");
    EXPECT_FALSE(run.hung) << c.name;
    EXPECT_EQ(run.exitStatus, 2) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: record stopped: the record fell behind: 4096 lines "
                           "were waiting for the disk\n"),
              std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: record abandoned: its writer did not finish within "
                           "5 s; the record ends without its last lines and run_end\n"),
              std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_NE(run.out.find("Summary: "), std::string::npos) << c.name;
    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<property name=\"end\" value=\"record_error\""), std::string::npos)
        << c.name << "\n"
        << xml;
    EXPECT_NE(xml.find("</testsuites>"), std::string::npos) << c.name << "\n" << xml;
}

// A stop request while the end of the run waits for a stuck writer is answered at once:
// the writer is abandoned and the program ends.
TEST_P(StalledRecordTest, StopRequestEndsTheWaitForTheWriter) {
    const StallCase& c = GetParam();
    const fs::path fifo = tempFile(std::string(c.name) + "_stop.fifo");
    const fs::path junit = tempFile(std::string(c.name) + "_stop.xml");
    const StalledFifo stalled(fifo, true);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--passes", "2", "--interval", "0", "--record", fifo.string(),
                             "--junit", junit.string()});
    bool sent = false;
    const ChildResult run = runCli(args, "report=0", [&](int pid) {
        // The JUnit file is written before the wait for the record.
        if (!sent && readFile(junit).find("</testsuites>") != std::string::npos) {
            sent = true;
            ::kill(pid, SIGTERM);
        }
    });
    ASSERT_TRUE(sent) << c.name << ": the JUnit file was never written\n" << run.err;
    EXPECT_FALSE(run.hung) << c.name;
    EXPECT_EQ(run.exitStatus, 2) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: record abandoned: its writer was still writing when "
                           "the stop request came; the record ends without its last lines and "
                           "run_end\n"),
              std::string::npos)
        << c.name << "\n"
        << run.err;
    EXPECT_NE(run.out.find("Summary: 2 passes run, 0 failed"), std::string::npos) << c.name << "\n"
                                                                                  << run.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, StalledRecordTest,
                         ::testing::Values(StallCase{"OneBoard", {}},
                                           StallCase{"Rack", {"--boards", "0-1"}}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Limits on the readings ------------------------------------------------------------------

// A reading's volts at range code 1, worked out here: the count times 5 V / 16000.
double volts5V(const std::string& hexWord) {
    const auto word = static_cast<std::uint32_t>(std::stoul(hexWord, nullptr, 16));
    return static_cast<std::int16_t>(word & 0xFFFF) * (5.0 / 16000.0);
}

std::string limitText(int entry, double volts, double low, double high) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Limit, entry %2d: %10.7f V outside %10.7f to %10.7f V",
                  entry, volts, low, high);
    return buffer;
}

// A run on the simulated board with noise and the offset fault against a limits file:
// the results pane, the summary line, the record and both JUnit files say the same, and
// each pass's verdict is the one worked out here from its words.
TEST(LimitsCliTest, PanesSummaryRecordAndJUnitAgree) {
    struct Limit {
        int entry;
        double low, high, marginalLow, marginalHigh;
    };
    const std::vector<Limit> rows = {{0, 1.21, 1.23, 1.2185, 1.2215},
                                     {1, 2.49, 2.51, 2.4985, 2.5015}};
    const fs::path file = tempFile("lim.csv");
    {
        std::ofstream out(file, std::ios::binary);
        out << "# the fixture's inputs\nentry,low,high,marginal_low,marginal_high,nominal\n"
               "0,1.21,1.23,1.2185,1.2215,1.22\n1,2.49,2.51,2.4985,2.5015,2.5\n";
    }
    const fs::path record = tempFile("limits.jsonl");
    const fs::path junit = tempFile("limits.xml");
    constexpr int passes = 40;
    const ChildResult run = runCli(
        {"--passes", std::to_string(passes), "--interval", "0", "--show", "results,readings",
         "--limits", file.string(), "--record", record.string(), "--junit", junit.string()},
        "input.0=1.22;input.1=2.5;noise=1;seed=7;fault.offset=@3,17;fault.offset.mv=40;report=0");
    ASSERT_EQ(run.exitStatus, 1) << run.err;

    const auto results = paneByPass(run.out, "Memo1");
    const std::vector<Json> lines = recordLines(record);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(passes + 2));
    const Json& limits = lines[0]["limits"];
    EXPECT_EQ(limits["path"], file.string());
    EXPECT_EQ(limits["sha256"].get<std::string>().size(), 64u);
    ASSERT_EQ(limits["rows"].size(), 2u);
    EXPECT_EQ(limits["rows"][1]["marginal_high"], 2.5015);

    std::uint64_t marginal = 0;
    std::uint64_t failed = 0;
    std::string firstLimitLine;
    for (int pass = 1; pass <= passes; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const Json& line = lines[static_cast<std::size_t>(pass)];
        const auto words = line["words"].get<std::vector<std::string>>();
        ASSERT_EQ(words.size(), 16u);
        std::vector<std::string> limitLines;
        std::uint32_t passMarginal = 0;
        for (const Limit& row : rows) {
            const double v = volts5V(words[static_cast<std::size_t>(row.entry)]);
            if (v < row.low || v > row.high) {
                limitLines.push_back(limitText(row.entry, v, row.low, row.high));
            } else if (v < row.marginalLow || v > row.marginalHigh) {
                ++passMarginal;
            }
        }
        const bool struck = pass == 3 || pass == 17;
        EXPECT_EQ(!limitLines.empty(), struck) << "the offset fault strikes passes 3 and 17";
        EXPECT_EQ(line["out_of_limits"], limitLines.size());
        EXPECT_EQ(line["marginal"], passMarginal);
        EXPECT_EQ(line["ok"], limitLines.empty());
        if (limitLines.empty()) {
            EXPECT_EQ(results.count(static_cast<std::uint64_t>(pass)), 0u);
            marginal += passMarginal > 0 ? 1 : 0;
            continue;
        }
        ++failed;
        std::vector<std::string> pane = {"", "PASS: " + std::to_string(pass)};
        pane.insert(pane.end(), limitLines.begin(), limitLines.end());
        EXPECT_EQ(results.at(static_cast<std::uint64_t>(pass)), pane);
        EXPECT_EQ(expandLines(line["results"]), pane);
        if (firstLimitLine.empty()) {
            firstLimitLine = limitLines.front();
        }
    }
    EXPECT_GT(marginal, 0u) << "1 mV of noise against a band of 1.5 mV";
    const std::string summary = "Summary: " + std::to_string(passes) + " passes run, " +
                                std::to_string(failed) + " failed, " + std::to_string(marginal) +
                                " marginal, " + std::to_string(failed) + " out of limits\n";
    EXPECT_NE(run.out.find("\n" + summary), std::string::npos) << run.out;

    const std::string xml = readFile(junit);
    EXPECT_NE(xml.find("<failure message=\"" + firstLimitLine + "\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<property name=\"marginal\" value=\"" + std::to_string(marginal) + "\""),
              std::string::npos)
        << xml;
    const fs::path reportJunit = tempFile("limits-report.xml");
    const ChildResult report = runReport({"--junit", reportJunit.string(), record.string()});
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    EXPECT_EQ(readFile(reportJunit), xml);
}

// The example of docs/limits.md, for the simulated board's default readings: every pass
// of a default run is in limits, in either input mode.
TEST(LimitsCliTest, PageExamplePassesTheDefaultBoard) {
    const std::string page = readFile(FIFO_LIMITS_PAGE);
    const std::string open = "```csv\n";
    const std::size_t begin = page.find(open);
    ASSERT_NE(begin, std::string::npos) << FIFO_LIMITS_PAGE << " has no CSV example";
    const std::size_t end = page.find("```", begin + open.size());
    ASSERT_NE(end, std::string::npos);
    const fs::path file = tempFile("example.csv");
    std::ofstream(file, std::ios::binary)
        << page.substr(begin + open.size(), end - begin - open.size());
    for (const bool differential : {false, true}) {
        SCOPED_TRACE(differential ? "differential" : "single-ended");
        std::vector<std::string> args = {"--passes", "5",        "--interval",
                                         "0",        "--limits", file.string()};
        if (differential) {
            args.push_back("--differential");
        }
        const ChildResult run = runCli(args, "report=0");
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("\nSummary: 5 passes run, 0 failed, 0 out of limits\n"),
                  std::string::npos)
            << run.out;
    }
}

struct BadLimitsCase {
    const char* name;
    const char* file;                // the limits file's text; null: no file at all
    std::string option;              // --limits's value, FILE standing for the file
    std::vector<std::string> extra;  // more options
    std::string message;             // on standard error, after "fifo-depth-cli: "
};

void PrintTo(const BadLimitsCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLimitsTest : public ::testing::TestWithParam<BadLimitsCase> {};

// A limits file that cannot be used stops the program before any board call: status 2,
// the file, line and fault named, nothing printed, no record made.
TEST_P(BadLimitsTest, StopsBeforeAnyBoardCall) {
    const BadLimitsCase& c = GetParam();
    const fs::path file = tempFile(std::string(c.name) + ".csv");
    if (c.file != nullptr) {
        std::ofstream(file, std::ios::binary) << c.file;
    }
    const fs::path record = tempFile(std::string(c.name) + ".jsonl");
    const auto named = [&](std::string text) {
        for (std::size_t at; (at = text.find("FILE")) != std::string::npos;) {
            text.replace(at, 4, file.string());
        }
        return text;
    };
    std::vector<std::string> args = {"--limits", named(c.option), "--record", record.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ChildResult run = runCli(args, "report=1");
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    const std::string message = named(c.message);
    EXPECT_NE(run.err.find("fifo-depth-cli: " + message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(record));
    // The simulated library's summary says how many passes the board saw: no library
    // call at all leaves it unloaded, and it says nothing.
    EXPECT_EQ(run.err.find("BRAXEL_SIM:"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BadLimitsTest,
    ::testing::Values(
        BadLimitsCase{"low_above_high",
                      "entry,low,high\n# note\n3,1.3,1.2\n",
                      "FILE",
                      {},
                      "--limits: FILE:3: "},
        BadLimitsCase{"unknown_column", "entry,low,high,hihg\n", "FILE", {}, "--limits: FILE:1: "},
        BadLimitsCase{"missing_file", nullptr, "FILE", {}, "--limits: FILE: "},
        BadLimitsCase{"bad_file_of_a_rack_board",
                      "entry,low,high\n0,1,x\n",
                      "0=FILE",
                      {"--boards", "0"},
                      "--limits: FILE:2: "},
        BadLimitsCase{
            "indexed_without_rack", "entry,low,high\n0,1,2\n", "0=FILE", {}, "--limits INDEX="}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The JUnit file on a FIFO ----------------------------------------------------------------

// A FIFO's reader that stops at the first end of file, as `cat` does, gets the whole
// JUnit XML: the FIFO is held open from before the run to its end, one stream.
TEST(JUnitFifoTest, ReaderGetsTheWholeXml) {
    const fs::path fifo = tempFile("junit_read.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            // Wakes for data, or once a writer has come and gone.
            pollfd ready{readEnd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                return;
            }
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return;  // end of file
            }
            if (n > 0) {
                piped.append(buffer, static_cast<std::size_t>(n));
            }
        }
    });
    const ChildResult run =
        runCli({"--junit", fifo.string(), "--passes", "2", "--interval", "0"}, "report=0");
    reader.join();
    ::close(readEnd);
    fs::remove(fifo);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(piped.rfind("<?xml", 0), 0u) << piped;
    EXPECT_NE(piped.find("<property name=\"passes\" value=\"2\""), std::string::npos) << piped;
    EXPECT_EQ(piped.find("</testsuites>"), piped.size() - std::string("</testsuites>\n").size())
        << piped;
}

// A JUnit FIFO whose reader takes nothing blocks the write at the end; a stop request
// ends it, with status 2 and the reason.
TEST(JUnitFifoTest, StopRequestEndsABlockedWrite) {
    const fs::path fifo = tempFile("junit_stalled.fifo");
    const fs::path record = tempFile("junit_stalled.jsonl");
    const StalledFifo stalled(fifo, true);
    bool sent = false;
    const ChildResult run = runCli(
        {"--junit", fifo.string(), "--record", record.string(), "--passes", "2", "--interval", "0"},
        "report=0", [&](int pid) {
            // run_end is queued before the JUnit file is written.
            if (!sent && readFile(record).find("\"run_end\"") != std::string::npos) {
                sent = true;
                ::kill(pid, SIGTERM);
            }
        });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("fifo-depth-cli: cannot write the JUnit file " + fifo.string() +
                           ": a stop request came while its reader took nothing\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Summary: 2 passes run, 0 failed"), std::string::npos) << run.out;
}

// The text of a record, decoded when compressed.
std::string recordText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    record::DecodingBuffer text(*in.rdbuf());
    return {std::istreambuf_iterator<char>(&text), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// What fifo-depth-report makes of a record: its text, CSV and JUnit, the file's name
// in them replaced by RECORD.
struct ReportOutputs {
    int status = -1;
    std::string text;
    std::string csv;
    std::string junit;
};

ReportOutputs reportOutputs(const fs::path& record) {
    const fs::path csv = tempFile(record.filename().string() + ".csv");
    const fs::path junit = tempFile(record.filename().string() + ".xml");
    const ChildResult run =
        runReport({"--csv", csv.string(), "--junit", junit.string(), record.string()});
    ReportOutputs o;
    o.status = run.exitStatus;
    o.text = replaced(run.out + run.err, record.string(), "RECORD");
    o.csv = replaced(readFile(csv), record.string(), "RECORD");
    o.junit = replaced(readFile(junit), record.string(), "RECORD");
    return o;
}

// A run recorded compressed, and the same lines plain (decoded by the zstd tool), give
// the same report text, CSV and JUnit; so does a plain record compressed by the zstd
// tool (with its checksums), whatever the file's name.
TEST(CompressedRecordCliTest, ReportsAsThePlainRecord) {
    const fs::path compressed = tempFile("run.jsonl.zst");
    const ChildResult run =
        runCli({"--passes", "30", "--interval", "0", "--record", compressed.string()},
               "fault.lost=@3;fault.dup=@5;fault.stuck=@7;report=0");
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    ASSERT_TRUE(record::startsCompressed(readFile(compressed)));
    const fs::path plain = tempFile("run.jsonl");
    ASSERT_EQ(
        std::system(
            ("zstd -q -d -c '" + compressed.string() + "' >'" + plain.string() + "'").c_str()),
        0);
    ASSERT_EQ(recordText(compressed), readFile(plain));
    const ReportOutputs fromPlain = reportOutputs(plain);
    EXPECT_EQ(fromPlain.status, 1);
    EXPECT_NE(fromPlain.text.find("passes: 30, failed: 3"), std::string::npos) << fromPlain.text;
    const ReportOutputs fromCompressed = reportOutputs(compressed);
    EXPECT_EQ(fromCompressed.status, fromPlain.status);
    EXPECT_EQ(fromCompressed.text, fromPlain.text);
    EXPECT_EQ(fromCompressed.csv, fromPlain.csv);
    EXPECT_EQ(fromCompressed.junit, fromPlain.junit);

    const fs::path byTool = tempFile("by-tool.jsonl");
    ASSERT_EQ(
        std::system(
            ("zstd -q --check -c '" + plain.string() + "' >'" + byTool.string() + "'").c_str()),
        0);
    const ReportOutputs fromTool = reportOutputs(byTool);
    EXPECT_EQ(fromTool.text, fromPlain.text);
    EXPECT_EQ(fromTool.csv, fromPlain.csv);
}

// kill -9 during a compressed run leaves every pass that was in the file when the kill
// came, the run read as ended abruptly after its last one; the next run appended to the
// file ends the frame left open and the whole file is a valid stream.
TEST(CompressedRecordCliTest, KilledRunKeepsItsPassesAndIsAppendedTo) {
    const fs::path record = tempFile("killed.jsonl.zst");
    std::uint64_t seen = 0;
    const auto passesIn = [](const std::string& text) {
        std::uint64_t n = 0;
        for (const std::string& line : splitLines(text)) {
            n += line.find("\"type\":\"pass\"") != std::string::npos &&
                         line.find("\"words\"") != std::string::npos && line.back() == '}'
                     ? 1
                     : 0;
        }
        return n;
    };
    const ChildResult run =
        runCli({"--passes", "0", "--interval", "2", "--record", record.string()}, "report=0",
               [&](int pid) {
                   seen = passesIn(recordText(record));
                   if (seen >= 200) {
                       ::kill(pid, SIGKILL);
                   }
               });
    ASSERT_EQ(run.signal, SIGKILL);
    const std::string text = recordText(record);
    const std::uint64_t kept = passesIn(text);
    EXPECT_GE(kept, seen) << "a pass that was in the file before the kill is gone";
    // The passes kept are 1 to N, each whole.
    std::uint64_t expected = 1;
    for (const std::string& line : splitLines(text)) {
        const Json json = Json::parse(line, nullptr, false);
        if (!json.is_discarded() && json.value("type", "") == "pass") {
            EXPECT_EQ(json["pass"].get<std::uint64_t>(), expected++);
        }
    }
    const ChildResult report = runReport({record.string()});
    EXPECT_EQ(report.exitStatus, 1) << report.err;
    EXPECT_NE(report.out.find("ended abruptly after pass " + std::to_string(kept)),
              std::string::npos)
        << report.out << report.err;

    const ChildResult next =
        runCli({"--passes", "3", "--interval", "0", "--record", record.string()}, "report=0");
    ASSERT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(std::system(("zstd -q -t '" + record.string() + "'").c_str()), 0);
    const ChildResult both = runReport({record.string()});
    EXPECT_NE(both.out.find("ended abruptly after pass " + std::to_string(kept)), std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("run 2 of 2"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("passes: 3, failed: 0"), std::string::npos) << both.out;
}

struct EstimateCase {
    const char* name;
    std::vector<std::string> args;
    std::string sim;
    std::string file;
    std::string line;  // on standard error; empty: none is told
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordEstimateTest : public ::testing::TestWithParam<EstimateCase> {};

// The record's size is told at the start, on standard error, only for a run that
// --passes or --duration bounds, from the boards, the passes and the record's form.
TEST_P(RecordEstimateTest, ToldAtTheStart) {
    const EstimateCase& c = GetParam();
    const fs::path record = tempFile(c.file);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--record", record.string()});
    const ChildResult run = runCli(args, c.sim);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string told = "fifo-depth-cli: the record " + record.string() + " will take about ";
    if (c.line.empty()) {
        EXPECT_EQ(run.err.find(told), std::string::npos) << run.err;
        return;
    }
    EXPECT_NE(run.err.find(told + c.line + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordEstimateTest,
    ::testing::Values(
        EstimateCase{"passes",
                     {"--passes", "50", "--interval", "0"},
                     "report=0",
                     "p.jsonl",
                     "13.6 KB (50 passes)"},
        EstimateCase{"passes_compressed",
                     {"--passes", "50", "--interval", "0"},
                     "report=0",
                     "p.jsonl.zst",
                     "1.15 KB (50 passes, compressed)"},
        EstimateCase{"rack_duration",
                     {"--boards", "all", "--duration", "1s", "--interval", "100"},
                     "boards=3;report=0",
                     "r.jsonl",
                     "8.88 KB (30 passes)"},
        EstimateCase{"one_pass_without_either", {"--interval", "0"}, "report=0", "o.jsonl", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
