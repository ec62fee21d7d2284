// The text report of records: everything a run's record holds, the table of a rack run,
// the totals of several runs, the diagnosis of the words and the failed share.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/record_fixture.h"
#include "record/tally.h"
#include "report/run_report.h"
#include "report/text_report.h"

namespace fifo::report {
namespace {

using namespace test::fixture;

// Turns record lines into RunReports and checks the text and the verdict made from them. The
// fixture's helpers write the lines as a string, and collect() feeds it through readRecord into a
// RunCollector and returns the runs. runText then gives one run in full, totalsText sums several,
// and runGood judges one. Two tables further down skip the record: ShareTest calls failedShare
// with plain counts, and DiagnosisTest hands a PassLine straight to Diagnosis::add.
std::vector<RunReport> collect(const std::string& text, const std::string& file = "r.jsonl") {
    std::istringstream in(text);
    RunCollector collector(file);
    record::readRecord(in, file, collector);
    return std::move(collector.runs());
}

// A rack run of two boards as the current writer records it: the run header, a serial on
// one board, a board described by its device list entry alone, a settings change that
// the board's words do not follow, a reading beyond its span, a pass cut short, a board
// that left, and the clock's late ticks.
const std::string rackRecord =
    runStart({board(0, "Simulated board 0", "SN-0042"), board(3, "Bench board, slot 3")},
             Json{{"pid", 4242},
                  {"run_id", "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f"},
                  {"header",
                   {{"operator", "Ann"},
                    {"station", "rack 2"},
                    {"lot", nullptr},
                    {"note", "über night"}}},
                  {"boards",
                   {board(0, "Simulated board 0", "SN-0042"),
                    with(board(3, "Bench board, slot 3", nullptr, 1),
                         Json{{"device_id", nullptr}, {"revision", nullptr}})}}}) +
    pass(0, 1, 100, Json{{"wall_us", 1200}}) + shortPass(3, 1, 101) +
    pass(0, 2, 200, Json{{"words", {"103E8", "13E81"}}, {"depth", 2}, {"expected", 2}}) +
    shortPass(3, 2, 201, Json{{"late", true}}) + boardLeft(3, 201, 2, 2) + settingsLine(250, 3) +
    pass(0, 3, 300) + pass(0, 4, 400, Json{{"ok", nullptr}, {"completed", false}}) +
    runEnd(500, 5, 2, Json{{"reason", "interrupted"}, {"ticks", 4}, {"late_ticks", 1}});

// Board 0 has four pass lines but three passes, since pass 4 was cut short and is neither good nor
// failed. The settings go to range code 3 at 250 ms, while the words of pass 3 at 300 ms still
// carry code 1, which makes the 16 mismatches. Word 13E81 in pass 2 is code 1 with the value
// 0x3E81, or 16001; with 16000 for 5 V that is 5.0003125 V, one step beyond the span.
TEST(ReportTextTest, SaysEverythingTheRecordHolds) {
    const std::vector<RunReport> runs = collect(rackRecord);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runText(runs[0], 1, 1),
              "r.jsonl: run 1 of 1\n"
              "  run ID: 0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f\n"
              "  operator: Ann, station: rack 2, lot: none, note: über night\n"
              "  program: fifo-depth-cli 1.0.0, host: bench7, user: ops, process ID: 4242\n"
              "  library: /usr/lib/libBRAXEL.so\n"
              "  settings: board 0, range code 1 (±5V), single-ended, doSleep on, interval 100 ms\n"
              "  settings changed at 2026-12-15T09:00:00.250Z: board 0, range code 3 (±1.25V), "
              "single-ended, doSleep on, interval 100 ms\n"
              "  started: 2026-12-15T09:00:00.000Z, duration: 0:00:00.500\n"
              "  index  name                 serial   passes  failed    share  first failure"
              "            last failure             left at\n"
              "      0  Simulated board 0    SN-0042       3       0    0.00%  -"
              "                        -                        -\n"
              "      3  Bench board, slot 3  -             2       2  100.00%  pass 1 at "
              "09:00:00.101Z  pass 2 at 09:00:00.201Z  pass 2\n"
              "  board 0: Simulated board 0 (serial SN-0042, device ID 4230, 2 ADCs, FPGA "
              "revision 00031507)\n"
              "    passes: 3, failed: 0 (0.00%)\n"
              "    passes cut short (neither good nor failed): 1\n"
              "    first failure: none\n"
              "    last failure: none\n"
              "    longest run of good passes: 3\n"
              "    failures by kind: depth too low 0, depth too high 0, depth beyond belief "
              "(above 0x80000000) 0, conversion still busy 0, pass ended by an error 0\n"
              "    diagnosis: 16 words carry range code 1; the pass used 3 (first: pass 3, "
              "entry 0, word 103E8)\n"
              "    diagnosis: 1 reading beyond the nominal span ±5V of range code 1 (first: "
              "pass 2, entry 1, word 13E81, 5.0003125 V)\n"
              "  board 3: Bench board, slot 3 (serial none, device ID not recorded, 1 ADC, "
              "FPGA revision not recorded)\n"
              "    passes: 2, failed: 2 (100.00%)\n"
              "    first failure: pass 1 at 2026-12-15T09:00:00.101Z: Error, FIFO has wrong "
              "amount of data: 15 != 16\n"
              "    last failure: pass 2 at 2026-12-15T09:00:00.201Z: Error, FIFO has wrong "
              "amount of data: 15 != 16\n"
              "    longest run of good passes: 0\n"
              "    passes started late: 1\n"
              "    failures by kind: depth too low 2, depth too high 0, depth beyond belief "
              "(above 0x80000000) 0, conversion still busy 0, pass ended by an error 0\n"
              "    left the run after pass 2 at 2026-12-15T09:00:00.201Z: failures (2 passes, 2 "
              "failed)\n"
              "    diagnosis: every word read carries the pass's range code, every reading "
              "within its range's nominal span\n"
              "  late ticks: 1 of 4\n"
              "  ended: interrupted, cleanly at 2026-12-15T09:00:00.500Z\n");
    // A clean end and one board without failures are not enough: board 3 failed both of its
    // passes.
    EXPECT_FALSE(runGood(runs[0]));
}

// How a run ended, by what its record holds and whether its writer still holds it.
TEST(ReportTextTest, Endings) {
    // Each ending below follows this header and good passes only, so the verdicts differ by the
    // end alone. The pid is what the text names as "process 77".
    const std::string start = runStart({board(0, "A")}, Json{{"pid", 77}});
    std::vector<RunReport> runs = collect(start + pass(0, 1, 100) + pass(0, 2, 200));
    EXPECT_NE(runText(runs[0], 1, 1).find("  ended abruptly after pass 2\n"), std::string::npos);
    // Both passes are good, but without an end line the run does not count as good.
    EXPECT_FALSE(runGood(runs[0]));
    // The lines are the same for a writer still at work and for one that died, so this flag comes
    // from outside them. Setting it on the run just judged abrupt changes both the text and the
    // verdict.
    runs[0].inProgress = true;
    EXPECT_NE(runText(runs[0], 1, 1)
                  .find("  in progress: still being written by process 77 on "
                        "bench7; judged on its passes so far, up to pass 2\n"),
              std::string::npos);
    EXPECT_TRUE(runGood(runs[0])) << "no pass failed so far";

    runs = collect(start + pass(0, 1, 100) + runEnd(200, 1, 0, Json{{"reason", "record_error"}}));
    EXPECT_NE(runText(runs[0], 1, 1).find("  ended: record_error, by an error at "),
              std::string::npos);
    EXPECT_FALSE(runGood(runs[0]));

    // The driver library ended the program: read, and no clean end.
    runs = collect(start + pass(0, 1, 100) + runEnd(200, 1, 0, Json{{"reason", "library_exit"}}));
    EXPECT_NE(runText(runs[0], 1, 1).find("  ended: library_exit, by an error at "),
              std::string::npos);
    EXPECT_FALSE(runGood(runs[0]));
}

TEST(ReportTextTest, TotalsByStationAndSerial) {
    // Both vectors have to outlive the totalsText calls, which get pointers to their elements.
    const std::vector<RunReport> a = collect(rackRecord, "a.jsonl");
    // An older record: no run header (its host stands for the station), no serials.
    const std::vector<RunReport> b = collect(
        runStart({board(0, "A")}) + shortPass(0, 1, 100) + pass(0, 2, 200) + runEnd(300, 2, 1) +
            runStart({board(0, "A", "SN-0042")}, Json{{"header", {{"station", "rack 2"}}}}) +
            pass(0, 1, 400) + runEnd(500, 1, 0),
        "b.jsonl");
    EXPECT_EQ(totalsText({&a[0]}, 1), "") << "one run has no totals";
    // The last argument is the number of files, not of runs: b.jsonl holds two runs, so three runs
    // come from 2 files.
    EXPECT_EQ(totalsText({&a[0], &b[0], &b[1]}, 2),
              "totals of 3 runs in 2 files\n"
              "  station  runs  boards  passes  failed   share\n"
              "  bench7      1       1       2       1  50.00%\n"
              "  rack 2      2       3       6       2  33.33%\n"
              "  serial   runs  boards  passes  failed   share\n"
              "  (none)      2       2       4       3  75.00%\n"
              "  SN-0042     2       2       4       0   0.00%\n");
}

struct ShareCase {
    const char* name;
    std::uint64_t failed;
    std::uint64_t passes;
    const char* text;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

class ShareTest : public ::testing::TestWithParam<ShareCase> {};

// The window's status bar shows the same text (window_status_test).
TEST_P(ShareTest, NeverHidesAFailure) {
    EXPECT_EQ(record::failedShare(GetParam().failed, GetParam().passes), GetParam().text);
}

// Plain rounding to two decimals would show 1 of 30000 (0.0033%) as 0.00% and 29999 of 30000
// (99.9967%) as 100.00%; these become <0.01% and >99.99%. 1 of 20000 is 0.005%, which rounds up to
// 0.01% and needs no sign. So 0.00% means none and 100.00% means all.
INSTANTIATE_TEST_SUITE_P(Shares, ShareTest,
                         ::testing::Values(ShareCase{"None", 0, 30'000, "0.00%"},
                                           ShareCase{"Third", 1, 3, "33.33%"},
                                           ShareCase{"TwoThirds", 2, 3, "66.67%"},
                                           ShareCase{"OneIn30000", 1, 30'000, "<0.01%"},
                                           ShareCase{"OneIn20000", 1, 20'000, "0.01%"},
                                           ShareCase{"AllButOneIn30000", 29'999, 30'000, ">99.99%"},
                                           ShareCase{"All", 7, 7, "100.00%"}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                             return std::string(info.param.name);
                         });

// The diagnosis of one pass's words: which words count, and what they show.
struct WordsCase {
    const char* name;
    std::vector<std::uint32_t> words;
    // The depth the pass reported. It need not equal the number of words; only entries below it
    // are judged.
    std::uint32_t depth;
    std::optional<int> rangeCode;
    std::string found;  // "mismatch X/Y N @E" and "beyond X N @E" items, in order
};

void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.name;
}

// Flattens a Diagnosis to one string that a case can state. Mismatches are keyed by the word's
// code and then the pass's: "mismatch 0/1 2 @1;" is two words with code 0 in a pass set to 1, the
// first at entry 1. Mismatches come before readings beyond the span.
std::string summary(const Diagnosis& d) {
    std::string out;
    for (const auto& [codes, c] : d.rangeMismatches) {
        out += "mismatch " + std::to_string(codes.first) + "/" + std::to_string(codes.second) +
               " " + std::to_string(c.words) + " @" + std::to_string(c.first.entry) + ";";
    }
    for (const auto& [code, c] : d.beyondSpan) {
        out += "beyond " + std::to_string(code) + " " + std::to_string(c.words) + " @" +
               std::to_string(c.first.entry) + ";";
    }
    return out;
}

class DiagnosisTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DiagnosisTest, CountsAndNames) {
    const WordsCase& c = GetParam();
    record::PassLine pass;
    pass.pass = 9;
    pass.words = c.words;
    pass.depth = c.depth;
    Diagnosis d;
    d.add(pass, c.rangeCode);
    EXPECT_EQ(summary(d), c.found);
}

// The hex digit above the low 16 bits is the range code, the low 16 bits a signed value. 0x13E80
// and 0x1C180 are 16000 and -16000 in code 1, the limits, which still count as within; 0x13E81 and
// 0x1C17F are one step further out and share one item. In BeyondTheDepthIgnored the 0x0 at entry 1
// would be a mismatch, but the depth is 1. A depth above 0x80000000 lets no word count. Without
// settings the word's own code still gives the span.
INSTANTIATE_TEST_SUITE_P(
    Words, DiagnosisTest,
    ::testing::Values(
        WordsCase{"Healthy", {0x103E8, 0x107D0}, 2, 1, ""},
        WordsCase{"OtherRangeCode", {0x103E8, 0x007D0, 0x00BB8}, 3, 1, "mismatch 0/1 2 @1;"},
        WordsCase{"BeyondTheDepthIgnored", {0x103E8, 0x0}, 1, 1, ""},
        WordsCase{"NominalLimitsWithin", {0x13E80, 0x1C180}, 2, 1, ""},
        WordsCase{"BeyondEitherLimit", {0x13E81, 0x1C17F}, 2, 1, "beyond 1 2 @0;"},
        WordsCase{"ReservedRangeHasNoSpan", {0x64E20}, 1, 1, "mismatch 6/1 1 @0;"},
        WordsCase{"NoSettingsNoRangeCheck", {0x04E20}, 1, std::nullopt, "beyond 0 1 @0;"},
        WordsCase{"DepthBeyondBeliefReadsNone", {0x0}, 0x80000001u, 1, ""}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::report
