#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "depth_check/depth_pass.h"
#include "limits/limits.h"

namespace fifo::run {

// A pass's readings against the limits in force.
struct ReadingsVerdict {
    std::uint32_t outOfLimits = 0;  // readings out of limits: the pass fails
    std::uint32_t marginal = 0;     // readings inside the limits, outside the marginal band
};

// Checks the readings within the depth of `outcome`: the first min(depth, words read)
// words, entry i being word i in volts (board::SampleToVolts); words read beyond the
// depth, and every word of a pass that never read the depth, are not readings.
// `differential` picks the rows of the input mode the pass ran in. Each reading out of
// limits adds its results-pane line (limits::limitLine) to `lines`, in entry order.
// Made after the pass's last register access; it makes no library call.
ReadingsVerdict checkReadings(const limits::Limits& limits, const depth_check::PassOutcome& outcome,
                              bool differential, std::vector<std::string>& lines);

}  // namespace fifo::run
