#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "limits/limits.h"

namespace fifo::cli {

// The limits files that --limits names, read: one file for every board ("lim.csv"), or
// a file by board index for a rack run ("0=a.csv,3=b.csv"; boards not named are not
// checked). A text that starts with an index and "=" is the indexed form; its items are
// split at ",", so a path with a "," in it is given as one file for every board.
struct LimitsOption {
    std::optional<limits::Limits> all;
    std::map<int, limits::Limits> byIndex;
};

// Reads every file `text` names, or gives none with `error` saying what is wrong: the
// first file that cannot be used (its path, line and fault, as limits::loadLimits says
// it), an item that is no INDEX=FILE, a board index given twice.
std::optional<LimitsOption> loadLimitsOption(std::string_view text, std::string& error);

}  // namespace fifo::cli
