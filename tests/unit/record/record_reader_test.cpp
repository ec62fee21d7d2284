// Reading records: whole runs, runs cut short, and files that are no record.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "record/record_reader.h"
#include "record/utc_time.h"

namespace fifo::record {
namespace {

// Checks how JSON record text becomes run tallies, visitor calls or error messages, using strings
// in memory. The texts are put together from runStart, pass() and runEnd, each of which ends its
// own line, so their order gives the line numbers the tests expect. read() collects the runs into
// RecordContents, while visit() and LineLog take the lines one by one through RecordVisitor. A
// table of bad texts fixes the exact error messages. The last tests resume a reading with
// ReadFrom, which carries the line count and the boards of the open run from one part to the next.
const std::string runStart =
    R"({"type":"run_start","schema":1,"program":"fifo-depth-cli","version":"1.0.0",)"
    R"("started":"2026-12-15T09:30:00.123Z","host":"h","user":"u","library":"/x/libBRAXEL.so",)"
    R"("board":{"index":0,"name":"Board A","device_id":"4230","adcs":2,"revision":"00031507"},)"
    R"("settings":{"range_code":1,"range":"±5V","differential":false,"sleep":true,"interval_ms":100}})"
    "\n";

// Builds one pass line, without a "board" unless extra adds it. extra is pasted in as raw JSON
// members between "ok" and "words", so it must begin with a comma. It may name a key a second
// time: a bad "words" then stands before the good one and a bad "expected" after the good one, and
// BadRecordTest expects an error for either. depth is a long long so that values beyond 32 bits,
// such as 4294967296, can be written.
std::string pass(int n, long long depth, bool ok, const std::string& extra = "") {
    // The text leaves room for one digit of the seconds, so n % 10 keeps the time well formed:
    // pass 12 would be stamped 09:30:02.
    return R"({"type":"pass","pass":)" + std::to_string(n) + R"(,"t":"2026-12-15T09:30:0)" +
           std::to_string(n % 10) + R"(.000Z","depth":)" + std::to_string(depth) +
           R"(,"expected":16,"ok":)" + (ok ? "true" : "false") + extra + R"(,"words":["103E8"]})" +
           "\n";
}

// The counts are fixed at 4 passes and 2 failed, which fits the run in TalliesAWholeRun. Other
// tests put this line after a single pass and expect no error, so the reader does not hold the
// counts against the pass lines.
const std::string runEnd =
    R"({"type":"run_end","ended":"2026-12-15T09:30:09.500Z","reason":"passes","passes":4,"failed":2})"
    "\n";

// "r.jsonl" is just the label that error messages begin with; the text comes from the stream and
// no such file is opened.
RecordContents read(const std::string& text) {
    std::istringstream in(text);
    return readRecord(in, "r.jsonl");
}

TEST(RecordReaderTest, TalliesAWholeRun) {
    const RecordContents c = read(runStart + pass(1, 16, true) + pass(2, 15, false) +
                                  pass(3, 16, true) + pass(4, 20, false, R"(,"stuck":1)") + runEnd);
    // The ASSERT forms stop the test here, since the lines below index the vector and would read
    // past its end if no run had been found.
    ASSERT_EQ(c.runs.size(), 1u);
    const record::RunSummary& run = c.runs[0];
    EXPECT_EQ(run.reason, record::EndReason::passes);
    EXPECT_TRUE(run.endedCleanly());
    ASSERT_EQ(run.boards.size(), 1u);
    const record::BoardTally& b = run.boards[0];
    EXPECT_EQ(b.board.name, "Board A");
    // The record holds both IDs as hexadecimal text, so "4230" must come back as 0x4230 and not as
    // decimal 4230. The leading zeros of "00031507" carry no value.
    EXPECT_EQ(b.board.deviceId, 0x4230u);
    EXPECT_EQ(b.board.revision, 0x31507u);
    EXPECT_EQ(b.passes, 4u);
    EXPECT_EQ(b.failed, 2u);
    EXPECT_EQ(b.first()->pass, 2u);
    EXPECT_EQ(b.first()->what, "Error, FIFO has wrong amount of data: 15 != 16");
    EXPECT_EQ(b.last->pass, 4u);
    // A pass can fail for two reasons at once. They are joined with "; ", the busy conversion
    // before the wrong depth.
    EXPECT_EQ(b.last->what,
              "1 conversion still busy; Error, FIFO has wrong amount of data: 20 != 16");
    // The failures at 2 and 4 split the good passes 1 and 3, so the longest unbroken stretch is
    // one pass although two were good.
    EXPECT_EQ(b.longestGoodRun, 1u);
    // Kinds are counted per reason and not per pass: pass 4 adds to both depthHigh and stillBusy,
    // so the three kinds add up to 3 while failed is 2.
    EXPECT_EQ(b.kindCount(record::FailureKind::depthLow), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::depthHigh), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::stillBusy), 1u);
    EXPECT_EQ(record::formatUtc(run.ended), "2026-12-15T09:30:09.500Z");
    // Lines are numbered from 1, which leaves 0 free to mean that no line was torn.
    EXPECT_EQ(c.tornLine, 0u);
}

