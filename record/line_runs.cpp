/*
 * Turns runs of identical lines into a JSON array, one element per run in the order given; no
 * lines give an empty array rather than null.
 */
#include "record/line_runs.h"

#include "record/record_format.h"

namespace fifo::record {

nlohmann::ordered_json linesJson(const std::vector<LineRun>& lines) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const LineRun& run : lines) {
        if (run.repeat == 1) {
            out.push_back(run.text);
        } else {
            out.push_back(
                nlohmann::ordered_json{{field::line, run.text}, {field::repeat, run.repeat}});
        }
    }
    return out;
}

}  // namespace fifo::record
