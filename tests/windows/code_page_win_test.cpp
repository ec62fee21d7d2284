// Board names arrive in the system's 8-bit code page (CP_ACP) and are shown as Unicode.
// The same bytes mean different letters under different code pages, so each row names
// the code page it holds for. Under Wine the code page follows LC_ALL, and ctest runs
// the rows of each code page in its own registration (see tests/CMakeLists.txt); on a
// Windows PC the rows of its own code page are the ones to run.
#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "discovery/discovery.h"

namespace fifo {
namespace {

struct CodePageCase {
    const char* name;  // starts with cpNNNN, the code page the row holds for
    UINT codePage;
    const char* bytes;
    const char* utf8;
};

void PrintTo(const CodePageCase& c, std::ostream* out) {
    *out << c.name;
}

class NameFromSystemCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(NameFromSystemCodePage, ConvertsToUtf8) {
    const CodePageCase& c = GetParam();
    ASSERT_EQ(::GetACP(), c.codePage)
        << c.name << ": the system code page is " << ::GetACP() << "; run this row where it is "
        << c.codePage << " (under Wine: LC_ALL selects it, as tests/CMakeLists.txt does)";
    EXPECT_EQ(discovery::nameFromCodePage(c.bytes), c.utf8) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameFromSystemCodePage,
    ::testing::Values(
        CodePageCase{"cp1252_ascii", 1252, "BRAXEL PCI-2A #7", "BRAXEL PCI-2A #7"},
        CodePageCase{"cp1252_latinLetters", 1252,
                     "Pr\xFC"
                     "fkarte \xE9t\xE9",
                     "Pr\xC3\xBC"
                     "fkarte \xC3\xA9t\xC3\xA9"},
        CodePageCase{"cp1252_euroAndMicro", 1252, "\x80 \xB5s", "\xE2\x82\xAC \xC2\xB5s"},
        CodePageCase{"cp1252_highestByte", 1252, "\xFF", "\xC3\xBF"},
        CodePageCase{"cp1251_cyrillic", 1251, "\xC0\xC4\xD6 \xEF\xEB\xE0\xF2\xE0",
                     "\xD0\x90\xD0\x94\xD0\xA6 \xD0\xBF\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0"},
        CodePageCase{"cp1251_sameByteOtherLetter", 1251, "\xE9", "\xD0\xB9"},
        CodePageCase{"cp1251_djeAtByte80", 1251, "\x80", "\xD0\x82"},
        CodePageCase{"cp932_doubleByteKatakana", 932, "\x83\x65\x83\x58\x83\x67 1",
                     "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 1"},
        CodePageCase{"cp932_halfWidthKatakana", 932, "\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo
