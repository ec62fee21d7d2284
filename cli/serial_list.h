#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fifo::cli {

// The boards' serial numbers as --serial gives them: one serial number for a run of one
// board ("SN"), or serial numbers by board index ("0=SN1,3=SN2"). A text with an "=" is
// the indexed form: each item is split at its first "=", so a serial number with an "="
// or a "," in it is given in that form and holds no ",".
struct SerialList {
    std::optional<std::string> single;
    std::map<int, std::string> byIndex;
};

// The serial numbers `text` gives (UTF-8), or none with `error` saying what is wrong:
// an item that is no INDEX=SN, a board index given twice, a serial number that
// run::detailTextProblem refuses.
std::optional<SerialList> parseSerialList(std::string_view text, std::string& error);

// Each serial number by the index of its board, for a run of `boards`; none with `error`
// when an index is not one of them, or one serial number is given for several boards.
std::optional<std::map<int, std::string>> serialsForRun(const SerialList& list,
                                                        const std::vector<int>& boards,
                                                        std::string& error);

}  // namespace fifo::cli
