// Importing hand-written records into SQLite in-process: the rows against what the
// report reads from the same record, imports again, records that grow (also in the
// middle of a line), copies, replaced files, torn lines, lines that are no record, a
// full database, schemas that are not ours, the URL and its password, and the yield.
// The built program on real runs, and PostgreSQL: db_cli_test.

#include <gtest/gtest.h>

#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sample_volts.h"
#include "fakes/record_fixture.h"
#include "fakes/test_sink.h"
#include "record/compressed.h"
#include "record/record_reader.h"
#include "report/run_report.h"
#include "results_db/database.h"
#include "results_db/entries.h"
#include "results_db/import.h"
#include "results_db/schema.h"
#include "results_db/url.h"
#include "results_db/yield.h"
#include "run/compressing_sink.h"

namespace fifo::results_db {
namespace {

namespace fs = std::filesystem;
using namespace test::fixture;
using report::BoardReport;
using report::RunCollector;
using report::RunReport;

constexpr const char* runA = "0b7f3a9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* runB = "1c8e4b0f-2d3e-4f60-9bac-1d2e3f4a5b6c";
constexpr const char* runC = "2d9f5c10-3e4f-4071-acbd-2e3f4a5b6c7d";

Json header(const char* station, const Json& lot) {
    return Json{{"operator", "A. Smith"}, {"station", station}, {"lot", lot}, {"note", nullptr}};
}

// Three runs appended to one file: a rack run of two boards, one of which leaves; a run
// that ended abruptly (no run_end), with a pass cut short and passes in two minutes; and
// a run that a torn line of the one before does not disturb.
std::string threeRuns() {
    std::string r = runStart({board(0, "A", "SN-1"), board(1, "B", "SN-2", 1)},
                             Json{{"run_id", runA}, {"header", header("S1", "L-1")}});
    for (int n = 1; n <= 4; ++n) {
        r += pass(0, n, n * 100, Json{{"wall_us", 1000 + n}});
        r += n >= 3 ? shortPass(1, n, n * 100 + 5) : pass(1, n, n * 100 + 5);
    }
    r += boardLeft(1, 450, 4, 2);
    r += pass(0, 5, 500) + runEnd(600, 9, 2, Json{{"reason", "failures"}});
    r += runStart(
        {board(0, "A", "SN-1")},
        Json{{"started", at(59'000)}, {"run_id", runB}, {"header", header("S2", nullptr)}});
    r += pass(0, 1, 59'500, Json{{"wall_us", 900}}) +
         shortPass(0, 2, 60'500, Json{{"wall_us", 2500}});
    r += pass(0, 3, 61'000, Json{{"ok", nullptr}, {"completed", false}});
    r += runStart({board(2, "C", nullptr)}, Json{{"started", at(120'000)}, {"run_id", runC}});
    r += settingsLine(120'100, 3) + pass(2, 1, 120'200) + runEnd(120'300, 1, 0);
    return r;
}

class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("db_import_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        db_ = open("results.db");
    }
    void TearDown() override {
        db_.reset();
        fs::remove_all(dir_);
    }

    std::unique_ptr<Database> open(const std::string& name) {
        auto db = openDatabase(parseDbUrl("sqlite:" + (dir_ / name).string()), true);
        prepareSchema(*db);
        return db;
    }

    fs::path write(const std::string& name, const std::string& text, bool append = false) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << text;
        return path;
    }

    ImportResult import(const fs::path& path, std::size_t batchBytes = 8u << 20) {
        return import(*db_, path, batchBytes);
    }
    static ImportResult import(Database& db, const fs::path& path,
                               std::size_t batchBytes = 8u << 20) {
        ImportOptions options;
        options.host = "bench7";
        options.batchBytes = batchBytes;
        return importRecord(db, path, options);
    }

    static std::int64_t number(Database& db, const std::string& sql,
                               const std::vector<DbValue>& params = {}) {
        const auto rows = db.query(sql, params);
        return rows.empty() || !rows[0][0] ? -1 : std::stoll(*rows[0][0]);
    }
    std::int64_t number(const std::string& sql, const std::vector<DbValue>& params = {}) {
        return number(*db_, sql, params);
    }

    // Every row of the tables a dashboard reads, in key order, as text.
    static std::string dump(Database& db) {
        std::string out;
        for (const char* sql :
             {"SELECT * FROM runs ORDER BY run_id", "SELECT * FROM boards ORDER BY run_id, board",
              "SELECT * FROM failures ORDER BY run_id, board, pass",
              "SELECT * FROM minutes ORDER BY run_id, board, minute",
              "SELECT * FROM imported_runs ORDER BY run_id",
              "SELECT * FROM entries ORDER BY run_id, board, entry",
              "SELECT * FROM run_limits ORDER BY run_id"}) {
            out += std::string(sql) + "\n";
            for (const DbRow& row : db.query(sql)) {
                for (const auto& cell : row) {
                    out += cell.value_or("NULL") + "|";
                }
                out += "\n";
            }
        }
        return out;
    }

    fs::path dir_;
    std::unique_ptr<Database> db_;
};

std::vector<RunReport> reportOf(const std::string& text) {
    RunCollector collector("f");
    std::istringstream in(text);
    record::readRecord(in, "f", collector);
    return collector.runs();
}

TEST_F(ImportTest, RowsAgreeWithTheReport) {
    const std::string text = threeRuns();
    const ImportResult result = import(write("r.jsonl", text));
    EXPECT_EQ(countsText(result.added),
              "3 runs, 4 boards, 12 passes, 3 failures; 2 runs completed");

    for (const RunReport& run : reportOf(text)) {
        const DbValue id = *run.start.runId;
        SCOPED_TRACE(*run.start.runId);
        EXPECT_EQ(number("SELECT passes FROM runs WHERE run_id = $1", {id}), run.passes());
        EXPECT_EQ(number("SELECT failed FROM runs WHERE run_id = $1", {id}), run.failed());
        EXPECT_EQ(number("SELECT sum(passes) FROM minutes WHERE run_id = $1", {id}), run.passes());
        EXPECT_EQ(number("SELECT count(*) FROM failures WHERE run_id = $1", {id}), run.failed());
        for (const BoardReport& b : run.boards) {
            const DbValue index = std::int64_t{b.tally.board.index};
            EXPECT_EQ(
                number("SELECT passes FROM boards WHERE run_id = $1 AND board = $2", {id, index}),
                b.tally.passes);
            EXPECT_EQ(
                number("SELECT failed FROM boards WHERE run_id = $1 AND board = $2", {id, index}),
                b.tally.failed);
            EXPECT_EQ(number("SELECT left_at_pass FROM boards WHERE run_id = $1 AND board = $2",
                             {id, index}),
                      b.left ? static_cast<std::int64_t>(b.leftAfterPass) : -1);
        }
    }
    const auto runs = db_->query(
        "SELECT run_id, station, operator, lot, started, ended, end_reason, settings FROM runs "
        "ORDER BY started");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0][1], "S1");
    EXPECT_EQ(runs[0][2], "A. Smith");
    EXPECT_EQ(runs[0][3], "L-1");
    EXPECT_EQ(runs[0][4], at(0));
    EXPECT_EQ(runs[0][5], at(600));
    EXPECT_EQ(runs[0][6], "failures");
    EXPECT_EQ(runs[0][7], settings().dump()) << "the settings as the record states them";
    EXPECT_EQ(runs[1][3], std::nullopt);
    EXPECT_EQ(runs[1][5], std::nullopt) << "ended abruptly: no end";
    EXPECT_EQ(runs[1][6], "abrupt") << "a run followed it without its run_end";
    EXPECT_EQ(runs[2][1], "bench7") << "no station given: the host";

    // The abrupt run's passes by minute; its pass cut short counts in neither.
    const auto minutes = db_->query(
        "SELECT minute, passes, failed, wall_us_max FROM minutes WHERE run_id = $1 ORDER BY "
        "minute",
        {std::string(runB)});
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0], (DbRow{"2026-12-15T09:00:00.000Z", "1", "0", "900"}));
    EXPECT_EQ(minutes[1], (DbRow{"2026-12-15T09:01:00.000Z", "1", "1", "2500"}));

    const auto failure = db_->query(
        "SELECT t, kinds, depth, expected, results, trace FROM failures WHERE run_id = $1 AND "
        "board = 1 AND pass = 3",
        {std::string(runA)});
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(failure[0],
              (DbRow{at(305), "depth_low", "15", "16",
                     R"(["","PASS: 3","Error, FIFO has wrong amount of data: 15 != 16"])",
                     R"(["","PASS: 3","+28 >> 0000000F : Check ADC FIFO Depth"])"}));
    const auto boards = db_->query(
        "SELECT serial, name, device_id, adcs, revision FROM boards WHERE run_id = $1 ORDER BY "
        "board",
        {std::string(runA)});
    EXPECT_EQ(boards, (std::vector<DbRow>{{"SN-1", "A", "4230", "2", "00031507"},
                                          {"SN-2", "B", "4234", "1", "00031507"}}));
}

TEST_F(ImportTest, SecondImportAddsNothing) {
    const fs::path file = write("r.jsonl", threeRuns());
    import(file);
    const std::string before = dump(*db_);
    const ImportResult again = import(file);
    EXPECT_EQ(countsText(again.added), "0 runs, 0 boards, 0 passes, 0 failures");
    EXPECT_EQ(dump(*db_), before);
}

// A record that grows (by `step` bytes at a time, so also in the middle of a line) and
// is imported after each step gives the same rows as one import of the whole.
struct GrowthCase {
    const char* name;
    std::size_t step;        // 0: a line at a time
    std::size_t batchBytes;  // how the importer batches its lines
};

void PrintTo(const GrowthCase& c, std::ostream* os) {
    *os << c.name;
}

class GrowthTest : public ImportTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(GrowthTest, GivesTheRowsOfOneImport) {
    const GrowthCase& c = GetParam();
    const std::string text = threeRuns();
    import(*open("whole.db"), write("whole.jsonl", text));
    const std::string whole = dump(*open("whole.db"));

    const fs::path file = write("growing.jsonl", "");
    ImportCounts added;
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t next =
            c.step == 0 ? text.find('\n', done) + 1 : std::min(text.size(), done + c.step);
        write("growing.jsonl", text.substr(done, next - done), true);
        done = next;
        added += import(file, c.batchBytes).added;
    }
    EXPECT_EQ(dump(*db_), whole);
    EXPECT_EQ(countsText(added), "3 runs, 4 boards, 12 passes, 3 failures; 2 runs completed");
}

INSTANTIATE_TEST_SUITE_P(Steps, GrowthTest,
                         ::testing::Values(GrowthCase{"LineByLine", 0, 8u << 20},
                                           GrowthCase{"By97Bytes", 97, 8u << 20},
                                           GrowthCase{"By1000BytesInSmallBatches", 1000, 300},
                                           GrowthCase{"WholeInBatchesOfALine", 100'000, 1}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                             return std::string(info.param.name);
                         });

// `text` as the record writer compresses it, each line flushed on its own and a frame
// ended once `frameBytes` of lines are in it.
std::string compressed(const std::string& text, std::uint64_t frameBytes) {
    test::TestSink::State state;
    {
        auto sink = run::compressingSink(std::make_unique<test::TestSink>(state),
                                         run::recordCompressionLevel, frameBytes);
        std::string error;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            EXPECT_TRUE(sink->write(text.substr(at, end - at), error) && sink->flush(error));
            at = end;
        }
        EXPECT_TRUE(sink->end(error));
    }
    std::string bytes;
    for (const std::string& w : state.lines) {
        bytes += w;
    }
    return bytes;
}

// A compressed record that grows (its stream cut at any byte, as a writer leaves it
// between flushes), imported after each step, and imports stopped after each batch as a
// killed importer stops, resumed: the same rows as one import of the plain record.
struct CompressedGrowthCase {
    const char* name;
    std::uint64_t frameBytes;  // the writer ends a frame after this much of the lines
    std::size_t step;          // compressed bytes added at a time
    std::size_t batchBytes;
    bool stopAfterEachBatch;
};

void PrintTo(const CompressedGrowthCase& c, std::ostream* os) {
    *os << c.name;
}

class CompressedGrowthTest : public ImportTest,
                             public ::testing::WithParamInterface<CompressedGrowthCase> {};

TEST_P(CompressedGrowthTest, GivesTheRowsOfOnePlainImport) {
    const CompressedGrowthCase& c = GetParam();
    const std::string text = threeRuns();
    import(*open("whole.db"), write("whole.jsonl", text));
    const std::string whole = dump(*open("whole.db"));
    const std::string bytes = compressed(text, c.frameBytes);

    const fs::path file = write("growing.jsonl.zst", "");
    ImportCounts added;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t next = std::min(bytes.size(), done + c.step);
        write("growing.jsonl.zst", bytes.substr(done, next - done), true);
        done = next;
        ImportOptions options;
        options.host = "bench7";
        options.batchBytes = c.batchBytes;
        int asked = 0;
        if (c.stopAfterEachBatch) {
            options.stopRequested = [&asked] { return ++asked > 1; };
        }
        ImportResult committed;
        for (;;) {
            const ImportResult result = importRecord(*db_, file, options, &committed);
            added += result.added;
            if (!c.stopAfterEachBatch || asked <= 1) {
                break;
            }
            asked = 0;  // stopped after a batch: the next importer resumes
        }
    }
    EXPECT_EQ(dump(*db_), whole);
    EXPECT_EQ(countsText(added), "3 runs, 4 boards, 12 passes, 3 failures; 2 runs completed");
    // Imported up to the last frame's end: nothing is decoded again.
    EXPECT_EQ(number("SELECT position FROM imported_files"),
              static_cast<std::int64_t>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CompressedGrowthTest,
    ::testing::Values(
        CompressedGrowthCase{"ByteByByteInFramesOf300", 300, 1, 8u << 20, false},
        CompressedGrowthCase{"By13InFramesOf300BatchesOfALine", 300, 13, 1, false},
        CompressedGrowthCase{"By29InOneFrame", record::compressedFrameBytes, 29, 8u << 20, false},
        CompressedGrowthCase{"WholeInFramesOfALineStoppedAfterEachBatch", 1, 100'000, 1, true},
        CompressedGrowthCase{"By50InFramesOf500StoppedAfterEachBatch", 500, 50, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An import resumes at the frame where the last one stopped: the frames before it are not
// decoded again (damage there goes unnoticed, while a first import of the file meets it),
// and the plain and compressed records of the same lines give the same rows.
TEST_F(ImportTest, CompressedImportResumesAtAFrameStart) {
    std::string first = runStart({board(0, "A", "SN-1")}, Json{{"run_id", runA}});
    for (int n = 1; n <= 2000; ++n) {
        first += pass(0, n, n * 100);
    }
    const std::string bytes = compressed(first, 200'000);
    const fs::path file = write("r.jsonl.zst", bytes);
    import(file);
    const std::int64_t position = number("SELECT position FROM imported_files");
    constexpr std::size_t damageAt = 1500;  // beyond the first line's block
    ASSERT_GT(position, static_cast<std::int64_t>(damageAt + 4096))
        << "the test needs frames well beyond the 4 KB checked tail";
    ASSERT_LE(position, static_cast<std::int64_t>(bytes.size()));

    // A damaged byte in the first frame, after the first line's block, before the tail.
    std::string damaged = bytes;
    damaged[damageAt] = static_cast<char>(damaged[damageAt] ^ 0x5A);
    std::string more;
    for (int n = 2001; n <= 2010; ++n) {
        more += pass(0, n, n * 100);
    }
    more += runEnd(250'000, 2010, 0);
    write("r.jsonl.zst", damaged + compressed(more, 200'000));
    const ImportResult resumed = import(file);
    EXPECT_EQ(countsText(resumed.added),
              "0 runs, 0 boards, 10 passes, 0 failures; 1 run completed");
    EXPECT_FALSE(resumed.readAgain);
    EXPECT_THROW(import(*open("fresh.db"), file), record::RecordError);

    import(*open("plain.db"), write("r.jsonl", first + more));
    EXPECT_EQ(dump(*db_), dump(*open("plain.db")));
}

TEST_F(ImportTest, OpenRunIsCompletedByItsRunEnd) {
    const std::string started = runStart({board(0, "A")}, Json{{"run_id", runA}});
    const fs::path file = write("r.jsonl", started + pass(0, 1, 100) + pass(0, 2, 200));
    EXPECT_EQ(countsText(import(file).added), "1 run, 1 board, 2 passes, 0 failures");
    EXPECT_EQ(db_->query("SELECT ended FROM runs")[0][0], std::nullopt);
    write("r.jsonl", shortPass(0, 3, 300) + runEnd(400, 3, 1), true);
    EXPECT_EQ(countsText(import(file).added),
              "0 runs, 0 boards, 1 pass, 1 failure; 1 run completed");
    EXPECT_EQ(db_->query("SELECT ended, end_reason, passes, failed FROM runs")[0],
              (DbRow{at(400), "passes", "3", "1"}));
}

// A crash tore the last line of a run; a later run appended after it starts on a line of
// its own. Until that run comes, the torn line is left for the next import.
TEST_F(ImportTest, TornLineWaitsForTheRunAfterIt) {
    const std::string first = runStart({board(0, "A")}, Json{{"run_id", runA}}) + pass(0, 1, 100);
    const fs::path file = write("r.jsonl", first + "{\"type\":\"pass\",\"bo\n");
    ImportResult result = import(file);
    EXPECT_EQ(result.tornLine, 3u);
    EXPECT_EQ(result.added.passes, 1u);
    EXPECT_EQ(number("SELECT lines FROM imported_files"), 2) << "the torn line is not passed";

    write("r.jsonl", runStart({board(0, "A")}, Json{{"run_id", runB}}) + pass(0, 1, 900), true);
    result = import(file);
    EXPECT_EQ(result.tornLine, 0u);
    EXPECT_EQ(countsText(result.added), "1 run, 1 board, 1 pass, 0 failures");
    EXPECT_EQ(number("SELECT count(*) FROM runs WHERE ended IS NULL"), 2);
}

// A crash tore a failed pass's long line (a stuck pass's trace runs to megabytes); the
// run appended after it is imported whatever the batches are, also when the line after
// the torn one does not fit in the rest of a batch.
struct TornBatchCase {
    const char* name;
    std::size_t batchBytes;  // 0: the torn line's length and a few bytes
};

void PrintTo(const TornBatchCase& c, std::ostream* os) {
    *os << c.name;
}

class TornBatchTest : public ImportTest, public ::testing::WithParamInterface<TornBatchCase> {};

TEST_P(TornBatchTest, RunAfterALongTornLineIsImported) {
    const std::string first = runStart({board(0, "A")}, Json{{"run_id", runA}}) + pass(0, 1, 100);
    const std::string torn = shortPass(0, 2, 200, Json{{"trace", std::string(300'000, 'x')}});
    const std::string text = first + torn.substr(0, torn.size() - 1000) + "\n" +
                             runStart({board(0, "A")}, Json{{"run_id", runB}}) + pass(0, 1, 900) +
                             runEnd(1000, 1, 0);
    const std::size_t batch =
        GetParam().batchBytes == 0 ? torn.size() - 1000 + 1 + 20 : GetParam().batchBytes;
    const fs::path file = write("r.jsonl", text);
    const ImportResult result = import(file, batch);
    EXPECT_EQ(result.tornLine, 0u);
    EXPECT_EQ(countsText(result.added), "2 runs, 2 boards, 2 passes, 0 failures; 1 run completed");
    EXPECT_EQ(number("SELECT position FROM imported_files"),
              static_cast<std::int64_t>(text.size()));
}

INSTANTIATE_TEST_SUITE_P(Batches, TornBatchTest,
                         ::testing::Values(TornBatchCase{"OneBatch", 8u << 20},
                                           TornBatchCase{"ALineABatch", 1},
                                           TornBatchCase{"NextLineBeyondTheBatch", 0}),
                         [](const ::testing::TestParamInfo<TornBatchCase>& info) {
                             return std::string(info.param.name);
                         });

// A record copied into itself (cat r.jsonl r.jsonl): its runs are in it twice, in one
// batch or in several, and are counted once.
TEST_F(ImportTest, RunTwiceInOneFileIsCountedOnce) {
    const std::string text = threeRuns();
    import(*open("once.db"), write("once.jsonl", text));
    const std::string once = dump(*open("once.db"));
    for (const std::size_t batch : {std::size_t{8u << 20}, std::size_t{1}}) {
        SCOPED_TRACE(batch);
        const fs::path db = "twice" + std::to_string(batch) + ".db";
        auto twice = open(db.string());
        const ImportResult result = import(*twice, write("twice.jsonl", text + text), batch);
        EXPECT_EQ(countsText(result.added),
                  "3 runs, 4 boards, 12 passes, 3 failures; 2 runs completed");
        EXPECT_EQ(dump(*twice), once);
    }
}

TEST_F(ImportTest, UnendedLastLineIsNotRead) {
    const std::string line = pass(0, 2, 200);
    const fs::path file =
        write("r.jsonl", runStart({board(0, "A")}) + pass(0, 1, 100) + line.substr(0, 40));
    EXPECT_EQ(import(file).added.passes, 1u);
    write("r.jsonl", line.substr(40), true);
    EXPECT_EQ(import(file).added.passes, 1u);
    EXPECT_EQ(number("SELECT passes FROM runs"), 2);
}

TEST_F(ImportTest, EmptyFileHasNothingYet) {
    EXPECT_TRUE(import(write("r.jsonl", "")).noLineYet);
    EXPECT_TRUE(import(write("r.jsonl", "{\"type\":\"run_st")).noLineYet);
}

// The runs, not the files, are counted: a copy adds nothing, a longer copy its rest.
TEST_F(ImportTest, CopiesAddOnlyWhatIsNew) {
    const std::string text = threeRuns();
    const std::size_t cut = text.find("\"run_id\":\"" + std::string(runB));
    const std::size_t half = text.rfind('\n', cut) + 1 + 300;  // in run B's first pass
    import(write("original.jsonl", text.substr(0, half)));
    EXPECT_EQ(countsText(import(write("copy.jsonl", text.substr(0, half))).added),
              "0 runs, 0 boards, 0 passes, 0 failures");
    const std::string before = dump(*db_);
    import(write("later-copy.jsonl", text));
    import(write("original.jsonl", text));
    EXPECT_NE(dump(*db_), before);
    import(*open("whole.db"), write("whole.jsonl", text));
    EXPECT_EQ(dump(*db_), dump(*open("whole.db")));
}

TEST_F(ImportTest, ReplacedFileIsReadFromItsStart) {
    const fs::path file = write("r.jsonl", runStart({board(0, "A")}, Json{{"run_id", runA}}) +
                                               pass(0, 1, 100) + pass(0, 2, 200));
    import(file);
    write("r.jsonl", runStart({board(0, "A")}, Json{{"run_id", runB}}) + pass(0, 1, 100));
    const ImportResult result = import(file);
    EXPECT_TRUE(result.readAgain);
    EXPECT_EQ(countsText(result.added), "1 run, 1 board, 1 pass, 0 failures");
    EXPECT_EQ(number("SELECT sum(passes) FROM runs"), 3);
}

// Cut shorter than the place imported up to, first line kept, and then grown again.
TEST_F(ImportTest, FileCutShorterIsReadFromItsStart) {
    const std::string start = runStart({board(0, "A")}, Json{{"run_id", runA}}) + pass(0, 1, 100);
    const fs::path file = write("r.jsonl", start + pass(0, 2, 200) + pass(0, 3, 300));
    import(file);
    write("r.jsonl", start);
    ImportResult result = import(file);
    EXPECT_TRUE(result.readAgain);
    EXPECT_EQ(countsText(result.added), "0 runs, 0 boards, 0 passes, 0 failures");
    write("r.jsonl", runStart({board(0, "A")}, Json{{"run_id", runB}}) + pass(0, 1, 900), true);
    result = import(file);
    EXPECT_FALSE(result.readAgain);
    EXPECT_EQ(countsText(result.added), "1 run, 1 board, 1 pass, 0 failures");
    EXPECT_EQ(number("SELECT sum(passes) FROM runs"), 4);
}

TEST_F(ImportTest, RunWithoutRunIdIsImportedOnce) {
    const std::string text = runStart({board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 1, 0);
    import(write("r.jsonl", text));
    import(write("copy.jsonl", text));
    EXPECT_EQ(number("SELECT count(*) FROM runs WHERE run_id LIKE 'r-%'"), 1);
    EXPECT_EQ(number("SELECT passes FROM runs"), 1);
}

// A line that is no record line stops the import: the lines of its batch are not
// committed, those of earlier batches are, with the position they end at.
TEST_F(ImportTest, BadLineCommitsNothingOfItsBatch) {
    const std::string good = runStart({board(0, "A")}, Json{{"run_id", runA}}) + pass(0, 1, 100) +
                             pass(0, 2, 200) + pass(0, 3, 300);
    const fs::path file = write("r.jsonl", good + pass(7, 4, 400) + pass(0, 5, 500));
    EXPECT_THROW(
        {
            try {
                import(file);
            } catch (const record::RecordError& e) {
                EXPECT_STREQ(e.what(), (file.string() +
                                        ":5: a pass of board 7, which run_start does not name")
                                           .c_str());
                throw;
            }
        },
        record::RecordError);
    EXPECT_EQ(number("SELECT count(*) FROM runs"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM imported_files"), 0);

    EXPECT_THROW(import(file, 1), record::RecordError);
    EXPECT_EQ(number("SELECT passes FROM runs"), 3);
    EXPECT_EQ(number("SELECT lines FROM imported_files"), 4);
    EXPECT_EQ(number("SELECT position FROM imported_files"),
              static_cast<std::int64_t>(good.size()));
}

TEST_F(ImportTest, FullDatabaseKeepsWhatWasCommitted) {
    std::string text = runStart({board(0, "A")}, Json{{"run_id", runA}});
    for (int n = 1; n <= 3000; ++n) {
        text += n % 7 == 0 ? shortPass(0, n, n) : pass(0, n, n);
    }
    const fs::path file = write("r.jsonl", text);
    db_->exec("PRAGMA max_page_count = " + std::to_string(number("PRAGMA page_count") + 12));
    try {
        import(file, 20'000);
        FAIL() << "the database did not fill up";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("sqlite:" + (dir_ / "results.db").string() +
                                             ": database or disk is full"),
                  std::string::npos)
            << e.what();
    }
    // What was committed is whole: the passes counted are those before the position.
    const std::int64_t position = number("SELECT position FROM imported_files");
    ASSERT_GT(position, 0);
    const std::string done = text.substr(0, static_cast<std::size_t>(position));
    const auto passLines =
        static_cast<std::int64_t>(std::count(done.begin(), done.end(), '\n') - 1);
    EXPECT_EQ(number("SELECT sum(passes) FROM minutes"), passLines);
    EXPECT_EQ(number("SELECT passes FROM runs"), passLines);
    EXPECT_EQ(number("SELECT lines FROM imported_runs"), passLines + 1);
    EXPECT_EQ(number("SELECT count(*) FROM failures"), passLines / 7);

    db_->exec("PRAGMA max_page_count = 1000000");
    import(file);
    EXPECT_EQ(number("SELECT passes FROM runs"), 3000);
    EXPECT_EQ(number("SELECT count(*) FROM failures"), 3000 / 7);
}

struct SchemaCase {
    const char* name;
    std::vector<std::string> setup;
    std::string says;
};

void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaTest : public ImportTest, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(SchemaTest, IsRefusedAndLeftUntouched) {
    const SchemaCase& c = GetParam();
    const std::string url = "sqlite:" + (dir_ / "other.db").string();
    {
        auto db = openDatabase(parseDbUrl(url), true);
        for (const std::string& sql : c.setup) {
            db->exec(sql);
        }
    }
    auto db = openDatabase(parseDbUrl(url), true);
    const std::string before =
        db->query("SELECT group_concat(sql, ';') FROM sqlite_schema")[0][0].value_or("");
    try {
        prepareSchema(*db);
        FAIL() << "accepted";
    } catch (const SchemaError& e) {
        EXPECT_EQ(std::string(e.what()), url + ": " + c.says);
    }
    EXPECT_THROW(checkSchema(*db), SchemaError);
    EXPECT_EQ(db->query("SELECT group_concat(sql, ';') FROM sqlite_schema")[0][0].value_or(""),
              before);
    EXPECT_EQ(db->query("PRAGMA journal_mode")[0][0], "delete") << "not turned to WAL";
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, SchemaTest,
    ::testing::Values(
        SchemaCase{"AnotherProgramsTables",
                   {"CREATE TABLE parts (id INTEGER)", "CREATE TABLE runs (x TEXT)"},
                   "holds tables of another schema (parts, runs) and no schema_version table: "
                   "not a results database; left untouched"},
        SchemaCase{"AnotherSchemaName",
                   {"CREATE TABLE schema_version (name TEXT, version INTEGER)",
                    "INSERT INTO schema_version VALUES ('inventory', 1)"},
                   "its schema_version names another schema, not fifo-depth-results; left "
                   "untouched"},
        SchemaCase{"NewerVersion",
                   {"CREATE TABLE schema_version (name TEXT, version INTEGER)",
                    "INSERT INTO schema_version VALUES ('fifo-depth-results', 3)"},
                   "holds schema fifo-depth-results version 3, newer than this program's "
                   "version 2; left untouched (update fifo-depth-report)"}),
    [](const ::testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

TEST_F(ImportTest, SchemaIsCreatedOnceAndKept) {
    prepareSchema(*db_);
    EXPECT_EQ(db_->query("SELECT name, version FROM schema_version"),
              (std::vector<DbRow>{{"fifo-depth-results", "2"}}));
    EXPECT_EQ(db_->query("PRAGMA journal_mode")[0][0], "wal");
}

// A database of version 1 (the tables, without the units' views) gets them on its next
// import or reading, and keeps its rows.
TEST_F(ImportTest, VersionOneGetsTheViews) {
    import(write("r.jsonl", threeRuns()));
    const std::string before = dump(*db_);
    for (const char* sql :
         {"DROP VIEW unit_yield", "DROP VIEW unit_tests", "DROP INDEX boards_by_serial",
          "DROP INDEX runs_by_start", "UPDATE schema_version SET version = 1"}) {
        db_->exec(sql);
    }
    const YieldTable table = yieldTable(*db_, {Group::station}, {});
    EXPECT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(number("SELECT version FROM schema_version"), 2);
    EXPECT_EQ(number("SELECT count(*) FROM sqlite_schema WHERE type IN ('view', 'index') AND "
                     "name IN ('unit_tests', 'unit_yield', 'boards_by_serial', 'runs_by_start')"),
              4);
    EXPECT_EQ(dump(*db_), before);
    db_->exec("DROP VIEW unit_yield");
    db_->exec("DROP VIEW unit_tests");
    db_->exec("UPDATE schema_version SET version = 1");
    prepareSchema(*db_);
    EXPECT_EQ(number("SELECT count(*) FROM unit_yield"), 3);
}

struct UrlCase {
    const char* name;
    std::string url;
    std::string shown;  // or, for a URL refused, its error
    bool refused = false;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, IsShownWithoutItsPassword) {
    const UrlCase& c = GetParam();
    try {
        const DbUrl url = parseDbUrl(c.url);
        EXPECT_FALSE(c.refused);
        EXPECT_EQ(url.shown(), c.shown);
        EXPECT_EQ(url.scrub("FATAL: no s3cr%t or s3cr%25t here"), "FATAL: no *** or *** here")
            << "when the URL gives the password s3cr%t";
    } catch (const DbError& e) {
        EXPECT_TRUE(c.refused) << e.what();
        EXPECT_EQ(std::string(e.what()), c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    ::testing::Values(
        UrlCase{"InTheUserPart", "postgresql://ops:s3cr%25t@db.lab:5433/results?sslmode=require",
                "postgresql://ops@db.lab:5433/results?sslmode=require"},
        UrlCase{"AsAParameter", "postgres://ops@/results?host=/run/pg&password=s3cr%25t&port=5433",
                "postgres://ops@/results?host=/run/pg&port=5433"},
        UrlCase{"NoSqlitePath",
                "sqlite:", "sqlite:: no database file after \"sqlite:\" (sqlite:PATH)", true},
        UrlCase{"AnotherScheme", "mysql://ops:s3cr%t@db/results",
                "\"mysql:...\" is no database URL: sqlite:PATH or postgresql://... (a libpq "
                "connection URI)",
                true},
        // Not a URI: what stands before its first colon is no scheme but may be the password.
        UrlCase{"KeyValueConninfo", "host=db password=s3cr%t:x dbname=results",
                "\"(no scheme)...\" is no database URL: sqlite:PATH or postgresql://... (a "
                "libpq connection URI)",
                true},
        // libpq ends the user's part at the first "@" before any "/": the password's rest
        // would be taken for the host or port, and named in its messages.
        UrlCase{"SlashInThePassword", "postgresql://ops:s3cr%t/x@db.lab/results?password=s3cr%t",
                "postgresql://...@db.lab/results: holds an \"@\" that does not end the user's "
                "part: write \"/\" and \"@\" in a user name or password as %2F and %40",
                true},
        UrlCase{"SlashAndQuestionMarkInThePassword", "postgresql://ops:s3cr%t/?x@db.lab/results",
                "postgresql://...@db.lab/results: holds an \"@\" that does not end the user's "
                "part: write \"/\" and \"@\" in a user name or password as %2F and %40",
                true},
        // The password of the SSL client key is as secret as the login's.
        UrlCase{"SslKeyPassword",
                "postgresql://ops@db.lab/results?sslkey=/k/ops.key&sslpassword=s3cr%25t",
                "postgresql://ops@db.lab/results?sslkey=/k/ops.key"},
        UrlCase{"AtInAParameter", "postgresql://db.lab/results?user=ops@lab&password=s3cr%25t",
                "postgresql://db.lab/results?user=ops@lab"},
        UrlCase{"AtInThePassword", "postgresql://ops:s3cr%t@x@db.lab:5433/results",
                "postgresql://...@db.lab:5433/results: holds an \"@\" that does not end the "
                "user's part: write \"/\" and \"@\" in a user name or password as %2F and %40",
                true}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(DbUrlTest, SqliteIsShownAsGiven) {
    EXPECT_EQ(parseDbUrl("sqlite:results.db").shown(), "sqlite:results.db");
    EXPECT_EQ(parseDbUrl("sqlite:results.db").path, "results.db");
}

// The three runs as units: SN-1 passed in S1 (its board had no failed pass; the run
// stopped at its failure limit) and failed in S2 (an abrupt end after a failed pass);
// SN-2 failed and left; the board without a serial is a unit of its own.
TEST_F(ImportTest, YieldCountsUnitsAndTests) {
    import(write("r.jsonl", threeRuns()));
    const auto text = [this](std::vector<Group> by, Window window = {}) {
        return yieldText(yieldTable(*db_, by, window));
    };
    EXPECT_EQ(text({Group::station}),
              "station  units  tests  first-pass yield  final yield  retested  tests/unit  "
              "passes  failed passes  failed share\n"
              "S1           2      2            50.00%       50.00%         0        1.00       "
              "9              2        22.22%\n"
              "S2           1      1             0.00%        0.00%         0        1.00       "
              "2              1        50.00%\n"
              "bench7       1      1           100.00%      100.00%         0        1.00       "
              "1              0         0.00%\n");
    EXPECT_EQ(text({Group::serial}),
              "serial       units  tests  first-pass yield  final yield  retested  tests/unit  "
              "passes  failed passes  failed share\n"
              "(no serial)      1      1           100.00%      100.00%         0        1.00    "
              "   1              0         0.00%\n"
              "SN-1             1      2           100.00%        0.00%         1        2.00    "
              "   7              1        14.29%\n"
              "SN-2             1      1             0.00%        0.00%         0        1.00    "
              "   4              2        50.00%\n");
    // From 09:00:30 on: run B (09:00:59) and run C (09:02).
    const YieldTable late = yieldTable(*db_, {Group::operatorName, Group::board},
                                       Window{"2026-12-15T09:00:30.000Z", std::nullopt});
    ASSERT_EQ(late.rows.size(), 2u);
    EXPECT_EQ(late.rows[0].keys, (std::vector<std::string>{"(none)", "2"}));
    EXPECT_EQ(late.rows[1].keys, (std::vector<std::string>{"A. Smith", "0"}));
    EXPECT_EQ(late.noSerialUnits, 1u);
    const YieldTable early =
        yieldTable(*db_, {Group::day}, Window{std::nullopt, "2026-12-15T09:00:59.000Z"});
    ASSERT_EQ(early.rows.size(), 1u);
    EXPECT_EQ(early.rows[0].keys, std::vector<std::string>{"2026-12-15"});
    EXPECT_EQ(early.rows[0].tests, 2u);
    EXPECT_EQ(yieldCsv(yieldTable(*db_, {Group::lot, Group::week}, {})),
              "group1,group2,units,tests,first_pass_yield,final_yield,retested_units,passes,"
              "failed_passes\r\n"
              "(none),2026-12-14,2,2,0.5,0.5,0,3,1\r\n"
              "L-1,2026-12-14,2,2,0.5,0.5,0,9,2\r\n");
}

TEST_F(ImportTest, YieldShareNeverRoundsAFailureAway) {
    std::string text =
        runStart({board(0, "A", "SN-1")}, Json{{"run_id", runA}}) + shortPass(0, 1, 1);
    for (int n = 2; n <= 20'001; ++n) {
        text += pass(0, n, n % 3'600'000);
    }
    import(write("r.jsonl", text + runEnd(3'599'000, 20'001, 1)));
    const YieldTable table = yieldTable(*db_, {Group::station}, {});
    EXPECT_EQ(table.rows.at(0).failedPasses, 1u);
    EXPECT_NE(yieldText(table).find("  <0.01%\n"), std::string::npos) << yieldText(table);
}

// Kinds split from a pass's kinds, most first, and the cumulative share; the first
// failure of each test in the history.
TEST_F(ImportTest, ParetoAndHistory) {
    import(write("r.jsonl", threeRuns()));
    EXPECT_EQ(paretoText(paretoTable(*db_, {Group::kind}, {})),
              "kind           failures    share  cumulative\n"
              "depth too low         3  100.00%     100.00%\n");
    EXPECT_EQ(paretoCsv(paretoTable(*db_, {Group::board}, {})),
              "group,failures,share,cumulative_share\r\n1,2,0.6666666666666666,"
              "0.6666666666666666\r\n0,1,0.3333333333333333,1\r\n");
    const std::vector<HistoryRow> rows = history(*db_, "SN-1", {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(historyText(rows),
              "started                   station  operator  lot     board  passes  failed  "
              "result  first failure                                           end\n"
              "2026-12-15T09:00:00.000Z  S1       A. Smith  L-1         0       5       0  "
              "passed  -                                                       failures\n"
              "2026-12-15T09:00:59.000Z  S2       A. Smith  (none)      0       2       1  "
              "failed  pass 2: Error, FIFO has wrong amount of data: 15 != 16  abrupt\n");
}

// A pass of a run with limits that failed by its readings alone counts as readings out
// of limits; one that was also short, under both kinds.
TEST_F(ImportTest, ParetoCountsReadingsOutOfLimits) {
    const Json limits = {{"path", "lim.csv"},
                         {"sha256", std::string(64, 'a')},
                         {"rows", {{{"entry", 3}, {"low", 1.2}, {"high", 1.24}}}}};
    import(write("r.jsonl", runStart({board(0, "A", "SN-1")}, Json{{"run_id", runA},
                                                                   { "limits",
                                                                     limits }}) +
                                pass(0, 1, 100,
                                     Json{{"out_of_limits", 0},
                                          { "marginal",
                                            0 }}) +
                                pass(0, 2, 200,
                                     Json{{"ok", false},
                                          {"out_of_limits", 2},
                                          { "marginal",
                                            0 }}) +
                                shortPass(0, 3, 300,
                                          Json{{"out_of_limits", 1},
                                               { "marginal",
                                                 0 }}) +
                                runEnd(400, 3, 2)));
    EXPECT_EQ(paretoText(paretoTable(*db_, {Group::kind}, {})),
              "kind                    failures   share  cumulative\n"
              "readings out of limits         2  66.67%      66.67%\n"
              "depth too low                  1  33.33%     100.00%\n");
    // A failed pass without a failure line in its results: its kinds.
    const std::vector<HistoryRow> rows = history(*db_, "SN-1", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].firstFailure, "pass 2: readings out of limits");
}

// The entries' figures: a run with limits whose entry 0 reads around its limits (some
// marginal, pass 5's NaN out of limits) and which goes differential from pass 20 on
// (entry 1's row is for differential only), on board 0 of serial SN-7.
struct LimitsRun {
    std::string text;
    std::vector<double> entryZero;  // its finite readings
};

const Json entryLimits = {
    {"path", "fixture.csv"},
    {"sha256", std::string(64, 'b')},
    {"rows",
     {{{"entry", 0},
       {"low", 0.30},
       {"high", 0.34},
       {"marginal_low", 0.31},
       {"marginal_high", 0.33}},
      {{"entry", 1}, {"mode", "differential"}, {"low", 0.6}, {"high", 0.7}}}}};

LimitsRun limitsRun(const char* runId, int startMs, int seed, const Json& limits = entryLimits) {
    LimitsRun r;
    r.text = runStart({board(0, "A", "SN-7")},
                      Json{{"run_id", runId}, {"started", at(startMs)}, {"limits", limits}});
    for (int n = 1; n <= 30; ++n) {
        if (n == 20) {
            Json s = settings();
            s["differential"] = true;
            r.text += line(
                Json{{"type", "settings"}, {"t", at(startMs + n * 100 - 50)}, {"settings", s}});
        }
        Json words = healthyWords();
        const std::uint32_t w0 = n == 5 ? 0x60400u : 0x10000u | (1024u + (n * seed) % 80 - 40);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", w0);
        words[0] = hex;
        const double v = common::sampleToVolts(w0);
        if (!std::isnan(v)) {
            r.entryZero.push_back(v);
        }
        const int out = std::isnan(v) || v < 0.30 || v > 0.34 ? 1 : 0;
        const int marginal = !std::isnan(v) && !out && (v < 0.31 || v > 0.33) ? 1 : 0;
        r.text += pass(0, n, startMs + n * 100,
                       Json{{"words", words},
                            {"ok", out == 0},
                            {"out_of_limits", out},
                            {"marginal", marginal}});
    }
    r.text += runEnd(startMs + 3100, 30, 1);
    return r;
}

double realOf(const std::optional<std::string>& cell) {
    double v = std::nan("");
    if (cell) {
        std::from_chars(cell->data(), cell->data() + cell->size(), v);
    }
    return v;
}

struct BatchCase {
    const char* name;
    std::size_t batchBytes;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class EntriesTest : public ImportTest, public ::testing::WithParamInterface<BatchCase> {};

// Imported in one batch or in batches of a few lines (each batch resuming the run with
// its limits and input mode from the tables), the figures are the report's.
TEST_P(EntriesTest, AgreeWithTheReport) {
    const LimitsRun run = limitsRun(runA, 0, 37);
    import(write("r.jsonl", run.text), GetParam().batchBytes);
    const std::vector<RunReport> report = reportOf(run.text);
    const record::BoardEntries& want = report.at(0).boards.at(0).entries;
    const auto rows = db_->query(
        "SELECT entry, readings, count, mean, m2, min, max, out_of_limits, marginal, low, high, "
        "marginal_low, marginal_high, mixed FROM entries WHERE run_id = $1 AND board = 0 ORDER "
        "BY entry",
        {std::string(runA)});
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t e = 0; e < rows.size(); ++e) {
        const DbRow& r = rows[e];
        const record::EntryFigures& w = want[e];
        EXPECT_EQ(r.at(0), std::to_string(e));
        EXPECT_EQ(r.at(1), std::to_string(w.readings)) << "entry " << e;
        EXPECT_EQ(r.at(2), std::to_string(w.moments.count)) << "entry " << e;
        EXPECT_NEAR(realOf(r.at(3)), w.moments.mean, 1e-12) << "entry " << e;
        EXPECT_NEAR(realOf(r.at(4)), w.moments.m2, 1e-12) << "entry " << e;
        EXPECT_EQ(realOf(r.at(5)), w.moments.min) << "entry " << e;
        EXPECT_EQ(realOf(r.at(6)), w.moments.max) << "entry " << e;
        EXPECT_EQ(r.at(7), std::to_string(w.outOfLimits)) << "entry " << e;
        EXPECT_EQ(r.at(8), std::to_string(w.marginal)) << "entry " << e;
        EXPECT_EQ(r.at(9).has_value(), w.limits.has_value()) << "entry " << e;
        if (w.limits) {
            EXPECT_EQ(realOf(r.at(9)), w.limits->low);
            EXPECT_EQ(realOf(r.at(10)), w.limits->high);
            EXPECT_EQ(realOf(r.at(11)), w.limits->marginalLow.value_or(std::nan("")));
        }
        EXPECT_EQ(r.at(13), w.mixed ? "1" : "0") << "entry " << e;
    }
    // What the report counts, the fixture's own judgment gives: one NaN out of limits,
    // entry 1 judged only from pass 20 on (a row and none: mixed).
    EXPECT_EQ(want.at(0).outOfLimits, 1u);
    EXPECT_GT(want.at(0).marginal, 0u);
    EXPECT_TRUE(want.at(1).mixed);
    EXPECT_EQ(number("SELECT differential FROM run_limits"), 1);
    // Again, and from a copy: nothing added twice.
    const std::string before = dump(*db_);
    import(write("r.jsonl", run.text), GetParam().batchBytes);
    import(write("copy.jsonl", run.text), GetParam().batchBytes);
    EXPECT_EQ(dump(*db_), before);
}

INSTANTIATE_TEST_SUITE_P(Batches, EntriesTest,
                         ::testing::Values(BatchCase{"OneBatch", 8u << 20},
                                           BatchCase{"FewLinesABatch", 1500}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return std::string(info.param.name);
                         });

// A record that grows between imports, its run open: the second import reads the run on
// with the limits and the input mode that the first left in the tables.
TEST_F(ImportTest, EntriesOfAGrowingRecordAreThoseOfOneImport) {
    const LimitsRun run = limitsRun(runA, 0, 37);
    const std::size_t half = run.text.find("\"pass\":25,");
    ASSERT_NE(half, std::string::npos);
    const std::size_t cut = run.text.rfind('\n', half) + 1;
    const fs::path file = write("r.jsonl", run.text.substr(0, cut));
    import(file);
    write("r.jsonl", run.text.substr(cut), true);
    import(file);
    auto whole = open("whole.db");
    import(*whole, write("whole.jsonl", run.text));
    const std::string sql =
        "SELECT entry, readings, count, min, max, out_of_limits, marginal, low, high, mixed FROM "
        "entries ORDER BY entry";
    EXPECT_EQ(db_->query(sql), whole->query(sql));
    EXPECT_NEAR(realOf(db_->query("SELECT m2 FROM entries WHERE entry = 0")[0][0]),
                realOf(whole->query("SELECT m2 FROM entries WHERE entry = 0")[0][0]), 1e-12);
}

// --yield --cpk: a serial's runs with limits pooled, against a two-pass computation over
// all their readings; a run without limits is left out, and runs whose limits differ
// keep none for the entry.
TEST_F(ImportTest, CpkPoolsTheRunsWithLimitsOfAGroup) {
    const LimitsRun one = limitsRun(runA, 0, 37);
    const LimitsRun two = limitsRun(runB, 10'000, 53);
    import(write("r.jsonl", one.text + two.text +
                                runStart({board(0, "A", "SN-7")}, Json{{"run_id", runC},
                                                                       { "started",
                                                                         at(20'000) }}) +
                                pass(0, 1, 20'100) + runEnd(20'200, 1, 0)));
    const std::vector<CpkRow> rows = cpkRows(*db_, Group::serial, {});
    ASSERT_EQ(rows.size(), 16u);
    const CpkRow& zero = rows[0];
    EXPECT_EQ(zero.key, "SN-7");
    EXPECT_EQ(zero.entry, 0u);
    EXPECT_EQ(zero.runs, 2u);
    std::vector<double> all = one.entryZero;
    all.insert(all.end(), two.entryZero.begin(), two.entryZero.end());
    const double mean = std::accumulate(all.begin(), all.end(), 0.0) / double(all.size());
    double squares = 0;
    for (const double v : all) {
        squares += (v - mean) * (v - mean);
    }
    const double sd = std::sqrt(squares / double(all.size() - 1));
    EXPECT_EQ(zero.figures.moments.count, all.size());
    EXPECT_NEAR(zero.figures.moments.mean, mean, 1e-12);
    EXPECT_NEAR(zero.figures.moments.sd().value_or(-1), sd, 1e-12);
    EXPECT_EQ(zero.figures.outOfLimits, 2u);
    ASSERT_TRUE(zero.figures.cpk());
    EXPECT_NEAR(*zero.figures.cpk(), std::min(0.34 - mean, mean - 0.30) / (3 * sd), 1e-9);
    const std::string text = cpkText(Group::serial, rows);
    EXPECT_NE(text.find("SN-7        0     2     58  "), std::string::npos) << text;
    // Since the second run's start: only it.
    EXPECT_EQ(cpkRows(*db_, Group::serial, Window{at(5'000), std::nullopt}).at(0).runs, 1u);

    Json other = entryLimits;
    other["rows"][0]["high"] = 0.35;
    import(write("other.jsonl",
                 limitsRun("3e0a6d21-4f50-4182-bdce-3f4a5b6c7d8e", 30'000, 41, other).text));
    const CpkRow pooled = cpkRows(*db_, Group::serial, {}).at(0);
    EXPECT_EQ(pooled.runs, 3u);
    EXPECT_TRUE(pooled.figures.mixed);
    EXPECT_FALSE(pooled.figures.cpk());
}

// A database of version 1, made before the entries' figures: the next import brings it
// to version 2 and keeps what it held; the runs imported from then on have figures.
TEST_F(ImportTest, VersionOneDatabaseIsBroughtToVersionTwo) {
    import(write("old.jsonl", threeRuns()));
    for (const char* sql : {"DROP VIEW unit_yield", "DROP VIEW unit_tests", "DROP TABLE entries",
                            "DROP TABLE run_limits", "UPDATE schema_version SET version = 1"}) {
        db_->exec(sql);
    }
    const std::string runsBefore =
        db_->query("SELECT count(*), sum(passes) FROM runs")[0][0].value_or("");
    EXPECT_THROW(cpkRows(*db_, Group::station, {}), SchemaError)
        << "its runs have no entries' figures";
    EXPECT_EQ(checkSchema(*db_), 2) << "the reading brought it to version 2";
    auto again = open("results.db");
    EXPECT_EQ(number(*again, "SELECT version FROM schema_version"), 2);
    EXPECT_EQ(again->query("SELECT count(*), sum(passes) FROM runs")[0][0].value_or(""),
              runsBefore);
    import(*again,
           write("new.jsonl", limitsRun("4f1b7e32-5061-4293-ced0-4a5b6c7d8e9f", 200'000, 37).text));
    EXPECT_EQ(number(*again, "SELECT count(DISTINCT run_id) FROM entries"), 1);
}

}  // namespace
}  // namespace fifo::results_db
