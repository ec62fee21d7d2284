#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The lines of a failed pass's panes (its "results" and "trace") as the record holds
// them: the run core writes them, fifo-depth-report reads them and copies them into the
// results database in the same form.
namespace fifo::record {

// `repeat` identical consecutive lines of a pane: one element of "results" or "trace",
// a plain text when it stands for one line.
struct LineRun {
    std::string text;
    std::uint64_t repeat = 1;

    bool operator==(const LineRun&) const = default;
};

// The lines as the record writes them: a single line as its text, repeats as
// {"line": text, "repeat": N}.
nlohmann::ordered_json linesJson(const std::vector<LineRun>& lines);

}  // namespace fifo::record
