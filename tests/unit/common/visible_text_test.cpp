/*
 * Checks how text holding control characters, direction overrides or broken UTF-8 becomes visible
 * escapes. Each table row pairs an input with its shown form, and one parameterised body compares
 * the returning call, the appending call and the predicate with that pair. It then feeds the shown
 * form back in, because a second pass must change nothing.
 */
#include "common/visible_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fifo {
namespace {

using namespace std::string_literals;

struct VisibleCase {
    const char* name;
    // A std::string rather than a C string, so that the Nul case keeps the zero byte in its
    // middle.
    std::string text;
    std::string shown;
};

// GoogleTest finds this by argument lookup and prints the name instead of dumping the struct's
// bytes.
void PrintTo(const VisibleCase& c, std::ostream* os) {
    *os << c.name;
}

class VisibleText : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleText, ShowsControlsAndOverridesAsEscapes) {
    const VisibleCase& c = GetParam();
    EXPECT_EQ(common::visibleText(c.text), c.shown) << c.name;
    // A non-empty start catches an append that overwrites what the string already held.
    std::string appended = "[0] ";
    common::appendVisible(appended, c.text);
    EXPECT_EQ(appended, "[0] " + c.shown) << c.name;
    EXPECT_EQ(common::isVisible(c.text), c.text == c.shown) << c.name;
    // This holds because backslashes are not escaped themselves: A\x07B written out as text stays
    // as it is.
    EXPECT_EQ(common::visibleText(c.shown), c.shown) << c.name << ": shown twice is shown once";
}

// Some literals are split because a hex escape swallows any hex digits after it, such as the B
// after \x8A. In the ill-formed row, the cut-off pair E2 80 gives one replacement character, while
// C0 AF gives two.
INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleText,
    ::testing::Values(
        VisibleCase{"PlainAscii", "Bench A (rack 3) ~!@#$%^&*", "Bench A (rack 3) ~!@#$%^&*"},
        VisibleCase{"Empty", "", ""},
        VisibleCase{"BackslashStands", R"(C:\x1B\u202E)", R"(C:\x1B\u202E)"},
        VisibleCase{"Escape", "A\x1B[2JB", R"(A\x1B[2JB)"},
        VisibleCase{"Bell", "A\aB", R"(A\x07B)"}, VisibleCase{"Nul", "A\0B"s, R"(A\x00B)"},
        VisibleCase{"Tab", "A\tB", R"(A\x09B)"}, VisibleCase{"Delete", "A\x7F", R"(A\x7F)"},
        VisibleCase{"CarriageReturnAndLineFeedAsSymbols", "A\r\nB",
                    "A\xE2\x90\x8D\xE2\x90\x8A"
                    "B"},
        VisibleCase{"C1Controls", "\xC2\x80-\xC2\x85-\xC2\x9B-\xC2\x9F", R"(\x80-\x85-\x9B-\x9F)"},
        VisibleCase{"RightToLeftOverride", "gnp\xE2\x80\xAE.exe", R"(gnp\u202E.exe)"},
        VisibleCase{"EmbeddingsAndIsolates",
                    "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7"
                    "\xE2\x81\xA8\xE2\x81\xA9",
                    R"(\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069)"},
        VisibleCase{"Marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", R"(\u200E\u200F\u061C)"},
        VisibleCase{"XmlNoncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", R"(\uFFFE\uFFFF)"},
        VisibleCase{"OtherUnicodeStands",
                    "\xC2\xB1"
                    "5V \xC3\xA9 \xE2\x90\x8D \xE2\x80\x8B \xEF\xBF\xBD \xF0\x9F\x94\x8C",
                    "\xC2\xB1"
                    "5V \xC3\xA9 \xE2\x90\x8D \xE2\x80\x8B \xEF\xBF\xBD \xF0\x9F\x94\x8C"},
        VisibleCase{"IllFormedBytes",
                    "A\xFF"
                    "B\xE2\x80"
                    "C\xC0\xAF",
                    "A\xEF\xBF\xBD"
                    "B\xEF\xBF\xBD"
                    "C\xEF\xBF\xBD\xEF\xBF\xBD"},
        VisibleCase{"CutOffAtTheEnd", "A\xE2\x80", "A\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo
