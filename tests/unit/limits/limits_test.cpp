// Limits files as test engineers write them, the faults each one names with its line,
// and the verdict of a reading against a row.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "limits/limits.h"

namespace fifo::limits {
namespace {

// NaN compares false with everything, so neither "below low" nor "above high" catches it; the code
// under test has to reject it explicitly.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Sets only the entry and the limits; mode, nominal and line keep the defaults of Row. The entry
// is fixed at 3, so two rows made here collide unless a test changes one.
Row band(double low, double high, std::optional<double> mlow, std::optional<double> mhigh) {
    Row row;
    row.entry = 3;
    row.low = low;
    row.high = high;
    row.marginalLow = mlow;
    row.marginalHigh = mhigh;
    return row;
}

struct VerdictCase {
    const char* name;
    // Held by value, so the pointer that the test passes to classify stays valid for the whole
    // test.
    Row row;
    double volts;
    Verdict verdict;
};

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, ClassifiesTheReading) {
    EXPECT_EQ(classify(&GetParam().row, GetParam().volts), GetParam().verdict);
}

// The marginal pair lies inside the limits: 1.21 to 1.23 is in limits, the strips from 1.2 and up
// to 1.24 are marginal, and beyond them a reading is out.
const Row withBand = band(1.2, 1.24, 1.21, 1.23);
const Row noBand = band(1.2, 1.24, std::nullopt, std::nullopt);
// Without a marginal_high there is no upper strip, so 1.239 counts as in limits although it is
// close to the high limit.
const Row lowBandOnly = band(1.2, 1.24, 1.21, std::nullopt);

// All edges are inclusive: 1.21 is still in limits, 1.2 is marginal with a band and in limits
// without one, and 1.1999999 is out. Readings on an edge can be tested exactly because the row and
// the reading come from the same literal and so hold the same double.
INSTANTIATE_TEST_SUITE_P(
    Readings, VerdictTest,
    testing::Values(VerdictCase{"inside", withBand, 1.22, Verdict::inLimits},
                    VerdictCase{"onMarginalLow", withBand, 1.21, Verdict::inLimits},
                    VerdictCase{"onMarginalHigh", withBand, 1.23, Verdict::inLimits},
                    VerdictCase{"marginalBelow", withBand, 1.205, Verdict::marginal},
                    VerdictCase{"marginalAbove", withBand, 1.235, Verdict::marginal},
                    VerdictCase{"onLow", withBand, 1.2, Verdict::marginal},
                    VerdictCase{"onLowNoBand", noBand, 1.2, Verdict::inLimits},
                    VerdictCase{"onHighNoBand", noBand, 1.24, Verdict::inLimits},
                    VerdictCase{"outBelow", withBand, 1.1999999, Verdict::out},
                    VerdictCase{"outAbove", withBand, 1.2400001, Verdict::out},
                    VerdictCase{"nan", withBand, nan, Verdict::out},
                    VerdictCase{"infinite", noBand, std::numeric_limits<double>::infinity(),
                                Verdict::out},
                    VerdictCase{"oneSidedBandAbove", lowBandOnly, 1.239, Verdict::inLimits},
                    VerdictCase{"oneSidedBandBelow", lowBandOnly, 1.205, Verdict::marginal}),
    [](const auto& info) { return std::string(info.param.name); });

// A null row means that nothing is specified for the entry. That decides before the value is
// looked at, so even NaN is unchecked here and not out.
TEST(VerdictTest, AnEntryWithoutARowIsNotChecked) {
    EXPECT_EQ(classify(nullptr, 99.0), Verdict::unchecked);
    EXPECT_EQ(classify(nullptr, nan), Verdict::unchecked);
}

// The entry is right-aligned in two characters and each voltage in ten with seven decimals, so the
// place of a minus sign is blank for positive values and the columns line up.
TEST(LimitLineTest, HasTheEntryLinesNumberFormat) {
    EXPECT_EQ(limitLine(3, 1.25, band(1.2, 1.24, std::nullopt, std::nullopt)),
              "Limit, entry  3:  1.2500000 V outside  1.2000000 to  1.2400000 V");
    EXPECT_EQ(limitLine(15, -0.5, band(-0.25, 0.25, std::nullopt, std::nullopt)),
              "Limit, entry 15: -0.5000000 V outside -0.2500000 to  0.2500000 V");
}

// Parses from memory under a fixed name; that name is the prefix of the expected messages and the
// path in the result.
Loaded parse(const std::string& text) {
    return parseLimits(text, "lim.csv");
}

TEST(ParseLimitsTest, ReadsWhatASpreadsheetWrites) {
    // A byte order mark, CRLF, quoted cells, blanks around cells, columns in another
    // order, comments and blank lines.
    const std::string text =
        "\xEF\xBB\xBF# fixture 7\r\n"
        "mode,high,\"low\",entry,marginal_low,marginal_high,nominal\r\n"
        "\r\n"
        ",1.24, 1.2 ,0,1.21,1.23,1.22\r\n"
        "# entry 1 only single-ended\r\n"
        "single-ended,\"+2.5\",-1e-3,1,,,\r\n"
        "differential,0.5,0,1,,,\r\n";
    const Loaded loaded = parse(text);
    ASSERT_TRUE(loaded.limits) << loaded.error;
    const Limits& l = *loaded.limits;
    EXPECT_EQ(l.path, "lim.csv");
    // The digest covers the text as given, with its byte order mark, CRLF and comments, not the
    // parsed rows.
    EXPECT_EQ(l.sha256, sha256Hex(text));
    // Guards the indexing below, which would be undefined if fewer rows had been read.
    ASSERT_EQ(l.rows.size(), 3u);
    EXPECT_EQ(l.rows[0].entry, 0);
    // An empty mode cell makes the row apply to both modes, which is why the two lookups of entry
    // 0 below return the same row.
    EXPECT_EQ(l.rows[0].mode, Mode::both);
    EXPECT_EQ(l.rows[0].low, 1.2);
    EXPECT_EQ(l.rows[0].high, 1.24);
    EXPECT_EQ(l.rows[0].marginalLow, 1.21);
    EXPECT_EQ(l.rows[0].marginalHigh, 1.23);
    EXPECT_EQ(l.rows[0].nominal, 1.22);
    // Lines are counted as in the file, including those that give no row: comment 1, header 2,
    // blank 3, this row 4. A message can then be matched with what an editor shows.
    EXPECT_EQ(l.rows[0].line, 4u);
    EXPECT_EQ(l.rows[1].mode, Mode::singleEnded);
    EXPECT_EQ(l.rows[1].low, -0.001);
    EXPECT_EQ(l.rows[1].high, 2.5);
    EXPECT_FALSE(l.rows[1].marginalLow);
    EXPECT_EQ(l.rows[1].line, 6u);
    EXPECT_EQ(l.find(0, false), &l.rows[0]);
    EXPECT_EQ(l.find(0, true), &l.rows[0]);
    // The second argument is true for differential. Entry 1 has one row per mode, so the flag
    // alone picks between them. find returns a pointer into rows, not a copy.
    EXPECT_EQ(l.find(1, false), &l.rows[1]);
    EXPECT_EQ(l.find(1, true), &l.rows[2]);
    EXPECT_EQ(l.find(2, false), nullptr);
}

// A header alone is a valid file that limits nothing, unlike a file without a header, which is a
// fault.
TEST(ParseLimitsTest, AHeaderWithoutRowsChecksNothing) {
    const Loaded loaded = parse("entry,low,high\n");
    ASSERT_TRUE(loaded.limits) << loaded.error;
    EXPECT_TRUE(loaded.limits->rows.empty());
}

TEST(ParseLimitsTest, ACellWithALineBreakIsNamedAtTheLineItStartsOn) {
    const Loaded loaded = parse("entry,low,high,nominal\n1,0,1,\"2\n\"\n2,1,0,\n");
    ASSERT_FALSE(loaded.limits);
    EXPECT_EQ(loaded.error, "lim.csv:2: nominal \"2\xE2\x90\x8A\" is not a number");
}

struct FaultCase {
    const char* name;
    std::string text;
    // The complete message, compared exactly, so a change of wording in the parser has to be
    // repeated here.
    std::string error;
};

class ParseFaultTest : public testing::TestWithParam<FaultCase> {};

// A fault anywhere means no limits at all; rows read before it are not handed out.
TEST_P(ParseFaultTest, NamesTheFileTheLineAndTheFault) {
    const Loaded loaded = parse(GetParam().text);
    EXPECT_FALSE(loaded.limits);
    EXPECT_EQ(loaded.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParseFaultTest,
    testing::Values(
        FaultCase{"lowAboveHigh", "entry,low,high\n3,1.3,1.2\n",
                  "lim.csv:2: low 1.3 V is above high 1.2 V"},
        FaultCase{"marginalBelowLow", "entry,low,high,marginal_low\n3,1.2,1.3,1.1\n",
                  "lim.csv:2: marginal_low 1.1 V is outside the limits 1.2 V to 1.3 V"},
        FaultCase{"marginalAboveHigh", "entry,low,high,marginal_high\n3,1.2,1.3,1.4\n",
                  "lim.csv:2: marginal_high 1.4 V is outside the limits 1.2 V to 1.3 V"},
        FaultCase{"bandTurnedOver", "entry,low,high,marginal_low,marginal_high\n3,1,2,1.8,1.2\n",
                  "lim.csv:2: marginal_low 1.8 V is above marginal_high 1.2 V"},
        FaultCase{"entryTooBig", "entry,low,high\n16,0,1\n",
                  "lim.csv:2: entry \"16\" is not a whole number from 0 to 15"},
        FaultCase{"entryNegative", "entry,low,high\n-1,0,1\n",
                  "lim.csv:2: entry \"-1\" is not a whole number from 0 to 15"},
        FaultCase{"entryFraction", "entry,low,high\n1.5,0,1\n",
                  "lim.csv:2: entry \"1.5\" is not a whole number from 0 to 15"},
        FaultCase{"sameEntryTwice", "entry,low,high\n# c\n3,0,1\n3,0,2\n",
                  "lim.csv:4: entry 3 has a row already, on line 3 (entry 3)"},
        FaultCase{"sameEntryAndMode",
                  "entry,low,high,mode\n3,0,1,differential\n3,0,2,differential\n",
                  "lim.csv:3: entry 3 (differential) has a row already, on line 2 (entry 3 "
                  "(differential))"},
        FaultCase{"bothModesThenOne", "entry,low,high,mode\n3,0,1,\n3,0,2,single-ended\n",
                  "lim.csv:3: entry 3 (single-ended) has a row already, on line 2 (entry 3)"},
        FaultCase{"notANumber", "entry,low,high\n3,zero,1\n",
                  "lim.csv:2: low \"zero\" is not a number"},
        FaultCase{"decimalComma", "entry,low,high\n3,\"1,2\",2\n",
                  "lim.csv:2: low \"1,2\" is not a number"},
        FaultCase{"nan", "entry,low,high\n3,0,nan\n", "lim.csv:2: high \"nan\" is not a number"},
        FaultCase{"infinite", "entry,low,high\n3,-inf,1\n",
                  "lim.csv:2: low \"-inf\" is not a number"},
        FaultCase{"tooLarge", "entry,low,high\n3,0,1e999\n",
                  "lim.csv:2: high \"1e999\" is not a number"},
        FaultCase{"unknownColumn", "entry,low,high,Nominal\n",
                  "lim.csv:1: unknown column \"Nominal\" (the columns are entry, low, high, "
                  "marginal_low, marginal_high, nominal and mode)"},
        FaultCase{"columnTwice", "entry,low,high,low\n",
                  "lim.csv:1: the column \"low\" is named twice"},
        FaultCase{"noEntryColumn", "# c\nlow,high\n",
                  "lim.csv:2: the header has no \"entry\" column"},
        FaultCase{"noLowColumn", "entry,high\n", "lim.csv:1: the header has no \"low\" column"},
        FaultCase{"noHighColumn", "entry,low\n", "lim.csv:1: the header has no \"high\" column"},
        FaultCase{"emptyRequiredCell", "entry,low,high\n3,,1\n", "lim.csv:2: low is empty"},
        FaultCase{"missingCells", "entry,low,high\n3,0\n", "lim.csv:2: high is empty"},
        FaultCase{"extraCells", "entry,low,high\n3,0,1,5\n",
                  "lim.csv:2: the row has 4 cells, the header names 3 columns"},
        FaultCase{"unknownMode", "entry,low,high,mode\n3,0,1,Differential\n",
                  "lim.csv:2: mode \"Differential\" is not single-ended, differential or empty"},
        FaultCase{"openQuote", "entry,low,high\n3,\"0,1\n",
                  "lim.csv:2: a quoted cell has no closing quote"},
        FaultCase{"textAfterQuote", "entry,low,high\n3,\"0\"x,1\n",
                  "lim.csv:2: text after a quoted cell's closing quote"},
        FaultCase{"noHeader", "# only a comment\n\n",
                  "lim.csv: no header row (entry,low,high,...)"},
        FaultCase{"controlInAName", "entry,low,high,\x1b[2J\n",
                  "lim.csv:1: unknown column \"\\x1B[2J\" (the columns are entry, low, high, "
                  "marginal_low, marginal_high, nominal and mode)"}),
    [](const auto& info) { return std::string(info.param.name); });

// These rows come from no file, so the messages have neither a file name nor a line number. An
// empty string means that no fault was found.
TEST(RowsFaultTest, HoldsRowsFromElsewhereToTheFilesRules) {
    Row turned = band(2, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(rowsFault({turned}), "low 2 V is above high 1 V");
    Row twice = band(0, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(rowsFault({twice, twice}), "entry 3 has a row already (entry 3)");
    // Needs a check of its own, because 0 > NaN is false and the test for low above high lets it
    // pass.
    Row notFinite = band(0, nan, std::nullopt, std::nullopt);
    EXPECT_EQ(rowsFault({notFinite}), "entry 3 has a limit that is not a number");
    Row entry = band(0, 1, std::nullopt, std::nullopt);
    entry.entry = 16;
    EXPECT_EQ(rowsFault({entry}), "entry 16 is not a whole number from 0 to 15");
    EXPECT_EQ(rowsFault({band(0, 1, 0.5, 0.6)}), "");
}

// The other tests compare a stored digest with sha256Hex itself, so a wrong hash function would
// satisfy them; only these fixed values would expose it.
TEST(Sha256Test, MatchesTheStandardsVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(LoadLimitsTest, ReadsTheFileOrSaysWhyNot) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("limits_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "lim.csv").string();
    {
        // The inner block closes the stream, and so flushes it, before the file is loaded. Binary
        // mode keeps "\n" from being written as CRLF on Windows, which would change the digest
        // checked below.
        std::ofstream out(path, std::ios::binary);
        out << "entry,low,high\n2,0.1,0.2\n";
    }
    const Loaded loaded = loadLimits(path);
    ASSERT_TRUE(loaded.limits) << loaded.error;
    EXPECT_EQ(loaded.limits->path, path);
    EXPECT_EQ(loaded.limits->sha256, sha256Hex("entry,low,high\n2,0.1,0.2\n"));
    const Loaded missing = loadLimits((dir / "none.csv").string());
    EXPECT_FALSE(missing.limits);
    // rfind with position 0 tests for a prefix. The text after it is left out of the comparison
    // because the system's reason differs between platforms.
    EXPECT_EQ(missing.error.rfind((dir / "none.csv").string() + ": cannot be opened: ", 0), 0u)
        << missing.error;
    // A directory named as the file: a message, not an exception out of the read.
    const Loaded directory = loadLimits(dir.string());
    EXPECT_FALSE(directory.limits);
    EXPECT_EQ(directory.error, dir.string() + ": is a directory, not a limits file");
    // A file beyond any limits file is refused without being read to its end (a device
    // such as /dev/zero has none).
    const std::string big = (dir / "big.csv").string();
    {
        std::ofstream out(big, std::ios::binary);
        // The padding is one long comment, so the content itself would parse and only the size can
        // cause the refusal. With the header, the comment mark and the line end, the file is 18
        // bytes over the maximum.
        out << "entry,low,high\n# " << std::string(maxLimitsFileBytes, 'x') << "\n";
    }
    const Loaded tooBig = loadLimits(big);
    EXPECT_FALSE(tooBig.limits);
    EXPECT_EQ(tooBig.error, big + ": is larger than 16 MiB: not a limits file");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fifo::limits
