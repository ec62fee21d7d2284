// Reading records: whole runs, runs cut short, and files that are no record.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "record/utc_time.h"
#include "report/record_reader.h"

namespace fifo::report {
namespace {

// The trailing newline ends the record line; the cases below count lines by it. "device_id" and
// "revision" are hexadecimal text: "4230" must be read as 0x4230 and "00031507" as 0x31507. The
// board has index 0, and pass lines without a "board" field are tallied under it.
const std::string runStart =
    R"({"type":"run_start","schema":1,"program":"fifo-depth-cli","version":"1.0.0",)"
    R"("started":"2026-12-15T09:30:00.123Z","host":"h","user":"u","library":"/x/libBRAXEL.so",)"
    R"("board":{"index":0,"name":"Board A","device_id":"4230","adcs":2,"revision":"00031507"},)"
    R"("settings":{"range_code":1,"range":"±5V","differential":false,"sleep":true,"interval_ms":100}})"
    "\n";

// Builds one pass line. `extra` is spliced in after "ok", so it must begin with a comma. The
// seconds are n % 10, which keeps the time well formed: pass 12 gets second 02. "expected" is
// fixed at 16, so the caller makes a pass good or bad through `depth` and `ok`, which are not
// checked against each other here.
std::string pass(int n, long long depth, bool ok, const std::string& extra = "") {
    return R"({"type":"pass","pass":)" + std::to_string(n) + R"(,"t":"2026-12-15T09:30:0)" +
           std::to_string(n % 10) + R"(.000Z","depth":)" + std::to_string(depth) +
           R"(,"expected":16,"ok":)" + (ok ? "true" : "false") + extra +
           R"(,"words":["103E8"],"trace":[{"nested":"ok"}]})" + "\n";
}

// The totals describe the four-pass run below. RunsCutShort also puts this line after a run of one
// pass and still expects it to be accepted as a normal end.
const std::string runEnd =
    R"({"type":"run_end","ended":"2026-12-15T09:30:09.500Z","reason":"passes","passes":4,"failed":2})"
    "\n";

// The name stands in the error messages only; the text itself comes from memory.
RecordContents read(const std::string& text) {
    std::istringstream in(text);
    return readRecord(in, "r.jsonl");
}

// Passes 1 and 3 are good and 2 and 4 bad, so no two good passes are adjacent and the longest good
// run is 1. Pass 4 fails in two ways, a stuck conversion and a depth of 20 against 16. It adds to
// two kinds but counts as one failed pass: three kind counts, two failures. Its text joins both
// reasons, the busy one first.
TEST(RecordReaderTest, TalliesAWholeRun) {
    const RecordContents c = read(runStart + pass(1, 16, true) + pass(2, 15, false) +
                                  pass(3, 16, true) + pass(4, 20, false, R"(,"stuck":1)") + runEnd);
    // ASSERT rather than EXPECT, because indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(c.runs.size(), 1u);
    const record::RunSummary& run = c.runs[0];
    EXPECT_EQ(run.reason, record::EndReason::passes);
    EXPECT_TRUE(run.endedCleanly());
    ASSERT_EQ(run.boards.size(), 1u);
    const record::BoardTally& b = run.boards[0];
    EXPECT_EQ(b.board.name, "Board A");
    EXPECT_EQ(b.board.deviceId, 0x4230u);
    EXPECT_EQ(b.board.revision, 0x31507u);
    EXPECT_EQ(b.passes, 4u);
    EXPECT_EQ(b.failed, 2u);
    EXPECT_EQ(b.first()->pass, 2u);
    EXPECT_EQ(b.first()->what, "Error, FIFO has wrong amount of data: 15 != 16");
    EXPECT_EQ(b.last->pass, 4u);
    EXPECT_EQ(b.last->what,
              "1 conversion still busy; Error, FIFO has wrong amount of data: 20 != 16");
    EXPECT_EQ(b.longestGoodRun, 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::depthLow), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::depthHigh), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::stillBusy), 1u);
    EXPECT_EQ(record::formatUtc(run.ended), "2026-12-15T09:30:09.500Z");
    // Line numbers start at 1, so 0 stands for no torn line.
    EXPECT_EQ(c.tornLine, 0u);
}

// Against 16 expected, 0 is low, while 32 and 2147483648 (0x80000000) are high. Only 4294967295
// (0xFFFFFFFF) is classed as absurd. The run has no run_end, and its passes are tallied all the
// same.
TEST(RecordReaderTest, KindsOfDepth) {
    const RecordContents c = read(runStart + pass(1, 0, false) + pass(2, 32, false) +
                                  pass(3, 4294967295, false) + pass(4, 2147483648, false));
    const record::BoardTally& b = c.runs[0].boards[0];
    EXPECT_EQ(b.kindCount(record::FailureKind::depthLow), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::depthHigh), 2u) << "0x80000000 is still believed";
    EXPECT_EQ(b.kindCount(record::FailureKind::depthAbsurd), 1u);
}

// Runs cut short: no run_end, a torn last line, a torn line before the next run.
TEST(RecordReaderTest, RunsCutShort) {
    // Forty characters end just after the T of the time, inside an open string and without a
    // newline, so the piece cannot be parsed as JSON.
    const std::string torn = pass(3, 16, true).substr(0, 40);
    {
        const RecordContents c = read(runStart + pass(1, 16, true) + pass(2, 16, true) + torn);
        EXPECT_FALSE(c.runs[0].reason);
        EXPECT_EQ(c.runs[0].boards[0].lastPass, 2u);
        EXPECT_EQ(c.tornLine, 4u);
    }
    {
        // Here the torn line is ended by a newline and followed by a new run_start, which makes it
        // the end of the first run. Compare BadLineInTheMiddle below, where a pass follows the
        // broken line and reading fails.
        const RecordContents c = read(runStart + pass(1, 16, true) + torn + "\n" + runStart +
                                      pass(1, 16, true) + runEnd);
        ASSERT_EQ(c.runs.size(), 2u);
        EXPECT_FALSE(c.runs[0].reason);
        EXPECT_EQ(c.runs[1].reason, record::EndReason::passes);
        EXPECT_EQ(c.tornLine, 3u);
    }
}

struct BadCase {
    const char* name;
    std::string text;
    const char* message;  // the whole message
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadRecordTest : public ::testing::TestWithParam<BadCase> {};

// The exception is caught by hand because the whole message is compared, not just its type. An
// exception of another type leaves the test body and GoogleTest reports it as a failure.
TEST_P(BadRecordTest, NamesTheFileAndLine) {
    const BadCase& c = GetParam();
    try {
        read(c.text);
        ADD_FAILURE() << c.name << ": read without an error";
    } catch (const RecordError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
}

// Garbage gives its length, 10, because the text holds zero bytes that would end a C string, and
// "\x7f" stands apart from "ELF" so that the E is not taken as a hex digit. NewerSchema has no
// other fields, so the schema must be checked before they are missed. In BadLineInTheMiddle the
// broken line has 8 characters, so its end is met at byte 9.
INSTANTIATE_TEST_SUITE_P(
    NotRecords, BadRecordTest,
    ::testing::Values(
        BadCase{"Empty", "", "r.jsonl: empty, not a record"},
        BadCase{"Garbage",
                std::string("\x7f"
                            "ELF\x02\x01\x01\0\0\0",
                            10) +
                    "\n",
                "r.jsonl:1: not JSON at byte 1: syntax error while parsing value - invalid "
                "literal; last read: '\x7F'"},
        BadCase{"JsonArray", "[1,2]\n", "r.jsonl:1: not a JSON object"},
        BadCase{"PassFirst", pass(1, 16, true),
                "r.jsonl:1: the record does not begin with run_start"},
        BadCase{"NewerSchema",
                R"({"type":"run_start","schema":2})"
                "\n",
                "r.jsonl:1: schema 2, this program reads schema 1"},
        BadCase{"BadLineInTheMiddle", runStart + "{\"type\":\n" + pass(2, 16, true),
                "r.jsonl:2: not JSON at byte 9: syntax error while parsing value - unexpected end "
                "of input; expected '[', '{', or a literal"},
        BadCase{
            "PassLacksDepth",
            runStart +
                R"({"type":"pass","pass":1,"t":"2026-12-15T09:30:00.000Z","expected":16,"ok":true})"
                "\n",
            "r.jsonl:2: a pass line lacks one of \"pass\", \"t\", \"depth\", \"expected\", \"ok\""},
        BadCase{"BadTime",
                runStart + R"({"type":"run_end","ended":"yesterday","reason":"stop"})"
                           "\n",
                "r.jsonl:2: \"ended\" is not a UTC time: yesterday"},
        BadCase{"UnknownBoard", runStart + pass(1, 16, true, R"(,"board":3)"),
                "r.jsonl:2: a pass of board 3, which run_start does not name"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(UtcTimeTest, WritesAndReadsMilliseconds) {
    const auto t = record::parseUtc("2026-12-15T09:30:00.123Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(record::formatUtc(*t), "2026-12-15T09:30:00.123Z");
    // 123 ms and 999 µs is 123.999 ms, which rounding would write as .124.
    EXPECT_EQ(record::formatUtc(*t + std::chrono::microseconds(999)), "2026-12-15T09:30:00.123Z")
        << "truncated, never rounded up";
    // The text has the right shape, so only a check of the day against the month can reject it.
    EXPECT_FALSE(record::parseUtc("2026-02-30T09:30:00.123Z"));
    EXPECT_FALSE(record::parseUtc("2026-12-15 09:30:00Z"));
}

}  // namespace
}  // namespace fifo::report
