/*
 * Checks the text that the hexadecimal, decimal and fixed-point formatters produce, and how a
 * separator's first character is picked. Most checks are table driven: a case struct holds input
 * and expected text, a parameterised fixture runs one test body over the table, and for the padded
 * formats that body tries both the function that returns a string and the one that appends.
 * Fixed-point output is also compared with referenceFixed, a slow digit-string calculation, over
 * seeded random values and every 16-bit count of each finite range. The separator is passed in
 * with each fixed-point call, so these tests do not depend on the process-wide setting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/data_word.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"

namespace {

using fifo::common::appendDec;
using fifo::common::appendFixed;
using fifo::common::appendHex;
using fifo::common::formatDec;
using fifo::common::formatFixed;
using fifo::common::formatHex;
using fifo::common::formatUnsigned;
using fifo::common::writeHexDigits;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Besides being an input, this is the direction given to std::nextafter to reach the next larger
// double.
constexpr double kInf = std::numeric_limits<double>::infinity();

// U+066B ARABIC DECIMAL SEPARATOR (2 bytes), U+2396 DECIMAL SEPARATOR KEY SYMBOL
// (3 bytes), U+1D7CE MATHEMATICAL BOLD DIGIT ZERO (4 bytes).
const std::string kArabicSeparator = "\xD9\xAB";
const std::string kKeySymbol = "\xE2\x8E\x96";
const std::string kFourByteChar = "\xF0\x9D\x9F\x8E";

// The shortest text that reads back as `value`, for failure messages.
std::string shortest(double value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room and its error code is not looked at.
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    // std::to_chars writes no terminating null, so the length has to come from the returned end
    // pointer.
    return std::string(text.data(), result.ptr);
}

// ---------------------------------------------------------------------------------
// %x

struct HexCase {
    // Becomes part of the test's name, so it must be unique within its table and consist of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::uint32_t value;
    // Works like a printf precision: shorter numbers get leading zeros, longer ones are not cut.
    // Zero or a negative value still shows one digit, so value 0 with -3 gives "0".
    int minDigits;
    // The least number of characters, filled with blanks on the left. 0 means no padding, and a
    // longer text is shown whole.
    int width;
    const char* expected;
};

// Parameters print as their case name in failure messages.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

class HexFormat : public testing::TestWithParam<HexCase> {};

// The text already in the string must survive and must not count towards the width. Value 1 with
// width 8 still gets its seven blanks after "prefix ".
TEST_P(HexFormat, MatchesPrintfConventions) {
    const HexCase& c = GetParam();
    EXPECT_EQ(fifo::common::formatHex(c.value, c.minDigits, c.width), c.expected);
    std::string appended = "prefix ";
    fifo::common::appendHex(appended, c.value, c.minDigits, c.width);
    EXPECT_EQ(appended, std::string("prefix ") + c.expected);
}

// The last two cases go past 64 characters: width 70 puts 68 blanks before the two digits, and
// precision 66 puts 64 zeros before them. A formatter that lays fields out in a small fixed buffer
// needs another route for these.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexFormat,
    testing::Values(
        // "%x"
        HexCase{"ZeroPlain", 0, 1, 0, "0"}, HexCase{"ZeroPrecisionZero", 0, 0, 0, "0"},
        HexCase{"ZeroNegativePrecision", 0, -3, 0, "0"},
        HexCase{"UpperCaseDigits", 0xABCDEF, 1, 0, "ABCDEF"},
        HexCase{"TopBitSetHasNoSign", 0x80000000U, 1, 0, "80000000"},
        HexCase{"AllBitsSet", 0xFFFFFFFFU, 1, 0, "FFFFFFFF"},
        // "%.2x" and "%.8x" of the trace lines
        HexCase{"PrecisionTwoOffset", 0x28, 2, 0, "28"},
        HexCase{"PrecisionTwoSmallOffset", 0x0, 2, 0, "00"},
        HexCase{"PrecisionTwoPadsOneDigit", 0x8, 2, 0, "08"},
        HexCase{"PrecisionEightResetValue", 0x40, 8, 0, "00000040"},
        HexCase{"PrecisionEightZero", 0, 8, 0, "00000000"},
        HexCase{"PrecisionEightFull", 0xDEADBEEFU, 8, 0, "DEADBEEF"},
        HexCase{"PrecisionShorterThanValueShowsAll", 0x12345, 4, 0, "12345"},
        HexCase{"DeviceIdFourDigits", 0x1A2, 4, 0, "01A2"},
        // "%08x": a width with a leading zero still pads with blanks
        HexCase{"WidthEightWordOne", 1, 1, 8, "       1"},
        HexCase{"WidthEightWordFFFF", 0xFFFF, 1, 8, "    FFFF"},
        HexCase{"WidthEightZero", 0, 1, 8, "       0"},
        HexCase{"WidthEightFullWord", 0x0003FFFFU, 1, 8, "   3FFFF"},
        HexCase{"WidthShorterThanValueShowsAll", 0xDEADBEEFU, 1, 4, "DEADBEEF"},
        HexCase{"PrecisionThenWidth", 0x5, 3, 6, "   005"},
        // fields too wide to be laid out apart first
        HexCase{"WidthBeyondSixtyFour", 0xAB, 1, 70,
                "                                                                    AB"},
        HexCase{"PrecisionBeyondSixtyFour", 0xAB, 66, 0,
                "0000000000000000000000000000000000000000000000000000000000000000AB"}),
    [](const testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

// The trace lines' fixed-length "%.2x" of an offset and "%.8x" of a word.
TEST(HexDigits, ExactlyTheDigitsAskedFor) {
    struct Case {
        const char* name;
        std::uint32_t value;
        int digits;
        const char* expected;
    };
    for (const Case& c :
         {Case{"offset", 0x3C, 2, "3C"}, Case{"small offset", 0x0, 2, "00"},
          Case{"word", 0x40, 8, "00000040"}, Case{"full word", 0xDEADBEEFU, 8, "DEADBEEF"}}) {
        // Exactly as long as the largest digit count in the list. There is no room for a
        // terminating null, so a writer that added one would overrun the array in the eight-digit
        // cases.
        char text[8];
        // The return value points just past the last digit. Taking the length from it checks the
        // count as well as the characters: for two digits the end must be text + 2.
        const char* const end = fifo::common::writeHexDigits(text, c.value, c.digits);
        EXPECT_EQ(std::string_view(text, static_cast<std::size_t>(end - text)), c.expected)
            << c.name;
    }
}

// ---------------------------------------------------------------------------------
// %d

struct DecCase {
    const char* name;
    std::int64_t value;
    // Counts digits only, not the minus sign: -5 with 3 gives "-005", which is four characters.
    int minDigits;
    // Counts the minus sign and any leading zeros too: -5 with 3 digits and width 6 gives two
    // blanks and then "-005".
    int width;
    const char* expected;
};

// GoogleTest finds this overload through the namespace of the argument type. Without it a failing
// case would be shown as a dump of the struct's bytes.
void PrintTo(const DecCase& c, std::ostream* os) {
    *os << c.name;
}

class DecFormat : public testing::TestWithParam<DecCase> {};

TEST_P(DecFormat, MatchesPrintfConventions) {
    const DecCase& c = GetParam();
    EXPECT_EQ(fifo::common::formatDec(c.value, c.minDigits, c.width), c.expected);
    std::string appended = "entry ";
    fifo::common::appendDec(appended, c.value, c.minDigits, c.width);
    EXPECT_EQ(appended, std::string("entry ") + c.expected);
}

// The magnitude of this value is one more than kMax64, so negating it within std::int64_t would
// overflow. A formatter has to take the magnitude as an unsigned number to get these cases right.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// The minimum has 19 digits and a sign. Width 22 therefore adds two blanks, while precision 20
// adds one zero between the sign and the digits. In the 65-wide case, 62 blanks come before the
// three characters of -42.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecFormat,
    testing::Values(DecCase{"Zero", 0, 1, 0, "0"}, DecCase{"Positive", 1234, 1, 0, "1234"},
                    DecCase{"MinusOne", -1, 1, 0, "-1"},
                    DecCase{"Int64Min", kMin64, 1, 0, "-9223372036854775808"},
                    DecCase{"Int64Max", kMax64, 1, 0, "9223372036854775807"},
                    DecCase{"Int64MinPadded", kMin64, 1, 22, "  -9223372036854775808"},
                    DecCase{"Int64MinPrecision", kMin64, 20, 0, "-09223372036854775808"},
                    // "%2d" of the entry lines
                    DecCase{"WidthTwoIndexZero", 0, 1, 2, " 0"},
                    DecCase{"WidthTwoIndexNine", 9, 1, 2, " 9"},
                    DecCase{"WidthTwoIndexThirtyOne", 31, 1, 2, "31"},
                    DecCase{"WidthTwoLongerShowsAll", 123, 1, 2, "123"},
                    DecCase{"WidthTwoNegativeFits", -5, 1, 2, "-5"},
                    DecCase{"WidthThreeNegative", -5, 1, 3, " -5"},
                    // precision counts digits after the minus sign
                    DecCase{"PrecisionAfterMinus", -5, 3, 0, "-005"},
                    DecCase{"PrecisionAndWidthNegative", -5, 3, 6, "  -005"},
                    DecCase{"PrecisionShorterShowsAll", 123456, 3, 0, "123456"},
                    DecCase{"NegativeWiderThanSixtyFour", -42, 1, 65,
                            "                                                              -42"}),
    [](const testing::TestParamInfo<DecCase>& info) { return std::string(info.param.name); });

// The larger inputs have the top bit of a 32-bit or 64-bit word set. Passing them through a signed
// type of that size would print a negative number; the 64-bit maximum, for one, would come out as
// -1.
TEST(UnsignedFormat, PlainDecimalWithoutGrouping) {
    EXPECT_EQ(fifo::common::formatUnsigned(0), "0");
    EXPECT_EQ(fifo::common::formatUnsigned(1), "1");
    EXPECT_EQ(fifo::common::formatUnsigned(1000000), "1000000");
    EXPECT_EQ(fifo::common::formatUnsigned(0xFFFFFFFFU), "4294967295");
    EXPECT_EQ(fifo::common::formatUnsigned(0x80000001U), "2147483649");
    EXPECT_EQ(fifo::common::formatUnsigned(std::numeric_limits<std::uint64_t>::max()),
              "18446744073709551615");
}

// ---------------------------------------------------------------------------------
// %W.Pf

struct FixedCase {
    const char* name;
    double value;
    int width;
    // Digits after the separator. With 0 the separator is left out as well, so 2.5 in a width of 3
    // gives two blanks and "3".
    int decimals;
    // Held as a string because one separator may take several bytes in UTF-8. However many it has,
    // it counts as one character of the width.
    std::string separator;
    std::string expected;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << c.name;
}

// Instantiated several times below, once for each group of cases. The prefix of each instantiation
// keeps the test names apart, so a new group needs a prefix of its own.
class FixedFormat : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedFormat, MatchesTwoStageRounding) {
    const FixedCase& c = GetParam();
    // The shortest text of the input is added to the message because the case name alone does not
    // show which double was formatted.
    EXPECT_EQ(fifo::common::formatFixed(c.value, c.width, c.decimals, c.separator), c.expected)
        << "value " << shortest(c.value);
    std::string appended = "entry  0: ";
    fifo::common::appendFixed(appended, c.value, c.width, c.decimals, c.separator);
    EXPECT_EQ(appended, "entry  0: " + c.expected) << "value " << shortest(c.value);
}

// Voltages as SampleToVolts yields them: count x volts per count.
constexpr double kVoltsPerCountCode0 = 0.00075;
// Written out as literals instead of being read from voltsPerCount, so the expected texts below do
// not move if that table changes.
constexpr double kVoltsPerCountCode1 = 0.0003125;
constexpr double kVoltsPerCountCode2 = 0.00015625;
constexpr double kVoltsPerCountCode5 = 0.00001953125;

// A width of ten fits a sign or blank, one integer digit, the separator and seven decimals. It is
// a minimum, not a limit: -32768 x 0.00075 is -24.576, which needs eleven places and gets them.
// For the halfway cases, 32725 x 0.00015625 is 5.11328125, whose eighth decimal is a lone 5, so
// the seventh goes from 2 to 3.
INSTANTIATE_TEST_SUITE_P(
    Voltages, FixedFormat,
    testing::Values(
        FixedCase{"CountOneCode0", 1 * kVoltsPerCountCode0, 10, 7, ".", " 0.0007500"},
        FixedCase{"CountMinusOneCode0", -1 * kVoltsPerCountCode0, 10, 7, ".", "-0.0007500"},
        FixedCase{"CountMinus32768Code0IsElevenPlaces", -32768 * kVoltsPerCountCode0, 10, 7, ".",
                  "-24.5760000"},
        FixedCase{"Count32767Code0", 32767 * kVoltsPerCountCode0, 10, 7, ".", "24.5752500"},
        FixedCase{"NominalLimitCode0", 16000 * kVoltsPerCountCode0, 10, 7, ".", "12.0000000"},
        FixedCase{"CountOneCode1", 1 * kVoltsPerCountCode1, 10, 7, ".", " 0.0003125"},
        FixedCase{"CountMinusOneCode1", -1 * kVoltsPerCountCode1, 10, 7, ".", "-0.0003125"},
        FixedCase{"NominalLimitCode1", -16000 * kVoltsPerCountCode1, 10, 7, ".", "-5.0000000"},
        // exactly halfway between two 7-decimal values: away from zero
        FixedCase{"HalfwayNegativeAwayFromZero", -32725 * kVoltsPerCountCode2, 10, 7, ".",
                  "-5.1132813"},
        FixedCase{"HalfwayPositiveAwayFromZero", 32725 * kVoltsPerCountCode2, 10, 7, ".",
                  " 5.1132813"},
        FixedCase{"MostNegativeCode5", -32768 * kVoltsPerCountCode5, 10, 7, ".", "-0.6400000"},
        FixedCase{"ZeroWord", 0.0, 10, 7, ".", " 0.0000000"},
        FixedCase{"NanCode6", kNan, 10, 7, ".", "       NAN"}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// The sign is decided after rounding. -0.00000004 is 0.4 of the last decimal, becomes zero and
// loses its minus; -0.00000006 is 0.6 of it, becomes 0.0000001 and keeps it. NaN never shows a
// sign, while infinity does. In the carry cases a run of nines turns over and may add an integer
// digit, which can push the text past its width.
INSTANTIATE_TEST_SUITE_P(
    SignsNanInfinityAndCarries, FixedFormat,
    testing::Values(
        FixedCase{"NegativeZeroHasNoSign", -0.0, 10, 7, ".", " 0.0000000"},
        FixedCase{"NegativeRoundingToZeroHasNoSign", -0.00000004, 10, 7, ".", " 0.0000000"},
        FixedCase{"NegativeJustBelowHalfUlpHasNoSign", -0.0000000499, 10, 7, ".", " 0.0000000"},
        FixedCase{"NegativeRoundingUpKeepsSign", -0.00000006, 10, 7, ".", "-0.0000001"},
        FixedCase{"SmallestSubnormalNegative", -std::numeric_limits<double>::denorm_min(), 10, 7,
                  ".", " 0.0000000"},
        FixedCase{"NegativeNanHasNoSign", -kNan, 10, 7, ".", "       NAN"},
        FixedCase{"NanWiderThanField", kNan, 2, 7, ".", "NAN"},
        FixedCase{"PositiveInfinity", kInf, 10, 7, ".", "       INF"},
        FixedCase{"NegativeInfinity", -kInf, 10, 7, ".", "      -INF"},
        FixedCase{"NoWidth", 3.25, 0, 7, ".", "3.2500000"},
        FixedCase{"CarryIntoNewIntegerDigit", 99.99999995, 10, 7, ".", "100.0000000"},
        FixedCase{"CarryFromBelowOne", 0.99999996, 10, 7, ".", " 1.0000000"},
        FixedCase{"CarryNegative", -9.999999951, 10, 7, ".", "-10.0000000"},
        FixedCase{"LargeValueShownWhole", 1e20, 10, 7, ".", "100000000000000000000.0000000"},
        FixedCase{"ZeroDecimalsHasNoSeparator", 2.5, 3, 0, ",", "  3"},
        FixedCase{"ZeroDecimalsRoundsDown", 0.4999, 0, 0, ".", "0"},
        FixedCase{"TwoDecimals", -1.234, 6, 2, ".", " -1.23"},
        // the shortest representation "1.005" would round up; the double is below it
        FixedCase{"TwoDecimalsNotFooledByShortestText", 1.005, 0, 2, ".", "1.00"}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// The first stage rounds the exact binary value to 18 significant digits, halves to
// even; the second rounds those digits halves away from zero. Each case is one where
// a single rounding of the exact value gives a different result.
INSTANTIATE_TEST_SUITE_P(
    TwoStageRounding, FixedFormat,
    testing::Values(
        // exactly 0.00001114999999999999997189...: below the half, but its 18 digits
        // are 0.0000111500000000000000, a half, which goes away from zero
        FixedCase{"BelowHalfLandsOnHalfAt18Digits", 0.00001115, 10, 7, ".", " 0.0000112"},
        // exactly -0.00002494999999999999998269...
        FixedCase{"BelowHalfLandsOnHalfNegative", -0.00002495, 10, 7, ".", "-0.0000250"},
        // exactly 0.00010034999999999999974707...
        FixedCase{"BelowHalfLandsOnHalfLarger", 0.00010035, 10, 7, ".", " 0.0001004"},
        // exactly 1.23456784999999991114...: 18 digits keep it below the half
        FixedCase{"BelowHalfStaysBelow", 1.23456785, 10, 7, ".", " 1.2345678"},
        // exactly 1000000000000000.125: 19 digits, the 18-digit tie goes to even (2)
        FixedCase{"TieAt18DigitsToEvenDown", 1000000000000000.125, 0, 7, ".",
                  "1000000000000000.1200000"},
        // exactly 1000000000000000.375: the tie goes to even (8)
        FixedCase{"TieAt18DigitsToEvenUp", 1000000000000000.375, 0, 7, ".",
                  "1000000000000000.3800000"},
        // exactly 123456789012.0078125: printf's 7 decimals would keep ...0078125
        FixedCase{"TieAt18DigitsWithSevenDecimals", 123456789012.0078125, 0, 7, ".",
                  "123456789012.0078120"},
        FixedCase{"TieAt18DigitsWithSevenDecimalsUp", -123456789012.0234375, 0, 7, ".",
                  "-123456789012.0234380"},
        // In [2^-12, 2^-11) the 18 digits end at the 64th binary place, where the half
        // bit of the first stage is the top bit of the low word.
        // 0x1.0bc0fe62710e6p-12 is exactly 0.000255349999999999999721056...: its 18
        // digits, 0.000255350000000000000, round up to the half
        FixedCase{"BelowHalfLandsOnHalfAt64thBinaryPlace", 0x1.0bc0fe62710e6p-12, 10, 7, ".",
                  " 0.0002554"},
        // 0x1.000bc71129a6ap-12 is exactly 0.000244184499999999999643451...
        FixedCase{"BelowHalfLandsOnHalfAt64thBinaryPlaceNineDecimals", -0x1.000bc71129a6ap-12, 0, 9,
                  ".", "-0.000244185"},
        // 0x1.1c1c9638bc093p-12 is exactly 0.000270949999999999999438643...: its 18
        // digits, 0.000270949999999999999, stay below the half
        FixedCase{"BelowHalfStaysBelowAt64thBinaryPlace", 0x1.1c1c9638bc093p-12, 10, 7, ".",
                  " 0.0002709"},
        // Below 10^-5, where the 18 digits reach past 10^-22.
        // 0x1.ebc614d557be6p-24 is exactly 0.000000114499999999999999583219...
        FixedCase{"BelowHalfLandsOnHalfBelowOneMillionth", 0x1.ebc614d557be6p-24, 0, 9, ".",
                  "0.000000115"},
        // 0x1.4p-17 is exactly 0.0000095367431640625
        FixedCase{"JustBelowOneHundredThousandth", 0x1.4p-17, 10, 7, ".", " 0.0000095"},
        FixedCase{"JustBelowOneHundredThousandthNineDecimals", 0x1.4p-17, 0, 9, ".", "0.000009537"},
        // 0x1.4b66da6c0b2a4p-20 is exactly 0.00000123456780000000008930...
        FixedCase{"OneMillionthAndAQuarter", 0x1.4b66da6c0b2a4p-20, 0, 9, ".", "0.000001235"},
        // 0x1.4f8b587210ccap-17 is exactly 0.00000999999995000000000138...: the carry runs
        // into a new leading digit
        FixedCase{"CarryToOneHundredThousandth", 0x1.4f8b587210ccap-17, 0, 9, ".", "0.000010000"}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// In the four-byte case the expected text has 13 bytes but ten characters: a blank, the 1, the
// separator and seven decimals. Padding by byte length would drop the leading blank. That
// separator is itself a digit character, which shows that the formatter inserts whatever it is
// given.
INSTANTIATE_TEST_SUITE_P(
    Separators, FixedFormat,
    testing::Values(
        FixedCase{"Comma", 0.00075, 10, 7, ",", " 0,0007500"},
        FixedCase{"CommaNegative", -24.576, 10, 7, ",", "-24,5760000"},
        // widths count characters, not bytes: each of these is ten characters
        FixedCase{"ArabicTwoBytes", 0.00075, 10, 7, kArabicSeparator,
                  " 0" + kArabicSeparator + "0007500"},
        FixedCase{"ArabicTwoBytesNegative", -5.11328125, 10, 7, kArabicSeparator,
                  "-5" + kArabicSeparator + "1132813"},
        FixedCase{"ThreeBytes", 1.5, 10, 7, kKeySymbol, " 1" + kKeySymbol + "5000000"},
        FixedCase{"FourBytes", 1.5, 10, 7, kFourByteChar, " 1" + kFourByteChar + "5000000"},
        FixedCase{"SeparatorNotUsedForNan", kNan, 10, 7, kArabicSeparator, "       NAN"}),
    [](const testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// Here the integer part has 309 digits. The 19th significant digit is an 8, so the first 18 go
// from ...570 up to ...571, and the remaining 291 integer places are filled with zeros instead of
// the exact digits.
TEST(FixedFormatLimits, LargestDoubleKeeps18SignificantDigits) {
    const std::string text =
        fifo::common::formatFixed(std::numeric_limits<double>::max(), 10, 7, ".");
    // 1.79769313486231570815e308 -> 18 digits 179769313486231571, then zeros
    const std::string expected =
        "179769313486231571" + std::string(309 - 18, '0') + "." + std::string(7, '0');
    EXPECT_EQ(text, expected);
}

// An independent reference: the exact decimal expansion of the double (to_chars in
// fixed notation with more decimals than any double has), rounded in two stages by
// digit-string arithmetic.
std::string referenceFixed(double value, int decimals) {
    // With 1080 decimals and the point, this leaves room for 119 integer digits. Callers must pass
    // finite values below 10^119; the random tests stay below about 10^23.
    std::vector<char> buffer(1200);
    // The smallest subnormal double needs 1074 decimals, so 1080 lose nothing and no rounding
    // happens here. The sign is taken off now and put back at the end, so that both stages work on
    // the magnitude.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      std::fabs(value), std::chars_format::fixed, 1080);
    const std::string exact(buffer.data(), result.ptr);
    // The index of the point equals the number of integer digits. A point is always there for a
    // finite value, since decimals were asked for.
    const std::size_t point = exact.find('.');
    // A leading guard zero takes any carry out of the top digit.
    std::string digits = "0" + exact.substr(0, point) + exact.substr(point + 1);
    // One more than the real count because of the guard zero. For 9.5 the digits start "095", and
    // the first two of them are the integer part.
    std::size_t intDigits = point + 1;

    // Adds one unit at position last and carries to the left: each 9 becomes 0 until another digit
    // can take the increment. "0999" rounded up at index 3 becomes "1000", with the guard zero
    // absorbing the carry.
    auto roundUpAt = [&digits](std::size_t last) {
        // Testing before decrementing lets the unsigned index reach 0 without wrapping round.
        for (std::size_t i = last + 1; i-- > 0;) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                return;
            }
        }
    };
    // Leading zeros are not significant, so the 18 digits are counted from here. A value of zero
    // has no such digit and skips the first stage.
    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos) {
        // Index of the 19th significant digit, the first one the first stage drops.
        const std::size_t cut = first + 18;
        if (cut < digits.size()) {
            // Tells a true tie from a value just above the half. Only a 5 followed by nothing but
            // zeros is a tie.
            const bool restNonZero = digits.find_first_not_of('0', cut + 1) != std::string::npos;
            const char next = digits[cut];
            // Breaks ties towards an even last digit. 1000000000000000.125 is cut after .12, and
            // the 2 is even, so it stays; with .375 the cut is after .37, and the odd 7 goes up to
            // 8.
            const bool odd = (digits[cut - 1] - '0') % 2 == 1;
            // The dropped digits become zeros instead of being removed, so the place values stay
            // put and the second stage sees only the 18-digit result. The dropped digits have to
            // be examined before this.
            std::fill(digits.begin() + static_cast<std::ptrdiff_t>(cut), digits.end(), '0');
            if (next > '5' || (next == '5' && (restNonZero || odd))) {
                roundUpAt(cut - 1);
            }
        }
    }
    // Index of the first decimal to drop. decimals must be below 1080 for that digit to exist.
    const std::size_t cut2 = intDigits + static_cast<std::size_t>(decimals);
    // Halves go away from zero, so this one digit decides and what follows it does not matter. For
    // 0.00001115 the first stage left the eighth decimal as an exact 5, so the result is
    // 0.0000112.
    const bool up = digits[cut2] >= '5';
    digits.resize(cut2);
    if (up) {
        roundUpAt(cut2 - 1);
    }
    // Removes the guard zero unless a carry has filled it. At least one integer digit stays, so
    // values below one keep their leading 0.
    while (intDigits > 1 && digits[0] == '0') {
        digits.erase(0, 1);
        --intDigits;
    }
    // Looks at the rounded digits, not at the input, so a negative value that rounds to zero gets
    // no minus sign, just as the formatter's own cases expect.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string text = std::signbit(value) && !zero ? "-" : "";
    text += digits.substr(0, intDigits);
    // The point is written even for zero decimals, where formatFixed writes none, so a comparison
    // between the two needs at least one decimal.
    text += '.';
    text += digits.substr(intDigits);
    return text;
}

TEST(FixedFormatReference, AgreesOnNearHalvesAndRandomValues) {
    // A fixed seed makes the engine give the same sequence in each run, so a failure can be
    // reproduced.
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    // Doubles nearest to halves at the 8th decimal, and their neighbours: where the
    // two stages matter.
    std::uniform_int_distribution<std::int64_t> steps(0, 400'000'000);
    for (int i = 0; i < 20000; ++i) {
        // Appending the 5 as text places it at the eighth decimal: step 111 gives "1115e-8", which
        // is 0.00001115. The largest step gives 40.00000005.
        const std::string half = std::to_string(steps(random)) + "5e-8";
        double nearest = 0;
        std::from_chars(half.data(), half.data() + half.size(), nearest);
        // Applied only after the neighbours are found, so "towards zero" and "towards infinity"
        // refer to the magnitude for both signs.
        const double sign = (i % 2 == 0) ? 1.0 : -1.0;
        values.push_back(sign * nearest);
        values.push_back(sign * std::nextafter(nearest, 0.0));
        values.push_back(sign * std::nextafter(nearest, kInf));
    }
    // Values of every size from far below the last decimal to far above 18 digits.
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // Values reach from about 10^-12, which round to zero at seven decimals, to nearly 10^23,
    // where the 18-digit stage already replaces integer digits with zeros.
    std::uniform_int_distribution<int> exponent(-12, 22);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    }
    int failures = 0;
    for (const double value : values) {
        const std::string expected = referenceFixed(value, 7);
        // Width 0 turns padding off, because the reference text has none.
        const std::string actual = fifo::common::formatFixed(value, 0, 7, ".");
        // The counter moves only on a mismatch, and only the first ten are described. The check
        // after the loop still reports the full number, so a broad failure does not flood the log.
        if (actual != expected && ++failures <= 10) {
            ADD_FAILURE() << "value " << shortest(value) << ": got " << actual << ", expected "
                          << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Magnitudes the integer path leaves to the digit path (below 10^-5, where 18 digits
// need powers of ten beyond 10^22) and those at the edge of its range, with 7 and 9
// decimals: doubles nearest to halves at the 10th decimal, and random ones.
TEST(FixedFormatReference, AgreesOnSmallMagnitudes) {
    std::mt19937_64 random(20270104);
    std::vector<double> values;
    std::uniform_int_distribution<std::int64_t> steps(0, 200'000);
    for (int i = 0; i < 5000; ++i) {
        // Step 11 gives "115e-10", or 0.0000000115, a half at nine decimals. The largest step
        // gives 0.0002000005.
        const std::string half = std::to_string(steps(random)) + "5e-10";
        double nearest = 0;
        std::from_chars(half.data(), half.data() + half.size(), nearest);
        values.push_back(nearest);
        values.push_back(std::nextafter(nearest, 0.0));
        values.push_back(std::nextafter(nearest, kInf));
    }
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // With a mantissa from 1 up to 10, the exponent alone sets the decimal magnitude, so these
    // values run from 10^-12 to just under 10^-3.
    std::uniform_int_distribution<int> exponent(-12, -4);
    for (int i = 0; i < 5000; ++i) {
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    }
    // Shared by both decimal counts, so at most ten mismatches are described for the two passes
    // together.
    int failures = 0;
    for (const int decimals : {7, 9}) {
        for (const double value : values) {
            const std::string expected = referenceFixed(value, decimals);
            const std::string actual = fifo::common::formatFixed(value, 0, decimals, ".");
            if (actual != expected && ++failures <= 10) {
                ADD_FAILURE() << "value " << shortest(value) << " with " << decimals
                              << " decimals: got " << actual << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every reading a finite range gives, as the entry lines show it: each 16-bit count
// times its range's factor, the product rounded as SampleToVolts rounds it where long
// double has a 64-bit significand.
TEST(FixedFormatReference, AgreesOnEveryReadingOfEveryRange) {
    int failures = 0;
    for (std::size_t code = 0; code < fifo::common::voltsPerCount.size(); ++code) {
        const long double factor = fifo::common::voltsPerCount[code];
        // A code whose factor is NaN has no finite readings to compare, and the reference cannot
        // handle NaN because its text has no point.
        if (std::isnan(factor)) {
            continue;
        }
        // The counter is an int although counts are 16 bits wide: a 16-bit counter could never
        // exceed 32767, and the loop would not end.
        for (int count = -32768; count <= 32767; ++count) {
            // The product is formed in long double and then narrowed once to double. Multiplying
            // in double could give a neighbouring value, which matters when a reading lies next to
            // a half.
            const auto value = static_cast<double>(static_cast<long double>(count) * factor);
            const std::string expected = referenceFixed(value, 7);
            const std::string actual = fifo::common::formatFixed(value, 0, 7, ".");
            if (actual != expected && ++failures <= 10) {
                ADD_FAILURE() << "code " << code << " count " << count << ": got " << actual
                              << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------------
// Decimal separator

struct FirstCharacterCase {
    const char* name;
    // Raw bytes that may hold several characters, be cut short or not be UTF-8 at all.
    std::string text;
    std::string expected;
};

void PrintTo(const FirstCharacterCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstCharacter : public testing::TestWithParam<FirstCharacterCase> {};

// The result is either the complete bytes of the first character or a plain point, never part of a
// sequence.
TEST_P(FirstCharacter, TakesOneWellFormedCodePoint) {
    const FirstCharacterCase& c = GetParam();
    EXPECT_EQ(fifo::common::firstCharacter(c.text), c.expected);
}

// Malformed input gives "." as a whole instead of being searched for something usable: a stray
// continuation byte followed by a comma does not yield the comma. Being long enough is not
// sufficient either. Overlong forms, surrogates and values above U+10FFFF have the right number of
// bytes and are still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstCharacter,
    testing::Values(FirstCharacterCase{"Empty", "", "."}, FirstCharacterCase{"Point", ".", "."},
                    FirstCharacterCase{"Comma", ",", ","},
                    FirstCharacterCase{"FirstOfSeveral", ",.", ","},
                    FirstCharacterCase{"TwoByte", kArabicSeparator, kArabicSeparator},
                    FirstCharacterCase{"TwoByteFollowed", kArabicSeparator + ".", kArabicSeparator},
                    FirstCharacterCase{"ThreeByte", kKeySymbol + kKeySymbol, kKeySymbol},
                    FirstCharacterCase{"FourByte", kFourByteChar + ",", kFourByteChar},
                    FirstCharacterCase{"LoneContinuationByte", "\x80,", "."},
                    FirstCharacterCase{"TruncatedTwoByte", "\xD9", "."},
                    FirstCharacterCase{"TruncatedThreeByte", "\xE2\x8E", "."},
                    FirstCharacterCase{"BadContinuation", "\xE2\x28\x96", "."},
                    FirstCharacterCase{"OverlongTwoByte", "\xC0\xAE", "."},
                    FirstCharacterCase{"OverlongThreeByte", "\xE0\x80\xAE", "."},
                    FirstCharacterCase{"OverlongFourByte", "\xF0\x80\x80\xAE", "."},
                    FirstCharacterCase{"Surrogate", "\xED\xA0\x80", "."},
                    FirstCharacterCase{"AboveUnicode", "\xF4\x90\x80\x80", "."},
                    FirstCharacterCase{"InvalidLeadByte", "\xFF", "."},
                    FirstCharacterCase{"Latin1MiddleDot", "\xB7", "."}),
    [](const testing::TestParamInfo<FirstCharacterCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
