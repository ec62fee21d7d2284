// One CSV row per pass, quoted as RFC 4180 asks.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "fakes/record_fixture.h"
#include "report/csv_writer.h"

namespace fifo::report {
namespace {

using namespace test::fixture;

// Feeds record text through the reader into CsvWriter and compares the complete output. The first
// test covers two runs with good, failed and unfinished passes; the table after it covers texts
// that begin like a formula. In both, the run ID and serials come from the run_start line and are
// repeated in the rows of its passes, so the second run, which has no ID, must show an empty field
// and not the earlier one. Nulls and missing values become empty fields too.
TEST(CsvWriterTest, OneRowPerPass) {
    const std::string text =
        runStart({board(0, "A", "SN \"7\", rev B"), board(1, "B")},
                 Json{{"run_id", "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f"},
                      {"boards", {board(0, "A", "SN \"7\", rev B"), board(1, "B")}}}) +
        pass(0, 1, 100, Json{{"wall_us", 1180}}) +
        shortPass(1, 1, 101, Json{{"stuck", 1}, {"wall_us", 6020}}) +
        pass(0, 2, 200, Json{{"depth", nullptr}, {"ok", false}, {"error", "x"}}) +
        pass(1, 2, 201, Json{{"ok", nullptr}, {"completed", false}}) + runEnd(300, 3, 2) +
        runStart({board(0, "A", "line\nbreak")}) + pass(0, 1, 400);
    std::istringstream in(text);
    std::ostringstream out;
    {
        // The output is compared after flush() has returned true and the writer is gone, so
        // nothing it may still hold can be missed.
        CsvWriter csv(out);
        record::readRecord(in, "r.jsonl", csv);
        EXPECT_TRUE(csv.flush());
    }
    EXPECT_EQ(out.str(),
              "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds\r\n"
              "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f,0,\"SN \"\"7\"\", rev B\",1,"
              "2026-12-15T09:00:00.100Z,true,16,16,0,1180,\r\n"
              "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f,1,,1,2026-12-15T09:00:00.101Z,false,15,16,"
              "1,6020,depth_low+still_busy\r\n"
              "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f,0,\"SN \"\"7\"\", rev B\",2,"
              "2026-12-15T09:00:00.200Z,false,,16,0,,ended_early\r\n"
              "0b8f5c1e-2d7a-4c3e-9f10-5a6b7c8d9e0f,1,,2,2026-12-15T09:00:00.201Z,,16,16,0,,\r\n"
              ",0,\"line\nbreak\",1,2026-12-15T09:00:00.400Z,true,16,16,0,,\r\n");
}

struct FormulaCase {
    const char* name;
    std::string serial;
    // Includes the CSV quoting, which comes after the added mark: =HYPERLINK("x") first becomes
    // '=HYPERLINK("x"), and is then enclosed in double quotes with the inner ones doubled.
    std::string field;  // as the row holds it
};

void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvFormulaTest : public ::testing::TestWithParam<FormulaCase> {};

// A text that a spreadsheet would run as a formula starts with a quote mark, in the
// serial's field and the run ID's alike; the numbers beside it, a negative board index
// among them, stand as written.
TEST_P(CsvFormulaTest, TextThatWouldBeAFormulaGetsALeadingQuoteMark) {
    // The same text serves as serial and run ID, so c.field is expected twice, with the bare board
    // number -1 between.
    const FormulaCase& c = GetParam();
    const std::string text =
        runStart({board(-1, "A", c.serial)},
                 Json{{"run_id", c.serial}, {"boards", {board(-1, "A", c.serial)}}}) +
        pass(-1, 1, 100);
    std::istringstream in(text);
    std::ostringstream out;
    {
        CsvWriter csv(out);
        record::readRecord(in, "r.jsonl", csv);
        EXPECT_TRUE(csv.flush());
    }
    EXPECT_EQ(out.str(), "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds\r\n" +
                             c.field + ",-1," + c.field +
                             ",1,2026-12-15T09:00:00.100Z,true,16,16,0,,\r\n")
        << c.name;
}

// The first character decides: plus, at sign, equals, minus, tab and carriage return get the mark.
// A sign further in, or after a blank or an existing mark, changes nothing. The carriage return
// also forces double quotes; the tab does not.
INSTANTIATE_TEST_SUITE_P(
    Serials, CsvFormulaTest,
    ::testing::Values(FormulaCase{"Plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
                      FormulaCase{"At", "@SUM(1)", "'@SUM(1)"},
                      FormulaCase{"EqualsQuoted", "=HYPERLINK(\"x\")",
                                  "\"'=HYPERLINK(\"\"x\"\")\""},
                      FormulaCase{"Minus", "-5", "'-5"}, FormulaCase{"Tab", "\tSN", "'\tSN"},
                      FormulaCase{"CarriageReturnQuoted", "\rSN", "\"'\rSN\""},
                      FormulaCase{"SignInsideStands", "SN-5=+@", "SN-5=+@"},
                      FormulaCase{"BlankFirstStands", " =1", " =1"},
                      FormulaCase{"QuoteMarkFirstStands", "'=1", "'=1"}),
    [](const ::testing::TestParamInfo<FormulaCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::report
