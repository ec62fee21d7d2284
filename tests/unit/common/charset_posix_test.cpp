#include "common/charset_posix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace fifo {
namespace {

const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct ConversionCase {
    const char* name;
    const char* codeset;
    std::string bytes;
    std::string utf8;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvertToUtf8Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertToUtf8Test, Converts) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(common::convertToUtf8(c.bytes, c.codeset), c.utf8) << c.name << " from " << c.codeset;
}

INSTANTIATE_TEST_SUITE_P(
    Codesets, ConvertToUtf8Test,
    ::testing::Values(
        ConversionCase{"EmptyText", "ISO-8859-1", "", ""},
        ConversionCase{"AsciiUnchanged", "ANSI_X3.4-1968", "Board 7 [rev b]", "Board 7 [rev b]"},
        // The C locale's character set knows no byte above 0x7F.
        ConversionCase{"CLocaleHighBytes", "ANSI_X3.4-1968",
                       "A\x80"
                       "B\xFF",
                       "A" + fffd + "B" + fffd},
        ConversionCase{"Latin1", "ISO-8859-1", "Kan\xE4l \xB5s", "Kan\xC3\xA4l \xC2\xB5s"},
        ConversionCase{"Cp1252Euro", "CP1252", "5\x80", "5\xE2\x82\xAC"},
        // 0x81 is not assigned in code page 1252: replaced, and the rest still converts.
        ConversionCase{"Cp1252Unassigned", "CP1252",
                       "a\x81"
                       "b\x80",
                       "a" + fffd + "b\xE2\x82\xAC"},
        // A double-byte code page: a lead byte cut off at the end is one replacement.
        ConversionCase{"ShiftJisCutOff", "SHIFT_JIS", "ok\x82", "ok" + fffd},
        ConversionCase{"ShiftJisWhole", "SHIFT_JIS", "\x82\xA0", "\xE3\x81\x82"},  // HIRAGANA A
        // An unknown character set keeps ASCII and replaces the rest.
        ConversionCase{"UnknownCodeset", "NO-SUCH-CODESET-42", "ab\xE4", "ab" + fffd},
        // UTF-8 locales are validated; each maximal invalid subsequence is one U+FFFD.
        ConversionCase{"Utf8Valid", "UTF-8", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                       "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        ConversionCase{"Utf8SpelledLower", "utf8", "x\xFFy", "x" + fffd + "y"},
        ConversionCase{"Utf8Overlong", "UTF-8", "\xC0\xAF", fffd + fffd},
        ConversionCase{"Utf8Surrogate", "UTF-8", "\xED\xA0\x80", fffd + fffd + fffd},
        ConversionCase{"Utf8AboveMax", "UTF-8", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        ConversionCase{"Utf8TruncatedAtEnd", "UTF-8", "a\xE2\x82", "a" + fffd},
        ConversionCase{"Utf8TruncatedBeforeAscii", "UTF-8", "\xF0\x9F\x98z", fffd + "z"},
        ConversionCase{"Utf8LoneContinuation", "UTF-8", "\x80\x80", fffd + fffd},
        ConversionCase{"NulBytesKept", "ISO-8859-1", std::string("A\0B", 3),
                       std::string("A\0B", 3)}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        return std::string(info.param.name);
    });

struct NameCase {
    const char* name;
    const char* codeset;
    bool utf8;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class IsUtf8NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsUtf8NameTest, Recognises) {
    const NameCase& c = GetParam();
    EXPECT_EQ(common::isUtf8Name(c.codeset), c.utf8) << c.codeset;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, IsUtf8NameTest,
    ::testing::Values(NameCase{"Glibc", "UTF-8", true}, NameCase{"LowerNoDash", "utf8", true},
                      NameCase{"Underscore", "UTF_8", true}, NameCase{"MixedCase", "Utf-8", true},
                      NameCase{"Empty", "", false}, NameCase{"Utf16", "UTF-16", false},
                      NameCase{"Latin1", "ISO-8859-1", false},
                      NameCase{"Ascii", "ANSI_X3.4-1968", false},
                      NameCase{"Prefix", "UTF-8Y", false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// The converted start of a text, up to the first byte that does not convert.
TEST(ConvertPrefixToUtf8, StopsAtTheFirstByteThatDoesNotConvert) {
    EXPECT_EQ(common::convertPrefixToUtf8("\xB7x", "ISO-8859-1"),
              std::optional<std::string>("\xC2\xB7x"));
    EXPECT_EQ(common::convertPrefixToUtf8("5\x81\x80", "CP1252"), std::optional<std::string>("5"));
    EXPECT_EQ(common::convertPrefixToUtf8("\x81", "CP1252"), std::optional<std::string>(""));
    EXPECT_EQ(common::convertPrefixToUtf8("ok\x82", "SHIFT_JIS"), std::optional<std::string>("ok"));
    EXPECT_EQ(common::convertPrefixToUtf8("ab", "NO-SUCH-CODESET-42"), std::nullopt);
}

// The character set comes from the user's locale as the environment sets it.
TEST(UserCodeset, FollowsEnvironment) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(common::userCodeset(), "ANSI_X3.4-1968");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(common::userCodeset(), "UTF-8");
    // A locale that is not installed: the C locale's character set.
    setenv("LC_ALL", "xx_NOWHERE.ISO-8859-1", 1);
    EXPECT_EQ(common::userCodeset(), "ANSI_X3.4-1968");
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace fifo