TEST(RecordReaderTest, KindsOfDepth) {
    // Against an expected 16, depth 0 is low and 32 is high. The two large values stand on either
    // side of a border: 2147483648 (0x80000000) still counts as high, while 4294967295
    // (0xFFFFFFFF) is absurd. That makes one low, two high and one absurd.
    const RecordContents c = read(runStart + pass(1, 0, false) + pass(2, 32, false) +
                                  pass(3, 4294967295, false) + pass(4, 2147483648, false));
    const record::BoardTally& b = c.runs[0].boards[0];
    EXPECT_EQ(b.kindCount(record::FailureKind::depthLow), 1u);
    EXPECT_EQ(b.kindCount(record::FailureKind::depthHigh), 2u) << "0x80000000 is still believed";
    EXPECT_EQ(b.kindCount(record::FailureKind::depthAbsurd), 1u);
}

// Runs cut short: no run_end, a torn last line, a torn line before the next run.
TEST(RecordReaderTest, RunsCutShort) {
    // Forty characters end just after the "T" of the time, inside a string, so the piece cannot be
    // parsed as JSON. It has no line end either, as when writing stops in the middle of a line.
    const std::string torn = pass(3, 16, true).substr(0, 40);
    {
        const RecordContents c = read(runStart + pass(1, 16, true) + pass(2, 16, true) + torn);
        EXPECT_FALSE(c.runs[0].reason);
        EXPECT_EQ(c.runs[0].boards[0].lastPass, 2u);
        EXPECT_EQ(c.tornLine, 4u);
    }
    {
        // The added line end lets the next run_start begin on a line of its own. A torn line in
        // the middle is accepted here because a run_start follows it; BadLineInTheMiddle below has
        // a pass after the broken line, and that is an error. The first run has no end reason, and
        // the second is read as usual.
        const RecordContents c = read(runStart + pass(1, 16, true) + torn + "\n" + runStart +
                                      pass(1, 16, true) + runEnd);
        ASSERT_EQ(c.runs.size(), 2u);
        EXPECT_FALSE(c.runs[0].reason);
        EXPECT_EQ(c.runs[1].reason, record::EndReason::passes);
        EXPECT_EQ(c.tornLine, 3u);
    }
}

// Keeps every line it is given.
struct Lines : RecordVisitor {
    // Line numbers are kept beside the run starts and passes; for settings, boards left and run
    // ends the overrides drop them.
    std::vector<std::pair<RunStartLine, std::uint64_t>> starts;
    std::vector<std::pair<PassLine, std::uint64_t>> passes;
    std::vector<SettingsLine> settingsLines;
    std::vector<BoardLeftLine> left;
    std::vector<RunEndLine> ends;
    std::vector<std::uint64_t> torn;

    void runStart(const RunStartLine& l, std::uint64_t n) override { starts.emplace_back(l, n); }
    void pass(const PassLine& l, std::uint64_t n) override { passes.emplace_back(l, n); }
    void settings(const SettingsLine& l, std::uint64_t) override { settingsLines.push_back(l); }
    void boardLeft(const BoardLeftLine& l, std::uint64_t) override { left.push_back(l); }
    void runEnd(const RunEndLine& l, std::uint64_t) override { ends.push_back(l); }
    void tornLine(std::uint64_t n) override { torn.push_back(n); }
};

// The visitor is filled while readRecord runs and is then returned by value, so the tests can look
// at the lines after the stream is gone.
Lines visit(const std::string& text) {
    std::istringstream in(text);
    Lines lines;
    readRecord(in, "r.jsonl", lines);
    return lines;
}

// Every field of the current format: the run header, serials, boards described by their
// device list entry alone, repeats, wall times, a pass cut short, the new end reasons.
TEST(RecordVisitorTest, ReadsEveryField) {
    // Six lines: run_start, a failed pass of board 3, a settings change, board 3 leaving, a pass
    // of board 0 cut short, and run_end. Board 0 appears both under "board" and as the first entry
    // of "boards".
    const std::string text =
        R"({"type":"run_start","schema":1,"program":"fifo-depth-cli","version":"1.0.0",)"
        R"("started":"2026-12-15T09:30:00.123Z","host":"bench7","user":"ops","library":"/l.so",)"
        R"("pid":4242,"run_id":"0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f",)"
        R"("header":{"operator":"Ann","station":"rack 2","lot":null,"note":"über"},)"
        R"("board":{"index":0,"name":"A","device_id":"4230","adcs":2,"revision":"00031507","serial":"SN-1"},)"
        R"("boards":[{"index":0,"name":"A","device_id":"4230","adcs":2,"revision":"00031507","serial":"SN-1"},)"
        R"({"index":3,"name":"D","device_id":null,"adcs":1,"revision":null,"serial":null}],)"
        R"("settings":{"board":0,"range_code":1,"range":"±5V","differential":false,"sleep":true,"interval_ms":100}})"
        "\n"
        R"({"type":"pass","board":3,"pass":1,"t":"2026-12-15T09:30:00.224Z","depth":7,"expected":8,"ok":false,"stuck":1,)"
        R"("words":["103E8","0"],"results":["","PASS: 1"],"wall_us":5120,"late":true,)"
        R"("trace":["","PASS: 1",{"line":"+38 >> 00030000 : Check Busy ADC # 0","repeat":12000},"x"]})"
        "\n"
        R"({"type":"settings","t":"2026-12-15T09:30:00.300Z","settings":{"board":-1,"range_code":3,"range":"±1.25V","differential":true,"sleep":false,"interval_ms":0}})"
        "\n"
        R"({"type":"board_left","board":3,"t":"2026-12-15T09:30:00.301Z","reason":"failures","passes":1,"failed":1})"
        "\n"
        R"({"type":"pass","board":0,"pass":9,"t":"2026-12-15T09:30:00.400Z","depth":null,"expected":16,"ok":null,"completed":false,"stuck":0,"words":[]})"
        "\n"
        R"({"type":"run_end","ended":"2026-12-15T09:30:00.500Z","reason":"terminated","passes":1,"failed":1,"ticks":5,"late_ticks":2})"
        "\n";
    const Lines lines = visit(text);
    ASSERT_EQ(lines.starts.size(), 1u);
    const RunStartLine& start = lines.starts[0].first;
    EXPECT_EQ(start.pid, 4242);
    EXPECT_EQ(start.runId, "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f");
    ASSERT_TRUE(start.header);
    EXPECT_EQ(start.header->operatorName, "Ann");
    EXPECT_EQ(start.header->station, "rack 2");
    // A null in the header comes back as no value, which stays distinct from an empty text.
    EXPECT_EQ(start.header->lot, std::nullopt);
    EXPECT_EQ(start.header->note, "über");
    // Two boards and not three: the lone "board" repeats an entry of the list and must not be
    // added to it.
    ASSERT_EQ(start.boards.size(), 2u);
    EXPECT_EQ(start.boards[0].serial, "SN-1");
    EXPECT_EQ(start.boards[0].deviceId, 0x4230u);
    EXPECT_EQ(start.boards[1].index, 3);
    EXPECT_EQ(start.boards[1].deviceId, std::nullopt);
    EXPECT_EQ(start.boards[1].revision, std::nullopt);
    EXPECT_EQ(start.boards[1].serial, std::nullopt);
    ASSERT_TRUE(start.settings);
    EXPECT_EQ(start.settings->range, "±5V");

    ASSERT_EQ(lines.passes.size(), 2u);
    const PassLine& failed = lines.passes[0].first;
    EXPECT_EQ(lines.passes[0].second, 2u);
    EXPECT_EQ(failed.board, 3);
    EXPECT_EQ(failed.verdict, PassVerdict::failed);
    EXPECT_EQ(failed.depth, 7u);
    EXPECT_EQ(failed.stuck, 1u);
    EXPECT_EQ(failed.wallUs, 5120u);
    EXPECT_TRUE(failed.late);
    EXPECT_EQ(failed.words, (std::vector<std::uint32_t>{0x103E8, 0}));
    // Both ways of writing a pane line end in the same type. A plain string gets the count 1, and
    // a {"line", "repeat"} object keeps its own, here 12000 in the trace, without being unrolled
    // into that many entries.
    EXPECT_EQ(failed.results, (std::vector<PaneLine>{{"", 1}, {"PASS: 1", 1}}));
    EXPECT_EQ(
        failed.trace,
        (std::vector<PaneLine>{
            {"", 1}, {"PASS: 1", 1}, {"+38 >> 00030000 : Check Busy ADC # 0", 12000}, {"x", 1}}));
    // A null "ok" is allowed here because "completed" is false, and the verdict becomes
    // notCompleted. The same null without "completed" is refused, as OkNullOfACompletedPass shows.
    const PassLine& cut = lines.passes[1].first;
    EXPECT_EQ(cut.verdict, PassVerdict::notCompleted);
    EXPECT_EQ(cut.depth, std::nullopt);
    EXPECT_EQ(cut.wallUs, std::nullopt);
    EXPECT_FALSE(cut.late);

    ASSERT_EQ(lines.settingsLines.size(), 1u);
    // Settings take a negative board number, so this field must stay signed.
    EXPECT_EQ(lines.settingsLines[0].settings.board, -1);
    EXPECT_EQ(lines.settingsLines[0].settings.rangeCode, 3);
    EXPECT_TRUE(lines.settingsLines[0].settings.differential);
    ASSERT_EQ(lines.left.size(), 1u);
    EXPECT_EQ(lines.left[0].board, 3);
    EXPECT_EQ(lines.left[0].reason, record::EndReason::failures);
    ASSERT_EQ(lines.ends.size(), 1u);
    EXPECT_EQ(lines.ends[0].reason, record::EndReason::terminated);
    EXPECT_EQ(lines.ends[0].ticks, 5u);
    EXPECT_EQ(lines.ends[0].lateTicks, 2u);

    // The tally counts the pass cut short in neither passes nor failed.
    std::istringstream in(text);
    // The first stream was local to visit(), so the same text is read again, this time into a
    // tally.
    const RecordContents c = readRecord(in, "r.jsonl");
    EXPECT_EQ(c.runs[0].passes(), 1u);
    EXPECT_EQ(c.runs[0].failed(), 1u);
}

// The limits in force, written by the run core and read back as they were; their
// numbers keep every digit.
TEST(RecordVisitorTest, ReadsTheLimitsAndTheCountsAsWritten) {
    RunStartLine start;
    start.program = "fifo-depth-cli";
    start.version = "1.0.0";
    start.boards.push_back(record::BoardInfo{0, "A", std::nullopt, 2, std::nullopt, "SN-1"});
    // Row a sets the mode, both marginal bounds and the nominal value; row b leaves them out, and
    // the expected text then has no keys for them. The rows go in as entry 3 and then entry 0, and
    // the text must keep that order instead of sorting by entry.
    limits::Limits l;
    l.path = "fixture 7.csv";
    l.sha256 = "ab12";
    limits::Row a;
    a.entry = 3;
    a.mode = limits::Mode::singleEnded;
    a.low = 1.2;
    a.high = 1.24;
    a.marginalLow = 1.21;
    // This value needs 17 significant digits. Written with fewer it would become 1.23, a different
    // double, and sameLimits should no longer hold after reading back.
    a.marginalHigh = 1.2300000000000002;
    a.nominal = 1.22;
    limits::Row b;
    b.entry = 0;
    b.low = -1;
    b.high = 0.1;
    l.rows = {a, b};
    start.limits = l;
    // From here to the end of the test, pass is this struct and hides the helper function of the
    // same name.
    PassLine pass;
    pass.pass = 1;
    pass.expected = 16;
    pass.depth = 16;
    // The depth is right, 16 of 16, so the failure rests on the one value out of limits.
    pass.verdict = PassVerdict::failed;
    pass.outOfLimits = 1;
    pass.marginal = 2;
    pass.words = {0x103E8};
    const std::string startText = recordLine(start);
    EXPECT_NE(
        startText.find(R"("limits":{"path":"fixture 7.csv","sha256":"ab12","rows":[)"
                       R"({"entry":3,"mode":"single-ended","low":1.2,"high":1.24,)"
                       R"("marginal_low":1.21,"marginal_high":1.2300000000000002,"nominal":1.22},)"
                       R"({"entry":0,"low":-1.0,"high":0.1}]})"),
        std::string::npos)
        << startText;
    // recordLine ends its line itself: the two results are joined without a separator and still
    // read as one run start and one pass.
    const Lines lines = visit(startText + recordLine(pass));
    ASSERT_EQ(lines.starts.size(), 1u);
    ASSERT_TRUE(lines.starts[0].first.limits);
    const limits::Limits& read = *lines.starts[0].first.limits;
    EXPECT_TRUE(read.sameLimits(l));
    EXPECT_EQ(read.path, "fixture 7.csv");
    ASSERT_EQ(lines.passes.size(), 1u);
    EXPECT_EQ(lines.passes[0].first.outOfLimits, 1u);
    EXPECT_EQ(lines.passes[0].first.marginal, 2u);
    // facts() must hand the count on, not just the line that was read.
    EXPECT_EQ(lines.passes[0].first.facts().outOfLimits, 1u);
    // Without limits neither field is written.
    start.limits.reset();
    pass.outOfLimits.reset();
    pass.marginal.reset();
    // The search is for the bare word without quotes, so a longer key that contains it would be
    // found too.
    EXPECT_EQ(recordLine(start).find("limits"), std::string::npos);
    EXPECT_EQ(recordLine(pass).find("limits"), std::string::npos);
    EXPECT_EQ(recordLine(pass).find("marginal"), std::string::npos);
}

// A record from before those fields: one board, no "board" in its pass lines.
TEST(RecordVisitorTest, ReadsOlderRecords) {
    // runStart has a single "board" and no "boards" list, and the reader makes the one-entry list
    // from it. A pass line without "board" counts for board 0, and fields missing from the text
    // come back as no value or false.
    const Lines lines = visit(runStart + pass(1, 16, true) + runEnd);
    const RunStartLine& start = lines.starts[0].first;
    EXPECT_EQ(start.pid, std::nullopt);
    EXPECT_EQ(start.runId, std::nullopt);
    EXPECT_FALSE(start.header);
    EXPECT_EQ(start.boards[0].serial, std::nullopt);
    ASSERT_EQ(lines.passes.size(), 1u);
    EXPECT_EQ(lines.passes[0].first.board, 0);
    EXPECT_EQ(lines.passes[0].first.wallUs, std::nullopt);
    EXPECT_FALSE(lines.passes[0].first.late);
    EXPECT_EQ(lines.ends[0].ticks, std::nullopt);
}

// Fields that a later writer may add are passed over, whatever they nest: also objects
// with the keys of a {"line", "repeat"} element outside "results" and "trace".
TEST(RecordVisitorTest, PassesOverUnknownFields) {
    // The unknown fields hold what would be refused elsewhere: a repeat of -1, and a number that
    // is both negative and a fraction. Both verdict and depth must come through unharmed, and
    // results and trace must stay empty although the nested objects look like their elements.
    const Lines lines =
        visit(runStart +
              pass(1, 16, true,
                   R"(,"later":[{"line":"x","repeat":2}],"deep":{"a":{"line":"y","repeat":-1}})"
                   R"(,"n":-2.5)"));
    ASSERT_EQ(lines.passes.size(), 1u);
    EXPECT_TRUE(lines.passes[0].first.results.empty());
    EXPECT_TRUE(lines.passes[0].first.trace.empty());
    EXPECT_EQ(lines.passes[0].first.verdict, PassVerdict::good);
}

