// The boards of a rack run as --boards names them, in-process: the list parsed or the
// message that says what is wrong with it, and the boards chosen from those the driver
// library reports.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/board_list.h"

namespace fifo::cli {
namespace {

// The boards a list names among `listed`, or the message of the first thing wrong.
struct ListCase {
    // Becomes the suffix of the test's name, so it has to be unique in the list below and hold
    // only letters, digits and underscores.
    const char* name;
    const char* text;
    // Count of boards the library reports, so the indexes it allows run from 0 to listed - 1: with
    // 4, board 3 is the last and board 7 is refused.
    int listed;
    std::vector<int> boards;  // empty: `error` is the whole message
    const char* error;
};

// GoogleTest finds this through the argument's namespace and prints the case by its name instead
// of as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardListTest : public ::testing::TestWithParam<ListCase> {};

// Runs two steps in order with one shared error text: parsing judges the list alone, then
// selection judges it against the count of boards. A failure in either step has to end with no
// boards and its message in error.
TEST_P(BoardListTest, BoardsOrTheMessage) {
    const ListCase& c = GetParam();
    std::string error;
    const std::optional<BoardList> list = parseBoardList(c.text, error);
    std::vector<int> boards;
    // When parsing fails, selection is skipped: boards stays empty and error keeps the parser's
    // message for the checks below.
    if (list) {
        // Checked before selectBoards, which gets the same string for its own message.
        EXPECT_EQ(error, "") << c.name;
        boards = selectBoards(*list, c.listed, error);
    }
    // Vectors compare element by element, so the order counts too: 5,0-1,3 has to come out as 0,
    // 1, 3, 5.
    EXPECT_EQ(boards, c.boards) << c.name;
    // The message is compared whole, so a change of its wording has to be made in the cases too.
    EXPECT_EQ(error, c.boards.empty() ? c.error : "") << c.name;
}

// Where several boards are wrong, the message names the first: 4-9 with 6 boards reported finds 4
// and 5 but stops at 6, and 4-6,2-5 shares 4 and 5 but reports 4. 2147483648 is one more than the
// largest 32-bit int, so it is refused as text that is no index.
INSTANTIATE_TEST_SUITE_P(
    Lists, BoardListTest,
    ::testing::Values(
        ListCase{"All", "all", 3, {0, 1, 2}, ""}, ListCase{"OneBoard", "1", 3, {1}, ""},
        ListCase{"Range", "0-2", 3, {0, 1, 2}, ""}, ListCase{"RangeOfOne", "2-2", 3, {2}, ""},
        ListCase{"InIndexOrder", "5,0-1,3", 6, {0, 1, 3, 5}, ""},
        ListCase{"LastReportedBoard", "1023", 1024, {1023}, ""},
        ListCase{"NoBoardReported", "all", 0, {}, "the driver library reports no board"},
        ListCase{"NotReported",
                 "2,7",
                 4,
                 {},
                 "board 7 is not among the boards the driver library reports (boards 0 to 3)"},
        ListCase{"RangeBeyondTheList",
                 "4-9",
                 6,
                 {},
                 "board 6 is not among the boards the driver library reports (boards 0 to 5)"},
        ListCase{"OnlyBoardZeroReported",
                 "0-1",
                 1,
                 {},
                 "board 1 is not among the boards the driver library reports (board 0)"},
        ListCase{"Empty",
                 "",
                 3,
                 {},
                 "no board given (LIST is 'all' or board indexes and ranges such as 0,2-5)"},
        ListCase{"OpenRange",
                 "1-",
                 3,
                 {},
                 "'1-' is not a board index or range (LIST is 'all' or board indexes and ranges "
                 "such as 0,2-5)"},
        ListCase{"Backwards", "3-1", 5, {}, "range '3-1' runs backwards"},
        ListCase{"BackwardsInAList", "0,3-1", 5, {}, "range '3-1' in '0,3-1' runs backwards"},
        ListCase{"EmptyItem",
                 "0,,1",
                 3,
                 {},
                 "'' in '0,,1' is not a board index or range (LIST is 'all' or board indexes "
                 "and ranges such as 0,2-5)"},
        ListCase{"TrailingComma",
                 "0,",
                 3,
                 {},
                 "'' in '0,' is not a board index or range (LIST is 'all' or board indexes and "
                 "ranges such as 0,2-5)"},
        ListCase{"Negative",
                 "-1",
                 3,
                 {},
                 "'-1' is not a board index or range (LIST is 'all' or board indexes and "
                 "ranges such as 0,2-5)"},
        ListCase{"Signed",
                 "+1",
                 3,
                 {},
                 "'+1' is not a board index or range (LIST is 'all' or board indexes and "
                 "ranges such as 0,2-5)"},
        ListCase{"Blank",
                 "0, 1",
                 3,
                 {},
                 "' 1' in '0, 1' is not a board index or range (LIST is 'all' or board "
                 "indexes and ranges such as 0,2-5)"},
        ListCase{"BeyondInt",
                 "2147483648",
                 3,
                 {},
                 "'2147483648' is not a board index or range (LIST is 'all' or board indexes "
                 "and ranges such as 0,2-5)"},
        ListCase{"AllInAList",
                 "all,1",
                 3,
                 {},
                 "'all' in 'all,1' is not a board index or range (LIST is 'all' or board "
                 "indexes and ranges such as 0,2-5)"},
        ListCase{"NamedTwice", "0-3,2", 5, {}, "board 2 is named twice in '0-3,2'"},
        ListCase{"RangesOverlap", "4-6,2-5", 8, {}, "board 4 is named twice in '4-6,2-5'"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::cli
