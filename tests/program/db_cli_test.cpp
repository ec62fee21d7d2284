// fifo-depth-report --db, the built program, on records that the built fifo-depth-cli
// writes on the simulated board and on long generated ones: the same suite into SQLite
// (ctest: db_cli_test) and into a PostgreSQL server of its own (db_postgresql_test):
// imports, imports again, a writer and an importer killed with SIGKILL, importers at
// once, --watch following a run, --yield, and the errors. In-process: db_import_test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "fakes/record_fixture.h"
#include "pg_cluster.h"
#include "record/utc_time.h"
#include "record/writer_lock.h"
#include "results_db/database.h"
#include "results_db/url.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixture::Json;

// The server, started by the first test that needs it and stopped when the suite ends.
PgCluster& server() {
    static std::unique_ptr<PgCluster> cluster = std::make_unique<PgCluster>();
    return *cluster;
}

struct Backend {
    const char* name;
    // A new, empty database for one test, and its URL; `dir` is the test's folder.
    std::function<std::string(const fs::path& dir, const std::string& test)> make;
};

void PrintTo(const Backend& b, std::ostream* os) {
    *os << b.name;
}

const Backend sqlite{"sqlite", [](const fs::path& dir, const std::string&) {
                         return "sqlite:" + (dir / "results.db").string();
                     }};
const Backend postgresql{"postgresql", [](const fs::path&, const std::string& test) {
                             std::string name = "t_" + test;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c))
                                         ? static_cast<char>(std::tolower(c))
                                         : '_';
                             }
                             server().createDatabase(name);
                             return server().url(name);
                         }};

ChildResult run(std::vector<std::string> args, std::function<void(int)> sample = {},
                std::vector<std::string> env = {}) {
    ChildOptions options;
    options.args = std::move(args);
    options.sample = std::move(sample);
    options.env = std::move(env);
    options.timeLimit = 180s;
    return runChild(options);
}

ChildResult report(std::vector<std::string> args, std::function<void(int)> sample = {}) {
    args.insert(args.begin(), FIFO_REPORT_PATH);
    return run(std::move(args), std::move(sample));
}

// fifo-depth-cli on the simulated board with `sim` faults.
ChildResult cli(const std::string& sim, std::vector<std::string> args,
                std::function<void(int)> sample = {}) {
    args.insert(args.begin(), FIFO_CLI_PATH);
    return run(std::move(args), std::move(sample),
               {"LD_LIBRARY_PATH=" FIFO_SIM_DIR, "BRAXEL_SIM=" + sim + ";report=0"});
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A long record of one run on one board: `passes` passes 10 ms apart, every
// `failEvery`-th failing, as the writer writes them (with run_end when `ended`).
std::string longRecord(const std::string& runId, int passes, int failEvery, bool ended = true) {
    const auto start = *record::parseUtc("2026-12-15T09:30:00.000Z");
    std::string text =
        fixture::runStart({fixture::board(0, "A", "SN-9")},
                          Json{{"run_id", runId}, {"started", record::formatUtc(start)}});
    const std::string words = fixture::healthyWords().dump();
    for (int n = 1; n <= passes; ++n) {
        const std::string t = record::formatUtc(start + std::chrono::milliseconds(10 * n));
        if (n % failEvery == 0) {
            text += fixture::shortPass(0, static_cast<std::uint64_t>(n), 0, Json{{"t", t}});
        } else {
            text += "{\"type\":\"pass\",\"board\":0,\"pass\":" + std::to_string(n) + ",\"t\":\"" +
                    t + "\",\"depth\":16,\"expected\":16,\"ok\":true,\"stuck\":0,\"wall_us\":" +
                    std::to_string(1100 + n % 90) + ",\"words\":" + words + "}\n";
        }
    }
    if (ended) {
        text += fixture::runEnd(0, passes, passes / failEvery,
                                Json{{"ended", record::formatUtc(start + 10ms * (passes + 1))}});
    }
    return text;
}

std::string uuid(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

// One test of a unit, as the cases of the unit rules and the tests below write it.
enum class Outcome {
    passed,      // every pass good, ended by its passes
    stopped,     // every pass good, ended by the operator's Stop
    failedPass,  // a pass failed
    crashed,     // the driver library ended the process (run_end library_exit)
    signalled,   // SIGTERM (run_end terminated)
    boardLeft,   // the board left the run (its passes good) and the run went on
    abrupt,      // no run_end, and no writer holds the record
    open,        // no run_end, and its writer holds the record: still being written
};

struct UnitTest {
    std::optional<std::string> serial;
    std::string station;
    Outcome outcome;
};

struct UnitCase {
    const char* name;
    std::vector<UnitTest> tests;
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.name;
}

// The record of test `n` (its run starts n minutes after 09:00).
std::string unitRecord(const UnitTest& t, int n) {
    const int start = n * 60'000;
    std::string text =
        fixture::runStart({fixture::board(0, "A", t.serial ? Json(*t.serial) : Json(nullptr))},
                          Json{{"run_id", uuid(100 + n)},
                               {"started", fixture::at(start)},
                               {"header", {{"station", t.station}}}});
    const bool fails = t.outcome == Outcome::failedPass;
    text += fixture::pass(0, 1, start + 100) +
            (fails ? fixture::shortPass(0, 2, start + 200) : fixture::pass(0, 2, start + 200));
    const char* reason = nullptr;
    switch (t.outcome) {
        case Outcome::passed:
        case Outcome::failedPass:
            reason = "passes";
            break;
        case Outcome::stopped:
            reason = "stop";
            break;
        case Outcome::crashed:
            reason = "library_exit";
            break;
        case Outcome::signalled:
            reason = "terminated";
            break;
        case Outcome::boardLeft:
            text += fixture::boardLeft(0, start + 250, 2, 0);
            reason = "failures";
            break;
        case Outcome::abrupt:
        case Outcome::open:
            break;
    }
    if (reason != nullptr) {
        text += fixture::runEnd(start + 300, 2, fails ? 1 : 0, Json{{"reason", reason}});
    }
    return text;
}

class DbCliTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string name = test.substr(0, test.find('/'));
        dir_ = fs::temp_directory_path() /
               ("db_cli_test_" + std::to_string(::getpid()) + "_" + GetParam().name + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        url_ = GetParam().make(dir_, std::string(GetParam().name) + "_" + name);
        shown_ = results_db::parseDbUrl(url_).shown();
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text, bool append = false) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << text;
        return path;
    }

    // A query's first column of its first row, from a connection of the test's own.
    std::string value(const std::string& sql) {
        if (!db_) {
            db_ = results_db::openDatabase(results_db::parseDbUrl(url_), false);
        }
        const auto rows = db_->query(sql);
        return rows.empty() || !rows[0][0] ? "NULL" : *rows[0][0];
    }
    long long number(const std::string& sql) {
        const std::string v = value(sql);
        return v == "NULL" ? -1 : std::stoll(v);
    }

    // An import of a long record (`text`, every 97th pass failing) cut short after it
    // committed the lines before byte `position`: the database holds their passes, whole.
    // Returns how many passes those lines hold.
    long long expectPassesUpTo(const std::string& text, long long position) {
        const auto passLines = static_cast<long long>(
            countOf(text.substr(0, static_cast<std::size_t>(position)), "\"type\":\"pass\""));
        EXPECT_EQ(number("SELECT passes FROM runs"), passLines);
        EXPECT_EQ(number("SELECT sum(passes) FROM minutes"), passLines);
        EXPECT_EQ(number("SELECT count(*) FROM failures"), passLines / 97);
        return passLines;
    }

    // `record` (`passes` passes, every 97th failing) imported again: whole, ended.
    void expectWholeOnceImportedAgain(const fs::path& record, int passes) {
        const ChildResult r = report({"--db", url_, record.string()});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(number("SELECT passes FROM runs"), passes);
        EXPECT_EQ(number("SELECT sum(passes) FROM minutes"), passes);
        EXPECT_EQ(number("SELECT count(*) FROM failures"), passes / 97);
        EXPECT_EQ(value("SELECT end_reason FROM runs"), "passes");
    }

    fs::path dir_;
    std::string url_;
    std::string shown_;
    std::unique_ptr<results_db::Database> db_;
};

TEST_P(DbCliTest, ImportsRealRunsOnce) {
    const fs::path run = dir_ / "run.jsonl";
    const fs::path rack = dir_ / "rack.jsonl";
    cli("fault.lost=@3;fault.dup=@5",
        {"--passes", "10", "--interval", "0", "--station", "bench7", "--record", run.string()});
    cli("boards=3;board1.fault.lost=always;board2.fault.stuck=@2",
        {"--boards", "all", "--passes", "4", "--max-failures", "2", "--interval", "0", "--station",
         "rack1", "--lot", "L-7", "--serial", "2=SN-2", "--record", rack.string()});

    ChildResult r = report({"--db", url_, run.string(), rack.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              run.string() + ": added 1 run, 1 board, 10 passes, 2 failures; 1 run completed\n" +
                  rack.string() +
                  ": added 1 run, 3 boards, 10 passes, 3 failures; 1 run completed\n" + shown_ +
                  ": added 2 runs, 4 boards, 20 passes, 5 failures; 2 runs completed\n");
    r = report({"--db", url_, run.string(), rack.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(countOf(r.out, ": added 0 runs, 0 boards, 0 passes, 0 failures\n"), 3u) << r.out;

    // The report's own totals of the same files.
    const ChildResult totals = report({run.string(), rack.string()});
    EXPECT_NE(totals.out.find("  bench7      1       1      10       2  20.00%\n"),
              std::string::npos)
        << totals.out;
    EXPECT_NE(totals.out.find("  rack1       1       3      10       3  30.00%\n"),
              std::string::npos)
        << totals.out;
    EXPECT_EQ(number("SELECT sum(passes) FROM runs"), 20);
    EXPECT_EQ(number("SELECT sum(passes) FROM minutes"), 20);
    EXPECT_EQ(number("SELECT count(*) FROM failures"), 5);
    EXPECT_EQ(value("SELECT left_at_pass FROM boards WHERE board = 1"), "2");
    EXPECT_EQ(value("SELECT serial FROM boards WHERE board = 2"), "SN-2");

    // Each board is a test; SN-2 (rack1 board 2) failed a pass; the others have no serial.
    r = report({"--db", url_, "--yield"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out,
              "yield by station in " + shown_ +
                  "\n"
                  "station  units  tests  first-pass yield  final yield  retested  tests/unit  "
                  "passes  failed passes  failed share\n"
                  "bench7       1      1             0.00%        0.00%         0        1.00      "
                  "10              2        20.00%\n"
                  "rack1        3      3            33.33%       33.33%         0        1.00      "
                  "10              3        30.00%\n"
                  "3 units have no serial number: each such test is a unit of its own\n");
    r = report({"--db", url_, "--yield", "--by", "board"});
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\n0 +2 +2 +50\\.00% +50\\.00% +0 +1\\.00 +14 +2 +14\\.29%\n1 +1 +1 "
                          "+0\\.00% +0\\.00% +0 +1\\.00 +2 +2 +100\\.00%\n2 +1 +1 +0\\.00% ")))
        << r.out;
    r = report({"--db", url_, "--yield", "--by", "lot", "--since", "2200-01-01"});
    EXPECT_EQ(r.out,
              "yield by lot in " + shown_ + ", tests from 2200-01-01T00:00:00.000Z\nno tests\n");
    r = report({"--db", url_, "--yield", "--since", "2999-01-01"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err,
              "fifo-depth-report: --since 2999-01-01: a UTC day (2026-12-15) or a time with its "
              "zone (2026-12-15T09:30:00Z, 2026-12-15T10:30+01:00)\n");
}

// A writer killed mid-run leaves a run without run_end, maybe with a torn line: its
// complete passes are imported, and the run that is appended next is imported after.
TEST_P(DbCliTest, WriterKilledMidRun) {
    const fs::path record = dir_ / "run.jsonl";
    const ChildResult killed =
        cli("", {"--passes", "0", "--interval", "2", "--record", record.string()}, [&](int pid) {
            if (countOf(readAll(record), "\n") >= 30) {
                ::kill(pid, SIGKILL);
            }
        });
    ASSERT_EQ(killed.signal, SIGKILL);
    ChildResult r = report({"--db", url_, record.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string text = readAll(record);
    const std::string complete = text.substr(0, text.rfind('\n') + 1);
    const auto passes = static_cast<long long>(countOf(complete, "\"type\":\"pass\""));
    EXPECT_GE(passes, 29);
    EXPECT_EQ(number("SELECT passes FROM runs"), passes);
    EXPECT_EQ(value("SELECT ended FROM runs"), "NULL");

    cli("", {"--passes", "3", "--interval", "0", "--record", record.string()});
    r = report({"--db", url_, record.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(": added 1 run, 1 board, 3 passes, 0 failures; 1 run completed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(number("SELECT count(*) FROM runs WHERE ended IS NULL"), 1);
    EXPECT_EQ(number("SELECT sum(passes) FROM runs"), passes + 3);
}

// An importer killed in the middle of its transactions: what it committed is whole, and
// the next import finishes the job.
TEST_P(DbCliTest, ImporterKilledMidImport) {
    constexpr int passes = 200'000;
    const std::string text = longRecord(uuid(1), passes, 97);
    const fs::path record = write("long.jsonl", text);
    std::atomic<bool> sawCommit{false};
    const ChildResult killed = report({"--db", url_, record.string()}, [&](int pid) {
        try {
            if (number("SELECT count(*) FROM imported_files") > 0) {
                sawCommit = true;
                ::kill(pid, SIGKILL);
            }
        } catch (const results_db::DbError&) {
            // not created yet, or locked for a moment
        }
    });
    ASSERT_TRUE(sawCommit) << "the import ended before its first commit was seen: " << killed.out;
    ASSERT_EQ(killed.signal, SIGKILL);
    db_.reset();
    const long long position = number("SELECT position FROM imported_files");
    ASSERT_GT(position, 0);
    ASSERT_LT(position, static_cast<long long>(text.size())) << "killed after the last commit";
    const long long passLines = expectPassesUpTo(text, position);
    EXPECT_EQ(number("SELECT lines FROM imported_runs"), passLines + 1);

    expectWholeOnceImportedAgain(record, passes);
}

// A record whose later part is no record: the batches before it stay committed, and
// the summaries count them and say where the import stopped.
TEST_P(DbCliTest, ErrorAfterCommittedBatches) {
    constexpr int passes = 60'000;  // beyond one batch of 8 MiB
    const std::string text = longRecord(uuid(5), passes, 97, false);
    const fs::path record =
        write("bad-tail.jsonl", text + "no JSON\n" + fixture::pass(0, passes + 1, 900'000));
    const ChildResult r = report({"--db", url_, record.string()});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err.rfind("fifo-depth-report: " + record.string() + ":" +
                              std::to_string(passes + 2) + ": not JSON ",
                          0),
              0u)
        << r.err;
    const long long committed = number("SELECT passes FROM runs");
    const long long lines = number("SELECT lines FROM imported_files");
    ASSERT_GT(committed, 0);
    ASSERT_LT(committed, passes);
    const std::string added = "added 1 run, 1 board, " + std::to_string(committed) + " passes, " +
                              std::to_string(committed / 97) + " failures";
    EXPECT_EQ(r.out, record.string() + ": " + added + ", lines 1 to " + std::to_string(lines) +
                         " now in the database; stopped there by the error below\n" + shown_ +
                         ": " + added + "\n");
}

// SIGTERM while --watch imports a long record: it ends with status 0 after the batch in
// flight, whose lines are committed whole or not at all, and the next import goes on.
TEST_P(DbCliTest, WatchStoppedMidImport) {
    constexpr int passes = 200'000;
    const fs::path watched = dir_ / "records";
    fs::create_directories(watched);
    const std::string text = longRecord(uuid(2), passes, 97);
    const fs::path record = write("records/long.jsonl", text);
    std::atomic<bool> signalled{false};
    const ChildResult w =
        report({"--db", url_, "--watch", watched.string(), "--poll", "0.2"}, [&](int pid) {
            try {
                if (!signalled && number("SELECT count(*) FROM imported_files") > 0) {
                    signalled = true;
                    ::kill(pid, SIGTERM);
                }
            } catch (const results_db::DbError&) {
                db_.reset();  // not created yet, or locked for a moment
            }
        });
    ASSERT_TRUE(signalled) << w.err;
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_NE(w.err.find("fifo-depth-report: stopped by SIGTERM\n"), std::string::npos) << w.err;
    db_.reset();
    const long long position = number("SELECT position FROM imported_files");
    ASSERT_LT(position, static_cast<long long>(text.size())) << "stopped after the last batch";
    expectPassesUpTo(text, position);

    expectWholeOnceImportedAgain(record, passes);
}

// Four importers at once, each on a file of its own; then, the files grown, two at once
// on the same four files. Nothing is lost or counted twice.
TEST_P(DbCliTest, ImportersAtOnce) {
    constexpr int passes = 20'000;
    std::vector<std::string> texts;
    std::vector<std::string> files;
    for (int f = 0; f < 4; ++f) {
        texts.push_back(longRecord(uuid(10 + f), passes, 50));
        files.push_back(write("r" + std::to_string(f) + ".jsonl",
                              texts.back().substr(0, texts.back().size() / 2))
                            .string());
    }
    const auto atOnce = [&](std::vector<std::vector<std::string>> argsList) {
        std::vector<std::future<ChildResult>> running;
        for (auto& args : argsList) {
            args.insert(args.begin(), {"--db", url_});
            running.push_back(std::async(std::launch::async, report, args, nullptr));
        }
        long long added = 0;
        for (auto& r : running) {
            const ChildResult result = r.get();
            EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
            const std::smatch m = [&] {
                std::smatch match;
                std::regex_search(
                    result.out, match,
                    std::regex(": added \\d+ runs?, \\d+ boards?, (\\d+) pass(es)?, [^\n]*\n$"));
                return match;
            }();
            EXPECT_FALSE(m.empty()) << result.out;
            added += m.empty() ? 0 : std::stoll(m[1]);
        }
        return added;
    };
    // The database is made by the first importer that comes: the others wait for it.
    const long long first = atOnce({{files[0]}, {files[1]}, {files[2]}, {files[3]}});
    EXPECT_EQ(first, number("SELECT sum(passes) FROM runs"));
    for (int f = 0; f < 4; ++f) {
        write("r" + std::to_string(f) + ".jsonl", texts[f].substr(texts[f].size() / 2), true);
    }
    const long long second = atOnce({files, files});
    EXPECT_EQ(first + second, 4 * passes) << "every pass added once, by one of the two";
    EXPECT_EQ(number("SELECT sum(passes) FROM runs"), 4 * passes);
    EXPECT_EQ(number("SELECT sum(passes) FROM minutes"), 4 * passes);
    EXPECT_EQ(number("SELECT count(*) FROM failures"), 4 * (passes / 50));
    EXPECT_EQ(number("SELECT count(*) FROM runs WHERE end_reason = 'passes'"), 4);
}

// --watch takes in a run as fifo-depth-cli writes it, plain and then compressed, leaves
// out a file that is no record with one line, and SIGTERM ends it.
TEST_P(DbCliTest, WatchFollowsARun) {
    const fs::path watched = dir_ / "records";
    fs::create_directories(watched / "bench7");
    write("records/notes.jsonl", "not a record\n");
    std::atomic<bool> stop{false};
    auto watcher = std::async(std::launch::async, [&] {
        return report({"--db", url_, "--watch", watched.string(), "--poll", "0.2"}, [&](int pid) {
            if (stop.exchange(false)) {
                ::kill(pid, SIGTERM);  // once: a second one would find the default action
            }
        });
    });
    const ChildResult written =
        cli("fault.lost=@7", {"--passes", "40", "--interval", "25", "--record",
                              (watched / "bench7" / "run.jsonl").string()});
    EXPECT_EQ(written.exitStatus, 1) << written.err;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    long long passes = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            passes = number("SELECT passes FROM runs WHERE ended IS NOT NULL");
        } catch (const results_db::DbError&) {
            db_.reset();
        }
        if (passes == 40) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A compressed record beside it is followed the same.
    const ChildResult compressed =
        cli("fault.lost=@5", {"--passes", "30", "--interval", "25", "--record",
                              (watched / "bench7" / "run2.jsonl.zst").string()});
    EXPECT_EQ(compressed.exitStatus, 1) << compressed.err;
    long long both = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            both = number("SELECT sum(passes) FROM runs WHERE ended IS NOT NULL");
        } catch (const results_db::DbError&) {
            db_.reset();
        }
        if (both == 70) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    stop = true;
    const ChildResult w = watcher.get();
    EXPECT_EQ(passes, 40) << w.err;
    EXPECT_EQ(both, 70) << w.err;
    EXPECT_EQ(number("SELECT count(*) FROM failures"), 2);
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_EQ(countOf(w.err, "notes.jsonl:1: "), 1u) << w.err;
    EXPECT_NE(w.err.find("fifo-depth-report: watching " + watched.string() + " into " + shown_),
              std::string::npos)
        << w.err;
    EXPECT_NE(w.err.find("fifo-depth-report: stopped by SIGTERM\n"), std::string::npos) << w.err;
}

// A writer that dies without its run_end leaves its record unchanged: once it no longer
// holds the record, the watch imports it again and the run ends abruptly, a failed test.
TEST_P(DbCliTest, WatchSeesAWriterGone) {
    const fs::path watched = dir_ / "records";
    fs::create_directories(watched);
    const fs::path record = watched / "run.jsonl";
    std::ofstream(record, std::ios::binary) << unitRecord({"SN-1", "A", Outcome::open}, 0);
    const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(record::takeWriterLock(fd));
    std::atomic<bool> stop{false};
    auto watcher = std::async(std::launch::async, [&] {
        return report({"--db", url_, "--watch", watched.string(), "--poll", "0.1"}, [&](int pid) {
            if (stop.exchange(false)) {
                ::kill(pid, SIGTERM);
            }
        });
    });
    const auto until = [&](const std::string& sql, const std::string& want) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string got;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                got = value(sql);
            } catch (const results_db::DbError&) {
                db_.reset();
            }
            if (got == want) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return got;
    };
    EXPECT_EQ(until("SELECT result FROM unit_tests", "open"), "open");
    std::this_thread::sleep_for(300ms);  // polls of the unchanged, held record
    EXPECT_EQ(value("SELECT result FROM unit_tests"), "open");
    ::close(fd);  // the writer is gone
    EXPECT_EQ(until("SELECT end_reason FROM runs", "abrupt"), "abrupt");
    EXPECT_EQ(value("SELECT result FROM unit_tests"), "failed");
    stop = true;
    const ChildResult w = watcher.get();
    EXPECT_EQ(w.exitStatus, 0) << w.err;
}

// One day picked out of three by --since and --until (exclusive), given as UTC days or
// as times with an offset: the tests of the runs that started in it, and all their
// passes, also those after midnight.
TEST_P(DbCliTest, YieldOfOneDay) {
    // Sundays around the Tuesday: 2026-12-13 ends the week of 12-07, 12-20 that of 12-14.
    for (const auto& [id, day] :
         {std::pair{11, "2026-12-13"}, std::pair{12, "2026-12-15"}, std::pair{13, "2026-12-20"}}) {
        std::string text = longRecord(uuid(id), 200, id == 12 ? 50 : 1000);
        for (std::size_t at = text.find("2026-12-15"); at != std::string::npos;
             at = text.find("2026-12-15", at + 1)) {
            text.replace(at, 10, day);
        }
        const fs::path record = write("r" + std::to_string(id) + ".jsonl", text);
        ASSERT_EQ(report({"--db", url_, record.string()}).exitStatus, 0);
    }
    const std::string day =
        "day         units  tests  first-pass yield  final yield  retested  tests/unit  passes  "
        "failed passes  failed share\n"
        "2026-12-15      1      1             0.00%        0.00%         0        1.00     200  "
        "            4         2.00%\n";
    ChildResult r = report(
        {"--db", url_, "--yield", "--by", "day", "--since", "2026-12-15", "--until", "2026-12-16"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "yield by day in " + shown_ +
                         ", tests from 2026-12-15T00:00:00.000Z until 2026-12-16T00:00:00.000Z\n" +
                         day);
    r = report({"--db", url_, "--yield", "--by", "day", "--since", "2026-12-15T01:00+01:00",
                "--until", "2026-12-15T23:59:59.999-00:00"});
    EXPECT_EQ(r.out, "yield by day in " + shown_ +
                         ", tests from 2026-12-15T00:00:00.000Z until 2026-12-15T23:59:59.999Z\n" +
                         day);
    const fs::path csv = dir_ / "weeks.csv";
    r = report({"--db", url_, "--yield", "--by", "week,day", "--csv", csv.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readAll(csv),
              "group1,group2,units,tests,first_pass_yield,final_yield,retested_units,passes,"
              "failed_passes\r\n2026-12-07,2026-12-13,1,1,1,1,0,200,0\r\n"
              "2026-12-14,2026-12-15,1,1,0,0,0,200,4\r\n"
              "2026-12-14,2026-12-20,1,1,1,1,0,200,0\r\n");
    if (GetParam().name == std::string("sqlite")) {
        // An output at the database's own path would overwrite it.
        const std::string path = url_.substr(std::string("sqlite:").size());
        const auto size = fs::file_size(path);
        r = report({"--db", url_, "--yield", "--html", path});
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, "fifo-depth-report: --html " + path + " is the database " + shown_ +
                             ", which it would overwrite; nothing is written\n");
        EXPECT_EQ(fs::file_size(path), size);
    }
    r = report({"--db", url_, "--yield", "--since", "2026-12-16", "--until", "2026-12-15"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, "fifo-depth-report: --until 2026-12-15: not after --since 2026-12-16\n");
}

// A run with limits on two boards, entry 0 spread around its limits: the database's
// figures per entry are the entries CSV's, to the last bit, and --yield --cpk shows the
// report's own figures and Cpk, in both databases.
TEST_P(DbCliTest, EntriesAgreeWithTheReport) {
    const Json limits = {{"path", "fixture.csv"},
                         {"sha256", std::string(64, 'c')},
                         {"rows",
                          {{{"entry", 0},
                            {"low", 0.30},
                            {"high", 0.34},
                            {"marginal_low", 0.31},
                            {"marginal_high", 0.33}}}}};
    const std::vector<Json> boards = {fixture::board(0, "A", "SN-1"),
                                      fixture::board(1, "B", "SN-2")};
    std::string text = fixture::runStart(
        boards, Json{{"run_id", uuid(7)}, {"boards", boards}, {"limits", limits}});
    int failed = 0;
    for (int n = 1; n <= 200; ++n) {
        for (int b = 0; b < 2; ++b) {
            Json words = fixture::healthyWords();
            const int count = 1024 + (n * (37 + 16 * b)) % 120 - 60;
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", 0x10000 | count);
            words[0] = hex;
            const double v = count * 0.0003125;
            const int out = v < 0.2999 || v > 0.3401 ? 1 : 0;  // none sits on a limit
            failed += out;
            text += fixture::pass(b, static_cast<std::uint64_t>(n), n * 10 + b,
                                  Json{{"words", words},
                                       {"ok", out == 0},
                                       {"out_of_limits", out},
                                       {"marginal", out == 0 && (v < 0.31 || v > 0.33) ? 1 : 0}});
        }
    }
    text += fixture::runEnd(3000, 400, failed);
    const fs::path record = write("limits.jsonl", text);
    const fs::path csv = dir_ / "entries.csv";
    const ChildResult reported = report({"--entries-csv", csv.string(), record.string()});
    ASSERT_EQ(reported.exitStatus, failed > 0 ? 1 : 0) << reported.err;
    ASSERT_EQ(report({"--db", url_, record.string()}).exitStatus, 0);

    std::istringstream rows(readAll(csv));
    std::string row;
    std::getline(rows, row);
    int compared = 0;
    while (std::getline(rows, row)) {
        std::vector<std::string> f;
        std::stringstream fields(row.substr(0, row.size() - 1));  // without its CR
        for (std::string cell; std::getline(fields, cell, ',');) {
            f.push_back(cell);
        }
        const std::string where =
            " FROM entries WHERE board = " + f.at(1) + " AND entry = " + f.at(3);
        EXPECT_EQ(value("SELECT count" + where), f.at(4)) << row;
        EXPECT_EQ(value("SELECT mean" + where), f.at(5)) << row;
        EXPECT_EQ(value("SELECT min" + where), f.at(7)) << row;
        EXPECT_EQ(value("SELECT max" + where), f.at(8)) << row;
        EXPECT_EQ(value("SELECT out_of_limits" + where), f.at(9)) << row;
        EXPECT_EQ(value("SELECT marginal" + where), f.at(10)) << row;
        ++compared;
    }
    EXPECT_EQ(compared, 32);

    // The report's table row of board 0's entry 0 and the database's of serial SN-1.
    const std::string boardZero = reported.out.substr(reported.out.find("board 0:"));
    const std::size_t at = boardZero.find("\n          0    200  ");
    ASSERT_NE(at, std::string::npos) << reported.out;
    const std::string reportRow = boardZero.substr(at + 11, boardZero.find('\n', at + 1) - at - 11);
    const ChildResult cpk = report({"--db", url_, "--yield", "--cpk", "--by", "serial"});
    EXPECT_EQ(cpk.exitStatus, 0) << cpk.err;
    EXPECT_NE(cpk.out.find("entries by serial in " + shown_ + ", runs with limits\n"),
              std::string::npos)
        << cpk.out;
    const std::size_t sn1 = cpk.out.find("\nSN-1        0     1  ");
    ASSERT_NE(sn1, std::string::npos) << cpk.out;
    const std::string dbRow = cpk.out.substr(sn1 + 1, cpk.out.find('\n', sn1 + 1) - sn1 - 1);
    // From the count on, the same cells: count, mean, sd, min, max, out, marginal, low,
    // high, Cpk.
    const auto cells = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string cell; in >> cell;) {
            out.push_back(cell);
        }
        return out;
    };
    std::vector<std::string> fromReport = cells(reportRow);
    std::vector<std::string> fromDb = cells(dbRow);
    ASSERT_EQ(fromReport.size(), 11u) << reportRow;
    ASSERT_EQ(fromDb.size(), 13u) << dbRow;
    EXPECT_EQ(std::vector<std::string>(fromReport.begin() + 1, fromReport.end()),
              std::vector<std::string>(fromDb.begin() + 3, fromDb.end()))
        << reportRow << "\n"
        << dbRow;
}

// A limits row as run_start keeps it, with what the test needs of it.
struct LimitsRow {
    double low, high, marginalLow, marginalHigh;
};

// One console run with limits, its boards' limits files and what the simulated board does.
struct LimitsRunCase {
    const char* name;
    std::string sim;
    // FILE0, FILE1 stand for the boards' limits files; board i's serial is NAME-i, so that
    // each case's boards are groups of their own in --yield --cpk.
    std::vector<std::string> args;
    std::vector<std::string> files;  // board i's limits file
};

// The CSV's cells of one row (no cell of the entries CSV is quoted: UUIDs, serials of
// letters and digits, numbers).
std::vector<std::string> csvCells(std::string row) {
    if (!row.empty() && row.back() == '\r') {
        row.pop_back();
    }
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1) {
        cells.push_back(row.substr(from, comma - from));
    }
    cells.push_back(row.substr(from));
    return cells;
}

// The whitespace-separated cells of a text table's row.
std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string cell; in >> cell;) {
        out.push_back(cell);
    }
    return out;
}

// Equal to within a few units in the last place of a figure of the size of `expected`:
// the report gathers in one pass (Welford), the test in two, and a volt is worked out
// here as the count times 5 V / 16000.
void expectClose(const std::string& cell, double expected, const std::string& what) {
    ASSERT_FALSE(cell.empty()) << what;
    const double got = std::stod(cell);
    EXPECT_NEAR(got, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what << ": " << cell;
}

// A console run on the simulated board with noise, the offset fault, a lost and a
// doubled word, against limits files with some entries marginal and some out: the
// report's figures per entry (--entries-csv) are the ones worked out here from the
// record's words (the readings within the depth, against the entry's row in run_start);
// its out-of-limits and marginal counts are the pass lines' sums and the console's
// summary counts; and the database's figures are the report's.
TEST_P(DbCliTest, ConsoleRunWithLimitsAgreesEverywhere) {
    const std::vector<LimitsRunCase> cases = {
        {"OneBoard",
         "input.0=1.22;input.1=2.5;input.3=0.01;noise=1;seed=7;fault.offset=@3,17;"
         "fault.offset.mv=40;fault.lost=@5;fault.dup=@8",
         {"--serial", "OneBoard-0", "--limits", "FILE0"},
         {"entry,low,high,marginal_low,marginal_high,nominal\n"
          "0,1.21,1.23,1.2185,1.2215,1.22\n1,2.49,2.51,2.4985,2.5015,2.5\n"
          "3,0,0.02,0.0085,0.0115,0.01\n"}},
        {"Rack",
         "boards=2;input.0=1.22;input.1=2.5;input.2=0.01;input.3=0.01;noise=1;seed=11;"
         "fault.offset=@3,17;fault.offset.mv=40;board0.fault.lost=@5;board1.fault.dup=@8",
         {"--boards", "0-1", "--serial", "0=Rack-0,1=Rack-1", "--limits", "0=FILE0,1=FILE1"},
         {"entry,low,high,marginal_low,marginal_high\n"
          "0,1.21,1.23,1.2185,1.2215\n3,0,0.02,0.0085,0.0115\n",
          "entry,mode,low,high,marginal_low,marginal_high\n"
          "1,,2.49,2.51,2.4985,2.5015\n2,single-ended,0,0.02,0.0085,0.0115\n"
          "2,differential,-1,1,-1,1\n"}},
    };
    for (const LimitsRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (std::size_t b = 0; b < c.files.size(); ++b) {
            const fs::path file =
                write(std::string(c.name) + "_" + std::to_string(b) + ".csv", c.files[b]);
            for (std::string& arg : args) {
                for (std::size_t at;
                     (at = arg.find("FILE" + std::to_string(b))) != std::string::npos;) {
                    arg.replace(at, 5, file.string());
                }
            }
        }
        const fs::path record = dir_ / (std::string(c.name) + ".jsonl");
        constexpr int passes = 40;
        args.insert(args.end(), {"--passes", std::to_string(passes), "--interval", "0", "--record",
                                 record.string()});
        const ChildResult run = cli(c.sim, args);
        ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;

        std::vector<Json> lines;
        {
            std::istringstream in(readAll(record));
            for (std::string line; std::getline(in, line);) {
                lines.push_back(Json::parse(line));
            }
        }
        ASSERT_GE(lines.size(), 2u);
        const Json& start = lines.front();
        const std::size_t boards = start["boards"].size();
        ASSERT_EQ(boards, c.files.size());

        // Each board's rows for a single-ended run, by entry, from run_start.
        std::vector<std::map<int, LimitsRow>> rows(boards);
        for (std::size_t b = 0; b < boards; ++b) {
            const Json& limits = boards == 1 ? start["limits"] : start["boards"][b]["limits"];
            ASSERT_TRUE(limits.is_object()) << start.dump();
            for (const Json& row : limits["rows"]) {
                if (row.value("mode", "single-ended") != "single-ended") {
                    continue;
                }
                rows[b][row["entry"].get<int>()] = {
                    row["low"].get<double>(), row["high"].get<double>(),
                    row.value("marginal_low", row["low"].get<double>()),
                    row.value("marginal_high", row["high"].get<double>())};
            }
        }

        // The readings of each board's entries, and the pass lines' counts.
        std::vector<std::map<std::size_t, std::vector<double>>> readings(boards);
        std::vector<long long> passOut(boards), passMarginal(boards);
        std::vector<long long> outPasses(boards), marginalPasses(boards), failedPasses(boards);
        bool beyondDepth = false;
        for (const Json& line : lines) {
            if (line["type"] != "pass") {
                continue;
            }
            const auto b = line["board"].get<std::size_t>();
            const auto words = line["words"].get<std::vector<std::string>>();
            const std::size_t within =
                std::min<std::size_t>(line["depth"].get<std::size_t>(), words.size());
            beyondDepth = beyondDepth || within < words.size();
            for (std::size_t i = 0; i < within; ++i) {
                const auto word = static_cast<std::uint32_t>(std::stoul(words[i], nullptr, 16));
                readings[b][i].push_back(static_cast<std::int16_t>(word & 0xFFFF) *
                                         (5.0 / 16000.0));
            }
            const long long out = line["out_of_limits"].get<long long>();
            const long long marginal = line["marginal"].get<long long>();
            passOut[b] += out;
            passMarginal[b] += marginal;
            outPasses[b] += out > 0 ? 1 : 0;
            marginalPasses[b] += marginal > 0 && out == 0 ? 1 : 0;
            failedPasses[b] += line["ok"].get<bool>() ? 0 : 1;
        }
        EXPECT_TRUE(beyondDepth) << "the lost word leaves a word beyond the depth";

        const fs::path csv = dir_ / (std::string(c.name) + "_entries.csv");
        const ChildResult reported = report({"--entries-csv", csv.string(), record.string()});
        ASSERT_EQ(reported.exitStatus, 1) << reported.err;
        std::istringstream csvRows(readAll(csv));
        std::string header;
        std::getline(csvRows, header);
        EXPECT_EQ(header,
                  "run_id,board,serial,entry,count,mean,sd,min,max,out_of_limits,"
                  "marginal,low,high,cpk\r");
        std::vector<std::vector<std::string>> figures;
        for (std::string row; std::getline(csvRows, row);) {
            figures.push_back(csvCells(row));
        }

        std::size_t expectedRows = 0;
        std::vector<long long> csvOut(boards), csvMarginal(boards);
        std::size_t at = 0;
        for (std::size_t b = 0; b < boards; ++b) {
            expectedRows += readings[b].size();
            for (const auto& [entry, values] : readings[b]) {
                const std::string where =
                    "board " + std::to_string(b) + " entry " + std::to_string(entry);
                SCOPED_TRACE(where);
                ASSERT_LT(at, figures.size());
                const std::vector<std::string>& f = figures[at++];
                ASSERT_EQ(f.size(), 14u);
                EXPECT_EQ(f[0], start["run_id"].get<std::string>());
                EXPECT_EQ(f[1], std::to_string(b));
                EXPECT_EQ(f[2], std::string(c.name) + "-" + std::to_string(b));
                EXPECT_EQ(f[3], std::to_string(entry));

                const auto n = static_cast<double>(values.size());
                double sum = 0;
                for (const double v : values) {
                    sum += v;
                }
                const double mean = sum / n;
                double squares = 0;
                for (const double v : values) {
                    squares += (v - mean) * (v - mean);
                }
                EXPECT_EQ(f[4], std::to_string(values.size()));
                expectClose(f[5], mean, "mean");
                const double sd = std::sqrt(squares / (n - 1));
                if (values.size() >= 2) {
                    expectClose(f[6], sd, "sd");
                } else {
                    EXPECT_EQ(f[6], "");
                }
                expectClose(f[7], *std::min_element(values.begin(), values.end()), "min");
                expectClose(f[8], *std::max_element(values.begin(), values.end()), "max");

                long long out = 0;
                long long marginal = 0;
                const auto row = rows[b].find(static_cast<int>(entry));
                if (row != rows[b].end()) {
                    const LimitsRow& r = row->second;
                    for (const double v : values) {
                        out += v < r.low || v > r.high ? 1 : 0;
                        marginal +=
                            v >= r.low && v <= r.high && (v < r.marginalLow || v > r.marginalHigh)
                                ? 1
                                : 0;
                    }
                    expectClose(f[11], r.low, "low");
                    expectClose(f[12], r.high, "high");
                    expectClose(f[13], std::min(r.high - mean, mean - r.low) / (3 * sd), "cpk");
                } else {
                    EXPECT_EQ(f[11] + f[12] + f[13], "");
                }
                EXPECT_EQ(f[9], std::to_string(out));
                EXPECT_EQ(f[10], std::to_string(marginal));
                csvOut[b] += std::stoll(f[9]);
                csvMarginal[b] += std::stoll(f[10]);
            }
            EXPECT_EQ(csvOut[b], passOut[b]) << "board " << b;
            EXPECT_EQ(csvMarginal[b], passMarginal[b]) << "board " << b;
            EXPECT_GT(passOut[b], 0) << "board " << b;
            EXPECT_GT(passMarginal[b], 0) << "board " << b;

            // The console's summary line of the board (in a rack run its own line).
            const std::string summary =
                std::string(boards > 1 ? "B" + std::to_string(b) + "\t" : "") +
                "Summary: " + std::to_string(passes) + " passes run, " +
                std::to_string(failedPasses[b]) + " failed, " + std::to_string(marginalPasses[b]) +
                " marginal, " + std::to_string(outPasses[b]) + " out of limits\n";
            EXPECT_NE(run.out.find(summary), std::string::npos) << summary << run.out;
        }
        EXPECT_EQ(figures.size(), expectedRows);

        // The database's figures are the report's, each double to the last bit.
        ASSERT_EQ(report({"--db", url_, record.string()}).exitStatus, 0);
        const std::string runId = start["run_id"].get<std::string>();
        for (const std::vector<std::string>& f : figures) {
            const std::string where = " FROM entries WHERE run_id = '" + runId +
                                      "' AND board = " + f[1] + " AND entry = " + f[3];
            SCOPED_TRACE("board " + f[1] + " entry " + f[3]);
            EXPECT_EQ(value("SELECT count" + where), f[4]);
            EXPECT_EQ(value("SELECT mean" + where), f[5]);
            EXPECT_EQ(value("SELECT min" + where), f[7]);
            EXPECT_EQ(value("SELECT max" + where), f[8]);
            EXPECT_EQ(value("SELECT out_of_limits" + where), f[9]);
            EXPECT_EQ(value("SELECT marginal" + where), f[10]);
            EXPECT_EQ(value("SELECT low" + where), f[11].empty() ? "NULL" : f[11]);
            EXPECT_EQ(value("SELECT high" + where), f[12].empty() ? "NULL" : f[12]);
            if (!f[6].empty()) {
                const double m2 = std::stod(value("SELECT m2" + where));
                expectClose(f[6], std::sqrt(m2 / (std::stod(f[4]) - 1)), "sd from m2");
            }
        }

        // --yield --cpk by serial: each entry with limits, the report's table row from
        // its count on.
        // The text report's table row of each entry with limits: its counts are the CSV's.
        for (const std::vector<std::string>& f : figures) {
            const std::string board =
                reported.out.substr(reported.out.find("  board " + f[1] + ": "));
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "\n      %5d ", std::stoi(f[3]));
            const std::size_t r = board.find(prefix);
            ASSERT_NE(r, std::string::npos) << f[1] << " " << f[3] << "\n" << reported.out;
            const auto cells = tableCells(board.substr(r + 1, board.find('\n', r + 1) - r - 1));
            ASSERT_EQ(cells.size(), 11u);
            EXPECT_EQ((std::vector<std::string>{cells[1], cells[6], cells[7]}),
                      (std::vector<std::string>{f[4], f[9], f[10]}))
                << "board " << f[1] << " entry " << f[3];
        }

        // The record imported cut after its middle line into a database of its own, then
        // grown to the whole and imported again: the second import reads the run on from
        // the cut with each board's limits from the tables, and the entries are those of
        // the one whole import.
        {
            const std::string name = std::string(GetParam().name) + "_" + c.name + "_cut";
            fs::create_directories(dir_ / name);
            const std::string cutUrl = GetParam().make(dir_ / name, name);
            const std::string text = readAll(record);
            std::size_t cut = 0;
            for (std::size_t n = 0; n < lines.size() / 2; ++n) {
                cut = text.find('\n', cut) + 1;
            }
            const fs::path cutRecord =
                write(std::string(c.name) + "_cut.jsonl", text.substr(0, cut));
            ASSERT_EQ(report({"--db", cutUrl, cutRecord.string()}).exitStatus, 0);
            write(std::string(c.name) + "_cut.jsonl", text.substr(cut), true);
            ASSERT_EQ(report({"--db", cutUrl, cutRecord.string()}).exitStatus, 0);
            const auto cutDb = results_db::openDatabase(results_db::parseDbUrl(cutUrl), false);
            if (!db_) {
                db_ = results_db::openDatabase(results_db::parseDbUrl(url_), false);
            }
            const std::string exact =
                "SELECT run_id, board, entry, readings, count, min, max, out_of_limits, marginal, "
                "low, high, marginal_low, marginal_high, mixed FROM entries WHERE run_id = '" +
                runId + "' ORDER BY board, entry";
            EXPECT_EQ(cutDb->query(exact), db_->query(exact));
            const std::string moments =
                "SELECT mean, m2 FROM entries WHERE run_id = '" + runId + "' ORDER BY board, entry";
            const auto cutMoments = cutDb->query(moments);
            const auto wholeMoments = db_->query(moments);
            ASSERT_EQ(cutMoments.size(), wholeMoments.size());
            for (std::size_t r = 0; r < cutMoments.size(); ++r) {
                for (std::size_t m = 0; m < 2; ++m) {
                    ASSERT_EQ(cutMoments[r][m].has_value(), wholeMoments[r][m].has_value());
                    if (cutMoments[r][m]) {
                        expectClose(*cutMoments[r][m], std::stod(*wholeMoments[r][m]),
                                    "row " + std::to_string(r) + " of mean, m2");
                    }
                }
            }
        }

        const ChildResult cpk = report({"--db", url_, "--yield", "--cpk", "--by", "serial"});
        EXPECT_EQ(cpk.exitStatus, 0) << cpk.err;
        const std::size_t table = cpk.out.find("\nentries by serial in ");
        ASSERT_NE(table, std::string::npos) << cpk.out;
        const std::string entries = cpk.out.substr(table);
        for (std::size_t b = 0; b < boards; ++b) {
            const std::string board =
                reported.out.substr(reported.out.find("  board " + std::to_string(b) + ": "));
            for (const auto& [entry, row] : rows[b]) {
                SCOPED_TRACE("board " + std::to_string(b) + " entry " + std::to_string(entry));
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "\n      %5d ", entry);
                const std::size_t r = board.find(prefix);
                ASSERT_NE(r, std::string::npos) << reported.out;
                const auto fromReport =
                    tableCells(board.substr(r + 1, board.find('\n', r + 1) - r - 1));
                const std::string serial =
                    "\n" + std::string(c.name) + "-" + std::to_string(b) + " ";
                std::size_t d = entries.find(serial);
                std::vector<std::string> fromDb;
                for (; d != std::string::npos; d = entries.find(serial, d + 1)) {
                    fromDb = tableCells(entries.substr(d + 1, entries.find('\n', d + 1) - d - 1));
                    if (fromDb.size() > 1 && fromDb[1] == std::to_string(entry)) {
                        break;
                    }
                }
                ASSERT_NE(d, std::string::npos) << entries;
                ASSERT_EQ(fromReport.size(), 11u);
                ASSERT_EQ(fromDb.size(), 13u);
                EXPECT_EQ(std::vector<std::string>(fromReport.begin() + 1, fromReport.end()),
                          std::vector<std::string>(fromDb.begin() + 3, fromDb.end()));
            }
        }
    }
}