// One text that must be refused, with the complete message expected. Messages begin with the file
// label and, except for the empty text, the number of the line at fault.
struct BadCase {
    const char* name;
    // A std::string can hold zero bytes. The Garbage case gives its length of 10 outright, since a
    // plain C string would end at the first zero.
    std::string text;
    const char* message;  // the whole message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Failures then show the case name instead of the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadRecordTest : public ::testing::TestWithParam<BadCase> {};

// Reads the text and compares the whole message, so a change of wording in the reader has to be
// made in the table as well. Exceptions other than RecordError are not caught here and fail the
// test through GoogleTest.
TEST_P(BadRecordTest, NamesTheFileAndLine) {
    const BadCase& c = GetParam();
    try {
        read(c.text);
        ADD_FAILURE() << c.name << ": read without an error";
    } catch (const RecordError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
}

// The number cases sit just past a limit: 4294967296 is one more than 32 bits hold, and
// 9223372036854775808 one more than a signed 64-bit number holds. NewerSchema has no other fields,
// so the schema must be checked before missing ones are reported. In BadLineInTheMiddle the broken
// line has 8 characters, hence the error at byte 9. Case names become test names, so they must be
// unique and made of letters, digits or underscores.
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
                "r.jsonl:2: a pass of board 3, which run_start does not name"},
        BadCase{"WordNotHex", runStart + pass(1, 16, true, R"(,"words":["12G"])"),
                "r.jsonl:2: \"words\" does not hold hexadecimal words"},
        BadCase{"WordsNotAnArray", runStart + pass(1, 16, true, R"(,"words":5)"),
                "r.jsonl:2: \"words\" does not hold an array"},
        BadCase{"ResultsNotAnArray", runStart + pass(1, 16, false, R"(,"results":"PASS: 1")"),
                "r.jsonl:2: \"results\" does not hold an array"},
        BadCase{"NumberInWords", runStart + pass(1, 16, true, R"(,"words":[-1])"),
                "r.jsonl:2: \"words\" does not hold hexadecimal words"},
        BadCase{"NumberInTrace", runStart + pass(1, 16, false, R"(,"trace":["",-1])"),
                "r.jsonl:2: \"trace\" does not hold strings or {\"line\": text, \"repeat\": N} "
                "objects"},
        BadCase{"CompletedNotABoolean", runStart + pass(1, 16, true, R"(,"completed":"false")"),
                "r.jsonl:2: \"completed\" has the wrong type"},
        BadCase{"StuckNegative", runStart + pass(1, 16, false, R"(,"stuck":-1)"),
                "r.jsonl:2: \"stuck\" is not a whole number from 0 to 18446744073709551615: -1"},
        BadCase{"DepthAFraction", runStart + pass(1, 16, true, R"(,"expected":16.0)"),
                "r.jsonl:2: \"expected\" is not a whole number from 0 to 18446744073709551615: "
                "16.0"},
        BadCase{"DepthBeyond32Bits", runStart + pass(1, 4294967296, false),
                "r.jsonl:2: \"depth\" is not a whole number from 0 to 4294967295: 4294967296"},
        BadCase{"PassBoardBeyond64Bits",
                runStart + pass(1, 16, true, R"(,"board":9223372036854775808)"),
                "r.jsonl:2: \"board\" is not a whole number from -9223372036854775808 to "
                "9223372036854775807: 9223372036854775808"},
        BadCase{
            "RunEndPassesNegative",
            runStart +
                R"({"type":"run_end","ended":"2026-12-15T09:30:09.500Z","reason":"passes","passes":-3,"failed":0})"
                "\n",
            "r.jsonl:2: \"passes\" is not a whole number from 0 to 18446744073709551615: -3"},
        BadCase{
            "RunEndFailedAFraction",
            runStart +
                R"({"type":"run_end","ended":"2026-12-15T09:30:09.500Z","reason":"passes","passes":0,"failed":1e30})"
                "\n",
            "r.jsonl:2: \"failed\" is not a whole number from 0 to 18446744073709551615: "
            "1e30"},
        BadCase{
            "BoardLeftBoardBeyond64Bits",
            runStart +
                R"({"type":"board_left","board":9223372036854775808,"t":"2026-12-15T09:30:01.000Z","reason":"failures","passes":1,"failed":1})"
                "\n",
            "r.jsonl:2: \"board\" is not a whole number from -9223372036854775808 to "
            "9223372036854775807: 9223372036854775808"},
        BadCase{
            "RangeCodeNegative",
            runStart +
                R"({"type":"settings","t":"2026-12-15T09:30:01.000Z","settings":{"range_code":-1,"range":"?","differential":false,"sleep":true,"interval_ms":100}})"
                "\n",
            "r.jsonl:2: \"range_code\" is not a whole number from 0 to 7: -1"},
        BadCase{
            "SettingsBoardNotANumber",
            runStart +
                R"({"type":"settings","t":"2026-12-15T09:30:01.000Z","settings":{"board":"0","range_code":1,"range":"±5V","differential":false,"sleep":true,"interval_ms":100}})"
                "\n",
            "r.jsonl:2: \"board\" has the wrong type"},
        BadCase{
            "BoardIndexBeyond32Bits",
            R"({"type":"run_start","schema":1,"program":"p","version":"1","started":"2026-12-15T09:30:00.000Z",)"
            R"("boards":[{"index":4294967296,"name":"A","device_id":null,"adcs":1}]})"
            "\n",
            "r.jsonl:1: \"index\" is not a whole number from -2147483648 to 2147483647: "
            "4294967296"},
        BadCase{"RepeatWithoutLine", runStart + pass(1, 16, false, R"(,"trace":[{"repeat":3}])"),
                "r.jsonl:2: \"trace\" does not hold strings or {\"line\": text, \"repeat\": N} "
                "objects"},
        BadCase{"RepeatZero",
                runStart + pass(1, 16, false, R"(,"results":[{"line":"x","repeat":0}])"),
                "r.jsonl:2: \"results\" does not hold strings or {\"line\": text, \"repeat\": N} "
                "objects"},
        BadCase{
            "OkNullOfACompletedPass",
            runStart +
                R"({"type":"pass","pass":1,"t":"2026-12-15T09:30:00.000Z","depth":16,"expected":16,"ok":null})"
                "\n",
            "r.jsonl:2: a pass line lacks one of \"pass\", \"t\", \"depth\", \"expected\", "
            "\"ok\""},
        BadCase{
            "BoardWithoutName",
            R"({"type":"run_start","schema":1,"program":"p","version":"1","started":"2026-12-15T09:30:00.000Z",)"
            R"("boards":[{"index":0,"device_id":null,"adcs":1}]})"
            "\n",
            "r.jsonl:1: no \"name\""},
        BadCase{"UnknownEndReason",
                runStart +
                    R"({"type":"run_end","ended":"2026-12-15T09:30:00.000Z","reason":"tired"})"
                    "\n",
                "r.jsonl:2: unknown end reason \"tired\""},
        BadCase{"LineAfterRunEnd", runStart + runEnd + pass(1, 16, true),
                "r.jsonl:3: a line after run_end, before the next run_start"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The lines as a visitor gets them, "type@line".
class LineLog : public RecordVisitor {
  public:
    void runStart(const RunStartLine&, std::uint64_t n) override { add("run_start", n); }
    // Adds the pass number to the name, so a lost, doubled or swapped pass changes the log.
    void pass(const PassLine& p, std::uint64_t n) override {
        add("pass" + std::to_string(p.pass), n);
    }
    void runEnd(const RunEndLine&, std::uint64_t n) override { add("run_end", n); }
    void tornLine(std::uint64_t n) override { add("torn", n); }

    // Calls are joined in the order they arrive, such as "run_start@1 pass1@2 pass2@3 ", so one
    // comparison checks kinds, numbers and order together.
    std::string log;

  private:
    void add(const std::string& what, std::uint64_t n) {
        log += what + "@" + std::to_string(n) + " ";
    }
};

// An importer reads a growing record on from where it stopped: the two parts give the
// visitor what one reading of the whole gives.
TEST(RecordReadFromTest, GoesOnAtAnyLine) {
    const std::vector<std::string> lines = {runStart, pass(1, 16, true), pass(2, 15, false),
                                            runEnd,   runStart,          pass(1, 16, true)};
    std::string whole;
    for (const std::string& l : lines) {
        whole += l;
    }
    LineLog all;
    std::istringstream in(whole);
    readRecord(in, "r.jsonl", all);
    // k is the number of lines in the first part. It runs from 1 to 5, so neither part is empty.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        SCOPED_TRACE("after line " + std::to_string(k));
        std::string first;
        std::string rest;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            (i < k ? first : rest) += lines[i];
        }
        // One log takes both parts. If the second reading started its numbering again at 1, the
        // log would differ from that of the whole.
        LineLog parts;
        std::istringstream a(first);
        readRecord(a, "r.jsonl", parts);
        ReadFrom from;
        from.lines = k;
        if (k != 4) {  // line 4 is run_end: no run is open after it
            // The second reading does not see the run_start, so it has to be told which boards
            // that line named. Without this the passes that follow would be refused.
            from.openRunBoards = std::vector<std::int64_t>{0};
        }
        std::istringstream b(rest);
        readRecord(b, "r.jsonl", parts, from);
        EXPECT_EQ(parts.log, all.log);
    }
}

