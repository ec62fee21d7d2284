/*
 * Turns the text of a board list into ranges, then the ranges into sorted board indexes. Parsing
 * needs no device count, so it can run before enumeration; selectBoards later holds the ranges
 * against the number of boards listed. Both report failure through an empty result plus a message
 * in `error`, which they leave untouched on success.
 */
#include "cli/board_list.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace fifo::cli {

namespace {

// A board index: decimal digits only, within int.
std::optional<int> parseIndex(std::string_view text) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars would take a leading minus, so the first character must be a digit; the empty
    // test must precede front().
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    // Rejects a value beyond int, and trailing characters: "2-5-7" splits at its first dash, and
    // "5-7" then fails here.
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The item of a list in a message: where it stands when the list has more.
std::string itemOf(std::string_view item, std::string_view text) {
    return item == text ? quoted(item) : quoted(item) + " in " + quoted(text);
}

}  // namespace

std::optional<BoardList> parseBoardList(std::string_view text, std::string& error) {
    BoardList list;
    if (text == "all") {
        list.all = true;
        return list;
    }
    const std::string usage = " (LIST is 'all' or board indexes and ranges such as 0,2-5)";
    if (text.empty()) {
        error = "no board given" + usage;
        return std::nullopt;
    }
    std::size_t start = 0;
    for (;;) {
        // Without a further comma, npos becomes the text's length, which marks the last item. A
        // trailing comma, as in "0,", leaves an empty item that parseIndex refuses.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::optional<int> first = parseIndex(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : parseIndex(item.substr(dash + 1));
        if (!first || !last) {
            error = itemOf(item, text) + " is not a board index or range" + usage;
            return std::nullopt;
        }
        if (*last < *first) {
            error = "range " + itemOf(item, text) + " runs backwards";
            return std::nullopt;
        }
        for (const BoardList::Range& earlier : list.ranges) {
            // Inclusive ranges overlap when each starts no later than the other ends: 4-7 after
            // 2-5 shares boards from max(4, 2) = 4.
            if (*first <= earlier.last && earlier.first <= *last) {
                error = "board " + std::to_string(std::max(*first, earlier.first)) +
                        " is named twice in " + quoted(text);
                return std::nullopt;
            }
        }
        list.ranges.push_back({*first, *last});
        if (comma == text.size()) {
            return list;
        }
        start = comma + 1;
    }
}

std::vector<int> selectBoards(const BoardList& list, int listed, std::string& error) {
    std::vector<int> boards;
    if (listed <= 0) {
        error = "the driver library reports no board";
        return boards;
    }
    const std::string reported =
        listed == 1 ? std::string("board 0") : "boards 0 to " + std::to_string(listed - 1);
    if (list.all) {
        for (int board = 0; board < listed; ++board) {
            boards.push_back(board);
        }
        return boards;
    }
    for (const BoardList::Range& range : list.ranges) {
        if (range.first < 0 || range.last >= listed) {
            // The lowest unlisted board of the range: with 4 listed, 2-9 gives 4 and 6-9 gives 6.
            const int missing = range.first < 0 ? range.first : std::max(range.first, listed);
            error = "board " + std::to_string(missing) +
                    " is not among the boards the driver library reports (" + reported + ")";
            // Drops boards already collected from earlier ranges, since callers take an empty
            // result as failure.
            return {};
        }
        for (int board = range.first; board <= range.last; ++board) {
            boards.push_back(board);
        }
    }
    // Ranges stand in the order written: "5,0-2" collects 5, 0, 1, 2. Duplicates are not removed
    // here; parseBoardList has refused them.
    std::sort(boards.begin(), boards.end());
    return boards;
}

}  // namespace fifo::cli