TEST_P(DbCliTest, AnotherSchemaIsRefused) {
    {
        auto db = results_db::openDatabase(results_db::parseDbUrl(url_), true);
        db->exec("CREATE TABLE parts (id INTEGER)");
    }
    const fs::path record = write("r.jsonl", longRecord(uuid(3), 5, 2));
    ChildResult r = report({"--db", url_, record.string()});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fifo-depth-report: " + shown_ +
                         ": holds tables of another schema (parts) and no schema_version table: "
                         "not a results database; left untouched\n");
    r = report({"--db", url_, "--yield"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err.rfind("fifo-depth-report: " + shown_ + ": holds tables of another", 0), 0u)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DbCliTest, ::testing::Values(sqlite),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Postgresql, DbCliTest, ::testing::Values(postgresql),
                         [](const auto& info) { return std::string(info.param.name); });

// A bad URL, and a wrong password: status 2, a message that names the database without
// the password, nothing written.
// The unit rules: each case a unit's tests (a board of a run each, in order, a record
// file each), imported, and --yield --by station,serial --csv held to figures that the
// test works out from the cases by itself.
struct Expected {
    std::uint64_t units = 0, tests = 0, firstPassed = 0, finalPassed = 0, retested = 0;
    std::uint64_t passes = 0, failed = 0;
};

// The figures of one group as the rules say: an open test counts nowhere; a unit
// without a serial is the one test; a test passes when it ended by its limit or the
// operator with no failed pass and its board still in the run.
std::map<std::vector<std::string>, Expected> expectedFigures(const std::vector<UnitTest>& tests) {
    std::map<std::vector<std::string>, std::vector<std::pair<std::string, bool>>> byGroup;
    std::map<std::vector<std::string>, Expected> out;
    for (std::size_t n = 0; n < tests.size(); ++n) {
        const UnitTest& t = tests[n];
        if (t.outcome == Outcome::open) {
            continue;
        }
        const std::string unit = t.serial ? *t.serial : "#" + std::to_string(n);
        const std::vector<std::string> key{t.station, t.serial.value_or("(no serial)")};
        const bool passed = t.outcome == Outcome::passed || t.outcome == Outcome::stopped;
        byGroup[key].emplace_back(unit, passed);
        Expected& e = out[key];
        ++e.tests;
        e.passes += 2;
        e.failed += t.outcome == Outcome::failedPass ? 1 : 0;
    }
    for (const auto& [key, list] : byGroup) {
        Expected& e = out[key];
        std::map<std::string, std::vector<bool>> units;
        for (const auto& [unit, passed] : list) {
            units[unit].push_back(passed);
        }
        for (const auto& [unit, results] : units) {
            ++e.units;
            e.firstPassed += results.front() ? 1 : 0;
            e.finalPassed += results.back() ? 1 : 0;
            e.retested += results.size() > 1 ? 1 : 0;
        }
    }
    return out;
}