TEST(RecordReadFromTest, ChecksTheLinesAgainstTheOpenRun) {
    ReadFrom inRun;
    inRun.lines = 7;
    inRun.openRunBoards = std::vector<std::int64_t>{2};
    const std::string line = R"({"type":"pass","board":0,"pass":3,"t":"2026-12-15T09:30:00.000Z",)"
                             R"("depth":16,"expected":16,"ok":true,"words":[]})"
                             "\n";
    LineLog log;
    std::istringstream in(line);
    // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
    // exception. A reading without an error fails too.
    EXPECT_THROW(
        {
            try {
                readRecord(in, "r.jsonl", log, inRun);
            } catch (const RecordError& e) {
                EXPECT_STREQ(e.what(),
                             "r.jsonl:8: a pass of board 0, which run_start does not name");
                throw;
            }
        },
        RecordError);
    // openRunBoards is left unset, which means that no run is open. The pass is then refused,
    // whatever its board.
    ReadFrom betweenRuns;
    betweenRuns.lines = 7;
    std::istringstream again(line);
    EXPECT_THROW(readRecord(again, "r.jsonl", log, betweenRuns), RecordError);
    std::istringstream empty("");
    // Nothing new to read is fine when resuming, whereas an empty text read from the start is an
    // error, as the Empty case shows.
    EXPECT_NO_THROW(readRecord(empty, "r.jsonl", log, betweenRuns));
}

}  // namespace
}  // namespace fifo::record
