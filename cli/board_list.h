#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fifo::cli {

// The boards of a rack run, as --boards names them: "all", or board indexes and
// inclusive ranges separated by commas ("0,2-5"). Every board at most once, in any
// order; the run takes them in index order.
struct BoardList {
    struct Range {
        int first = 0;
        int last = 0;
    };
    bool all = false;
    std::vector<Range> ranges;
};

// The list `text` names, or none with `error` saying what is wrong with it.
std::optional<BoardList> parseBoardList(std::string_view text, std::string& error);

// The indexes of the boards `list` names, in increasing order, among the `listed`
// boards of the device list (0 to listed - 1). Empty, with `error` naming the first
// board the library does not report (or saying it reports none), otherwise.
std::vector<int> selectBoards(const BoardList& list, int listed, std::string& error);

}  // namespace fifo::cli