class UnitRulesTest : public ::testing::TestWithParam<std::tuple<Backend, UnitCase>> {
  protected:
    void SetUp() override {
        const auto& [backend, c] = GetParam();
        dir_ = fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) +
                                            "_units_" + backend.name + "_" + c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        url_ = backend.make(dir_, std::string("units_") + backend.name + "_" + c.name);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string url_;
};

TEST_P(UnitRulesTest, FiguresFollowTheRules) {
    const UnitCase& c = std::get<1>(GetParam());
    std::vector<std::string> args{"--db", url_};
    std::vector<int> held;  // the writer's lock on the records of open runs
    for (std::size_t n = 0; n < c.tests.size(); ++n) {
        const fs::path record = dir_ / ("t" + std::to_string(n) + ".jsonl");
        std::ofstream(record, std::ios::binary) << unitRecord(c.tests[n], static_cast<int>(n));
        if (c.tests[n].outcome == Outcome::open) {
            const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(record::takeWriterLock(fd));
            held.push_back(fd);
        }
        args.push_back(record.string());
    }
    ChildResult r = report(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const fs::path csv = dir_ / "yield.csv";
    r = report({"--db", url_, "--yield", "--by", "station,serial", "--csv", csv.string()});
    for (const int fd : held) {
        ::close(fd);
    }
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::size_t open = static_cast<std::size_t>(
        std::count_if(c.tests.begin(), c.tests.end(),
                      [](const UnitTest& t) { return t.outcome == Outcome::open; }));
    EXPECT_EQ(r.out.find(std::to_string(open) + " test is of runs still open") != std::string::npos,
              open == 1)
        << r.out;

    std::istringstream lines(readAll(csv));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line,
              "group1,group2,units,tests,first_pass_yield,final_yield,retested_units,"
              "passes,failed_passes\r");
    std::map<std::vector<std::string>, Expected> got;
    std::map<std::vector<std::string>, std::pair<double, double>> yields;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        const std::vector<std::string> cells = csvCells(line);
        ASSERT_EQ(cells.size(), 9u) << line;
        const std::vector<std::string> key{cells[0], cells[1]};
        Expected& e = got[key];
        e.units = std::stoull(cells[2]);
        e.tests = std::stoull(cells[3]);
        yields[key] = {std::stod(cells[4]), std::stod(cells[5])};
        e.retested = std::stoull(cells[6]);
        e.passes = std::stoull(cells[7]);
        e.failed = std::stoull(cells[8]);
    }
    const auto expected = expectedFigures(c.tests);
    ASSERT_EQ(got.size(), expected.size()) << readAll(csv);
    for (const auto& [key, e] : expected) {
        SCOPED_TRACE(key[0] + " " + key[1]);
        ASSERT_EQ(got.count(key), 1u);
        const Expected& g = got[key];
        EXPECT_EQ(g.units, e.units);
        EXPECT_EQ(g.tests, e.tests);
        EXPECT_DOUBLE_EQ(yields[key].first, double(e.firstPassed) / double(e.units));
        EXPECT_DOUBLE_EQ(yields[key].second, double(e.finalPassed) / double(e.units));
        EXPECT_EQ(g.retested, e.retested);
        EXPECT_EQ(g.passes, e.passes);
        EXPECT_EQ(g.failed, e.failed);
    }
}

const std::vector<UnitCase> unitCases = {
    {"OncePassed", {{"SN-1", "A", Outcome::passed}}},
    {"OnceFailed", {{"SN-1", "A", Outcome::failedPass}}},
    {"StoppedByTheOperator", {{"SN-1", "A", Outcome::stopped}}},
    {"RetestedAfterAFailure", {{"SN-1", "A", Outcome::failedPass}, {"SN-1", "A", Outcome::passed}}},
    {"PassedTwice", {{"SN-1", "A", Outcome::passed}, {"SN-1", "A", Outcome::passed}}},
    {"PassedThenFailed", {{"SN-1", "A", Outcome::passed}, {"SN-1", "A", Outcome::failedPass}}},
    {"OnTwoStations", {{"SN-1", "A", Outcome::failedPass}, {"SN-1", "B", Outcome::passed}}},
    {"NoSerialIsNeverMerged",
     {{std::nullopt, "A", Outcome::failedPass}, {std::nullopt, "A", Outcome::passed}}},
    {"RunCrashed", {{"SN-1", "A", Outcome::crashed}, {"SN-1", "A", Outcome::passed}}},
    {"RunSignalled", {{"SN-1", "A", Outcome::signalled}}},
    {"BoardLeft", {{"SN-1", "A", Outcome::boardLeft}, {"SN-2", "A", Outcome::passed}}},
    {"EndedAbruptly", {{"SN-1", "A", Outcome::abrupt}, {"SN-1", "A", Outcome::passed}}},
    {"RunStillOpen", {{"SN-1", "A", Outcome::failedPass}, {"SN-1", "A", Outcome::open}}},
};

std::string unitCaseName(const ::testing::TestParamInfo<std::tuple<Backend, UnitCase>>& info) {
    return std::string(std::get<1>(info.param).name);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, UnitRulesTest,
                         ::testing::Combine(::testing::Values(sqlite),
                                            ::testing::ValuesIn(unitCases)),
                         unitCaseName);
INSTANTIATE_TEST_SUITE_P(Postgresql, UnitRulesTest,
                         ::testing::Combine(::testing::Values(postgresql),
                                            ::testing::ValuesIn(unitCases)),
                         unitCaseName);

// A dashboard's query on the views (docs/database.md, "Queries for dashboards") reads
// the figures that --yield prints, in both databases.
TEST_P(DbCliTest, DashboardQueriesReadTheFiguresOfYield) {
    const std::vector<UnitTest> tests = {{"SN-1", "A", Outcome::failedPass},
                                         {"SN-1", "A", Outcome::passed},
                                         {"SN-2", "A", Outcome::crashed},
                                         {"SN-1", "B", Outcome::passed},
                                         {std::nullopt, "B", Outcome::stopped}};
    std::vector<std::string> args{"--db", url_};
    for (std::size_t n = 0; n < tests.size(); ++n) {
        args.push_back(
            write("t" + std::to_string(n) + ".jsonl", unitRecord(tests[n], static_cast<int>(n)))
                .string());
    }
    ASSERT_EQ(report(args).exitStatus, 0);
    const fs::path csv = dir_ / "y.csv";
    ASSERT_EQ(report({"--db", url_, "--yield", "--csv", csv.string()}).exitStatus, 0);
    EXPECT_EQ(readAll(csv),
              "group,units,tests,first_pass_yield,final_yield,retested_units,passes,failed_"
              "passes\r\nA,2,3,0,0.5,1,6,1\r\nB,2,2,1,1,0,4,0\r\n");
    const ChildResult history = report({"--db", url_, "--history", "SN-1"});
    EXPECT_EQ(history.out,
              "tests of serial SN-1 in " + shown_ +
                  "\n"
                  "started                   station  operator  lot     board  passes  failed  "
                  "result  first failure                                           end\n"
                  "2026-12-15T09:00:00.000Z  A        (none)    (none)      0       2       1  "
                  "failed  pass 2: Error, FIFO has wrong amount of data: 15 != 16  passes\n"
                  "2026-12-15T09:01:00.000Z  A        (none)    (none)      0       2       0  "
                  "passed  -                                                       passes\n"
                  "2026-12-15T09:03:00.000Z  B        (none)    (none)      0       2       0  "
                  "passed  -                                                       passes\n");
    if (!db_) {
        db_ = results_db::openDatabase(results_db::parseDbUrl(url_), false);
    }
    const auto rows = db_->query(
        "SELECT station, count(DISTINCT unit) AS units, count(*) AS tests, "
        "avg(CASE WHEN n = 1 THEN CASE WHEN result = 'passed' THEN 1.0 ELSE 0.0 END END) AS "
        "first_pass_yield, avg(CASE WHEN n = c THEN CASE WHEN result = 'passed' THEN 1.0 ELSE "
        "0.0 END END) AS final_yield, sum(CASE WHEN n = 2 THEN 1 ELSE 0 END) AS retested_units, "
        "sum(passes) AS passes, sum(failed) AS failed_passes FROM (SELECT t.*, row_number() "
        "OVER (PARTITION BY station, unit ORDER BY started, run_id, board) AS n, count(*) OVER "
        "(PARTITION BY station, unit) AS c FROM unit_tests t WHERE result IN ('passed', "
        "'failed') AND started >= '2026-12-15T00:00:00.000Z' AND started < "
        "'2026-12-16T00:00:00.000Z') o GROUP BY station ORDER BY station");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "A");
    EXPECT_EQ(std::stod(rows[0][3].value_or("-1")), 0.0);
    EXPECT_EQ(std::stod(rows[0][4].value_or("-1")), 0.5);
    EXPECT_EQ(rows[0][5], "1");
    EXPECT_EQ(std::stod(rows[1][3].value_or("-1")), 1.0);
    const auto all = db_->query(
        "SELECT count(*) AS units, avg(first_passed) AS first_pass_yield, avg(final_passed) AS "
        "final_yield, sum(retested) AS retested_units, 1.0 * sum(tests) / count(*) AS "
        "tests_per_unit FROM unit_yield");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][0], "3");  // SN-1 over both stations, SN-2, the board without a serial
    EXPECT_NEAR(std::stod(all[0][1].value_or("-1")), 1.0 / 3, 1e-12);  // as text: 15 digits
    EXPECT_NEAR(std::stod(all[0][2].value_or("-1")), 2.0 / 3, 1e-12);
    EXPECT_EQ(all[0][3], "1");
    EXPECT_NEAR(std::stod(all[0][4].value_or("-1")), 5.0 / 3, 1e-12);
}

// The figures' arguments that cannot be used: status 2 and what is wrong, before the
// database is opened (its URL names no file).
struct FigureError {
    const char* name;
    std::vector<std::string> args;
    std::string says;
};

void PrintTo(const FigureError& c, std::ostream* os) {
    *os << c.name;
}

class FigureErrorsTest : public ::testing::TestWithParam<FigureError> {};

TEST_P(FigureErrorsTest, AreRefusedWithTheReason) {
    const FigureError& c = GetParam();
    std::vector<std::string> args{"--db", "sqlite:/nonexistent/fifo-db-test/results.db"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = report(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fifo-depth-report: " + c.says + "\n");
}

const std::string byForms =
    ": one or two (lot,day) of station, serial, lot, day, week, board, operator";

INSTANTIATE_TEST_SUITE_P(
    Sqlite, FigureErrorsTest,
    ::testing::Values(
        FigureError{"UnknownGroup", {"--yield", "--by", "slot"}, "--by slot" + byForms},
        FigureError{"KindIsForThePareto", {"--yield", "--by", "kind"}, "--by kind" + byForms},
        FigureError{"ThreeGroups",
                    {"--pareto", "--by", "lot,day,kind"},
                    "--by lot,day,kind" + byForms + ", kind"},
        FigureError{"OneGroupTwice", {"--yield", "--by", "day,day"}, "--by day,day" + byForms},
        FigureError{"LastWithoutUnit",
                    {"--yield", "--last", "7"},
                    "--last 7: a number of hours, days or weeks (12h, 7d, 2w)"},
        FigureError{"TimeWithoutZone",
                    {"--pareto", "--until", "2026-12-15T09:30"},
                    "--until 2026-12-15T09:30: a UTC day (2026-12-15) or a time with its zone "
                    "(2026-12-15T09:30:00Z, 2026-12-15T10:30+01:00)"},
        FigureError{"OffsetOutOfRange",
                    {"--yield", "--since", "2026-12-15T09:30+25:00"},
                    "--since 2026-12-15T09:30+25:00: a UTC day (2026-12-15) or a time with its "
                    "zone (2026-12-15T09:30:00Z, 2026-12-15T10:30+01:00)"},
        FigureError{"EmptySerial", {"--history", ""}, "--history \"\": an empty serial number"},
        FigureError{"HistoryHasNoGroups",
                    {"--history", "SN-1", "--by", "station"},
                    "--by goes with --yield and --pareto; --history lists one unit's tests"},
        FigureError{"TwoFigures",
                    {"--yield", "--pareto"},
                    "--db URL takes record files to import, or --watch DIR, or --yield, "
                    "--pareto or --history SERIAL: one of them"}),
    [](const ::testing::TestParamInfo<FigureError>& info) { return std::string(info.param.name); });

TEST(DbCliErrors, BadUrl) {
    const ChildResult r = report({"--db", "mysql://ops:hunter22@db/results", "r.jsonl"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err,
              "fifo-depth-report: \"mysql:...\" is no database URL: sqlite:PATH or "
              "postgresql://... (a libpq connection URI)\n");
}

// --watch in a folder that holds more than records: symlink loops, a dangling link, a
// folder named *.jsonl, an empty file and a binary one. The records are imported, the
// binary file gets one line, and nothing hangs or ends the watch.
// --watch on a record whose later part is no record: what its batches committed before
// the bad line is logged with the line it reached, then the bad line.
TEST(DbCliErrors, WatchSaysWhatACutShortImportCommitted) {
    constexpr int passes = 60'000;  // beyond one batch of 8 MiB
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_cut");
    fs::remove_all(dir);
    fs::create_directories(dir / "records");
    const fs::path record = dir / "records" / "bad-tail.jsonl";
    std::ofstream(record, std::ios::binary)
        << longRecord(uuid(32), passes, 97, false) << "no JSON\n"
        << fixture::pass(0, passes + 1, 900'000);
    const std::string url = "sqlite:" + (dir / "results.db").string();
    long long committed = -1;
    long long lines = -1;
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    const ChildResult w =
        report({"--db", url, "--watch", (dir / "records").string(), "--poll", "0.1"}, [&](int pid) {
            try {
                auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
                const auto rows = db->query("SELECT passes FROM runs");
                const auto at = db->query("SELECT lines FROM imported_files");
                if (committed < 0 && !rows.empty() && rows[0][0] && !at.empty() && at[0][0]) {
                    committed = std::stoll(*rows[0][0]);
                    lines = std::stoll(*at[0][0]);
                }
            } catch (const results_db::DbError&) {
            }
            // The bad line follows the first commit within the same look. One SIGTERM:
            // a second one after the watch let go of its handler would kill it.
            if (!stopped && committed >= 0 && std::chrono::steady_clock::now() - start > 3s) {
                ::kill(pid, SIGTERM);
                stopped = true;
            }
        });
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    ASSERT_GT(committed, 0) << w.err;
    ASSERT_LT(committed, passes);
    const std::string added =
        "fifo-depth-report: " + record.string() + ": added 1 run, 1 board, " +
        std::to_string(committed) + " passes, " + std::to_string(committed / 97) +
        " failures, lines 1 to " + std::to_string(lines) + " now in the database\n" +
        "fifo-depth-report: " + record.string() + ":" + std::to_string(passes + 2) + ": not JSON ";
    EXPECT_NE(w.err.find(added), std::string::npos) << w.err;
    fs::remove_all(dir);
}

TEST(DbCliErrors, WatchPassesOverWhatIsNoRecord) {
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_odd");
    fs::remove_all(dir);
    fs::create_directories(dir / "records" / "folder.jsonl");
    const fs::path records = dir / "records";
    std::ofstream(records / "a.jsonl", std::ios::binary) << longRecord(uuid(30), 5, 2);
    std::ofstream(records / "folder.jsonl" / "b.jsonl", std::ios::binary)
        << longRecord(uuid(31), 7, 2);
    std::ofstream(records / "empty.jsonl", std::ios::binary);
    std::ofstream(records / "binary.jsonl", std::ios::binary) << std::string(
        "\x7f"
        "ELF\0\1\n\xff",
        8);
    fs::create_symlink("loop.jsonl", records / "loop.jsonl");
    fs::create_symlink("nowhere", records / "dangling.jsonl");
    fs::create_directory_symlink(".", records / "self");
    const std::string url = "sqlite:" + (dir / "results.db").string();
    std::atomic<bool> done{false};
    const ChildResult w =
        report({"--db", url, "--watch", records.string(), "--poll", "0.1"}, [&](int pid) {
            try {
                auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
                const auto rows = db->query("SELECT sum(passes) FROM runs");
                if (!done && !rows.empty() && rows[0][0] == "12") {
                    done = true;
                    ::kill(pid, SIGTERM);
                }
            } catch (const results_db::DbError&) {
            }
        });
    EXPECT_TRUE(done) << w.err;
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_EQ(countOf(w.err, "binary.jsonl:1: "), 1u) << w.err;
    EXPECT_EQ(countOf(w.err, "empty.jsonl"), 0u) << w.err;
    fs::remove_all(dir);
}

// A watched folder that the watch may not read: at the start an error (status 2), below
// it one line, and the records it can read are imported. Run as root, the watch runs
// as `nobody`, for whom permissions hold.
TEST(DbCliErrors, WatchSaysWhatItCannotRead) {
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_denied");
    fs::remove_all(dir);
    fs::create_directories(dir / "records" / "locked");
    const fs::path records = dir / "records";
    std::ofstream(records / "a.jsonl", std::ios::binary) << longRecord(uuid(32), 5, 2);
    std::ofstream(records / "locked" / "b.jsonl", std::ios::binary) << longRecord(uuid(33), 7, 2);
    std::vector<std::string> program{FIFO_REPORT_PATH};
    if (::geteuid() == 0) {
        program = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                   FIFO_REPORT_PATH};
        for (const fs::path& p : {dir, records, records / "a.jsonl"}) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;  // nobody, nogroup
        }
        fs::permissions(records / "locked", fs::perms::owner_all);
    } else {
        fs::permissions(records / "locked", fs::perms::none);
    }
    const std::string url = "sqlite:" + (dir / "results.db").string();
    const auto watch = [&](const fs::path& folder, std::function<void(int)> sample) {
        std::vector<std::string> args = program;
        args.insert(args.end(), {"--db", url, "--watch", folder.string(), "--poll", "0.1"});
        return run(args, std::move(sample));
    };

    ChildResult w = watch(records / "locked", nullptr);
    EXPECT_EQ(w.exitStatus, 2);
    EXPECT_EQ(w.err, "fifo-depth-report: " + (records / "locked").string() +
                         ": cannot be read (Permission denied)\n");

    int looks = 0;
    w = watch(records, [&](int pid) {
        if (++looks == 50) {  // a second: ten looks and more
            ::kill(pid, SIGTERM);
        }
    });
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_EQ(countOf(w.err, (records / "locked").string() +
                                 ": cannot be read (Permission denied); its records are left "
                                 "out until it can be\n"),
              1u)
        << w.err;
    EXPECT_NE(w.err.find("a.jsonl: added 1 run"), std::string::npos) << w.err;
    fs::permissions(records / "locked", fs::perms::owner_all);
    fs::remove_all(dir);
}

TEST(DbCliErrors, UsageWithoutDb) {
    const ChildResult r = report({"--yield"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err,
              "fifo-depth-report: --watch, --poll, --yield, --by and --since need --db URL\n");
}

TEST(PostgresqlErrors, WrongPasswordIsNotShown) {
    server().createDatabase("wrong_password");
    const std::string url = server().url("wrong_password", "Wr0ng-s3cret");
    const ChildResult r = report({"--db", url, "--yield"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err.find("Wr0ng-s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(
        r.err.rfind(
            "fifo-depth-report: " + results_db::parseDbUrl(url).shown() + ": cannot connect: ", 0),
        0u)
        << r.err;
    EXPECT_NE(r.err.find("password authentication failed for user \"fifo\""), std::string::npos)
        << r.err;
}

// The server goes away under --watch and comes back: one line for each, and what was
// written meanwhile is imported.
TEST(PostgresqlWatch, SurvivesTheServerGoingAway) {
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_away");
    fs::remove_all(dir);
    fs::create_directories(dir);
    server().createDatabase("server_away");
    const std::string url = server().url("server_away");
    std::ofstream(dir / "a.jsonl", std::ios::binary) << longRecord(uuid(20), 100, 10);
    std::atomic<bool> stop{false};
    auto watcher = std::async(std::launch::async, [&] {
        return report({"--db", url, "--watch", dir.string(), "--poll", "0.2"}, [&](int pid) {
            if (stop.exchange(false)) {
                ::kill(pid, SIGTERM);  // once: a second one would find the default action
            }
        });
    });
    const auto passesThere = [&](long long want) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
                const auto rows = db->query("SELECT sum(passes) FROM runs");
                if (!rows.empty() && rows[0][0] && std::stoll(*rows[0][0]) == want) {
                    return true;
                }
            } catch (const results_db::DbError&) {
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    EXPECT_TRUE(passesThere(100));
    server().stop();
    std::ofstream(dir / "b.jsonl", std::ios::binary) << longRecord(uuid(21), 50, 10);
    std::this_thread::sleep_for(4s);  // several attempts, each at a longer pause
    server().start();
    EXPECT_TRUE(passesThere(150));
    stop = true;
    const ChildResult w = watcher.get();
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_EQ(countOf(w.err, "trying again"), 1u) << w.err;
    EXPECT_EQ(countOf(w.err, ": answers again; importing\n"), 1u) << w.err;
    EXPECT_EQ(w.err.find(PgCluster::password), std::string::npos) << w.err;
    fs::remove_all(dir);
}

// The server goes away while --watch is in the middle of a long record's batches: the
// batch in flight is lost with the connection, never half-committed, and the watch takes
// the record on from the last commit when the server is back.
TEST(PostgresqlWatch, ServerGoneMidImport) {
    constexpr int passes = 200'000;
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_mid");
    fs::remove_all(dir);
    fs::create_directories(dir);
    server().createDatabase("server_gone_mid_import");
    const std::string url = server().url("server_gone_mid_import");
    std::ofstream(dir / "long.jsonl", std::ios::binary) << longRecord(uuid(22), passes, 97);
    const auto query = [&](const std::string& sql) -> long long {
        try {
            auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
            const auto rows = db->query(sql);
            return !rows.empty() && rows[0][0] ? std::stoll(*rows[0][0]) : -1;
        } catch (const results_db::DbError&) {
            return -1;  // no tables yet, or no server
        }
    };
    std::atomic<bool> stop{false};
    std::atomic<bool> gone{false};
    std::atomic<long long> passesBefore{-1};
    auto watcher = std::async(std::launch::async, [&] {
        return report({"--db", url, "--watch", dir.string(), "--poll", "0.2"}, [&](int pid) {
            if (!gone && query("SELECT count(*) FROM imported_files") > 0) {
                passesBefore = query("SELECT passes FROM runs");
                gone = true;
                server().stop();
            }
            if (stop.exchange(false)) {
                ::kill(pid, SIGTERM);
            }
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(2s);
    server().start();
    while (query("SELECT passes FROM runs") != passes &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    const ChildResult w = watcher.get();
    ASSERT_TRUE(gone);
    ASSERT_LT(passesBefore, passes) << "the server went away after the last batch";
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    EXPECT_EQ(query("SELECT passes FROM runs"), passes) << w.err;
    EXPECT_EQ(query("SELECT sum(passes) FROM minutes"), passes);
    EXPECT_EQ(query("SELECT count(*) FROM failures"), passes / 97);
    EXPECT_EQ(query("SELECT lines FROM imported_runs"), passes + 2);
    EXPECT_EQ(countOf(w.err, "trying again"), 1u) << w.err;
    EXPECT_EQ(countOf(w.err, ": answers again; importing\n"), 1u) << w.err;
    fs::remove_all(dir);
}

// A network namespace of the test's own, its loopback up: the server and the importer
// talk over it and nothing else, and an nftables rule in it drops the server's port.
// Removed when it goes (one left by a test killed outright is removed at the next start).
class TestNetns {
  public:
    TestNetns() : name_("fifo-db-test-" + std::to_string(::getpid())) {
        if (shell("ip netns del " + name_ + " 2>/dev/null; ip netns add " + name_ + " && ip -n " +
                  name_ + " link set lo up") != 0) {
            throw std::runtime_error("cannot make the network namespace " + name_);
        }
    }
    ~TestNetns() { shell("ip netns del " + name_); }
    TestNetns(const TestNetns&) = delete;
    TestNetns& operator=(const TestNetns&) = delete;

    const std::string& name() const { return name_; }

    // Every packet to or from the server's port on the namespace's loopback is dropped
    // without an answer, as by a cable pulled out; until restore().
    bool drop() const {
        return shell("ip netns exec " + name_ + " nft 'add table inet fifo_test { chain input { " +
                     "type filter hook input priority 0; tcp dport " +
                     std::to_string(PgCluster::tcpPort) + " drop; tcp sport " +
                     std::to_string(PgCluster::tcpPort) + " drop; }; }'") == 0;
    }
    bool restore() const {
        return shell("ip netns exec " + name_ + " nft delete table inet fifo_test") == 0;
    }

  private:
    static int shell(const std::string& command) { return std::system(command.c_str()); }

    std::string name_;
};

// The namespace and a server in it, started by the first test that needs them.
struct NetServer {
    TestNetns ns;
    PgCluster cluster{ns.name()};
};

NetServer& netServer() {
    static std::unique_ptr<NetServer> server = std::make_unique<NetServer>();
    return *server;
}

// fifo-depth-report --db URL --watch DIR in the namespace.
ChildResult watchInNetns(const std::string& url, const fs::path& dir,
                         std::function<void(int)> sample) {
    return run({"/usr/sbin/ip", "netns", "exec", netServer().ns.name(), FIFO_REPORT_PATH, "--db",
                url, "--watch", dir.string(), "--poll", "0.2"},
               std::move(sample));
}

long long queryNumber(const std::string& url, const std::string& sql) {
    try {
        auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
        const auto rows = db->query(sql);
        return !rows.empty() && rows[0][0] ? std::stoll(*rows[0][0]) : -1;
    } catch (const results_db::DbError&) {
        return -1;  // no tables yet
    }
}

fs::path freshDir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("db_cli_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The TCP options of the importer's connection to the server, read from its socket
// (a copy of the process's descriptor): SO_KEEPALIVE, TCP_KEEPIDLE (s), TCP_KEEPINTVL
// (s), TCP_KEEPCNT, TCP_USER_TIMEOUT (ms). Empty when it has no TCP socket.
std::vector<int> tcpOptionsOf(int pid) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        return {};
    }
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) != 0) {
            continue;
        }
        const int fd = static_cast<int>(
            ::syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename().string()), 0));
        int domain = 0;
        socklen_t size = sizeof domain;
        if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 &&
            domain == AF_INET) {
            const std::array<std::pair<int, int>, 5> options{{{SOL_SOCKET, SO_KEEPALIVE},
                                                              {IPPROTO_TCP, TCP_KEEPIDLE},
                                                              {IPPROTO_TCP, TCP_KEEPINTVL},
                                                              {IPPROTO_TCP, TCP_KEEPCNT},
                                                              {IPPROTO_TCP, TCP_USER_TIMEOUT}}};
            for (const auto& [level, name] : options) {
                int value = -1;
                size = sizeof value;
                ::getsockopt(fd, level, name, &value, &size);
                found.push_back(value);
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (!found.empty()) {
            break;
        }
    }
    ::close(process);
    return found;
}

// Without keepalive settings in the URL, the importer's connection probes an idle server
// after 10 s, every 5 s, 4 times, and gives unacknowledged data 30 s; what the URL gives
// wins over each.
TEST(PostgresqlNetwork, KeepalivesByDefault) {
    struct Case {
        const char* parameters;
        std::vector<int> options;
    };
    const Case cases[] = {{"", {1, 10, 5, 4, 30000}},
                          {"keepalives_idle=7&tcp_user_timeout=1234", {1, 7, 5, 4, 1234}}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string database = "keepalives_" + std::to_string(n++);
        netServer().cluster.createDatabase(database);
        const std::string local = netServer().cluster.url(database);
        const fs::path dir = freshDir(database);
        std::ofstream(dir / "run.jsonl", std::ios::binary) << longRecord(uuid(40 + n), 20, 97);
        std::vector<int> seen;
        bool stopped = false;
        const ChildResult w =
            watchInNetns(netServer().cluster.tcpUrl(database, c.parameters), dir, [&](int pid) {
                if (!stopped && queryNumber(local, "SELECT passes FROM runs") == 20) {
                    seen = tcpOptionsOf(pid);
                    ::kill(pid, SIGTERM);
                    stopped = true;
                }
            });
        EXPECT_EQ(w.exitStatus, 0) << c.parameters << w.err;
        EXPECT_EQ(seen, c.options) << c.parameters;
        fs::remove_all(dir);
    }
}

// The server's port goes silent (every packet dropped, no reset) while --watch holds its
// connection, and a record grows: the import on the dead connection ends within the
// URL's TCP_USER_TIMEOUT (2 s here; 30 s by default), the watch says so once, tries
// again, and imports the rest once the port answers again.
TEST(PostgresqlNetwork, DroppedServerIsReportedAndRetried) {
    NetServer& net = netServer();
    net.cluster.createDatabase("dropped");
    const std::string local = net.cluster.url("dropped");
    const fs::path dir = freshDir("dropped");
    const fs::path record = dir / "run.jsonl";
    const std::string first = longRecord(uuid(50), 100, 97, false);
    const std::size_t half = first.find("\"pass\":51,");
    const std::size_t halfLine = first.rfind('\n', half) + 1;
    std::ofstream(record, std::ios::binary) << first.substr(0, halfLine);
    enum class Phase { importing, dropped, restored, stopping };
    std::atomic<Phase> phase{Phase::importing};
    std::atomic<bool> dropped{false};
    std::atomic<bool> restored{false};
    auto droppedAt = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    const ChildResult w = watchInNetns(
        net.cluster.tcpUrl("dropped",
                           "keepalives_idle=1&keepalives_interval=1&keepalives_count=2&"
                           "tcp_user_timeout=2000"),
        dir, [&](int pid) {
            const auto now = std::chrono::steady_clock::now();
            if (phase == Phase::importing && queryNumber(local, "SELECT passes FROM runs") == 50) {
                dropped = net.ns.drop();
                droppedAt = now;
                std::ofstream(record, std::ios::binary | std::ios::app) << first.substr(halfLine);
                phase = Phase::dropped;
            } else if (phase == Phase::dropped && now - droppedAt > 8s) {
                restored = net.ns.restore();
                phase = Phase::restored;
            } else if ((phase == Phase::restored &&
                        queryNumber(local, "SELECT passes FROM runs") == 100) ||
                       (phase != Phase::stopping && now > deadline)) {
                ::kill(pid, SIGTERM);
                phase = Phase::stopping;
            }
        });
    if (!restored) {
        net.ns.restore();
    }
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(restored);
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    // Once: the lost connection was noticed while the port was silent, not after.
    EXPECT_EQ(countOf(w.err, "trying again"), 1u) << w.err;
    EXPECT_EQ(countOf(w.err, ": answers again; importing\n"), 1u) << w.err;
    EXPECT_EQ(queryNumber(local, "SELECT passes FROM runs"), 100) << w.err;
    EXPECT_EQ(w.err.find(PgCluster::password), std::string::npos) << w.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace fifo::test
