#pragma once

#include <chrono>
#include <cstdint>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"

namespace fifo {

// What one pass found, for the front ends' bookkeeping (the panes carry the report).
struct PassOutcome {
    std::uint64_t pass = 0;         // passCount of this pass
    std::uint32_t depth = 0;        // FIFO depth register as read
    std::uint32_t expected = 0;     // conversions started: 4, 8 or 16
    unsigned stuckConversions = 0;  // starts whose busy bit never cleared in time

    bool depthWrong() const { return depth != expected; }
    bool failed() const { return depthWrong() || stuckConversions > 0; }
};

// How long one conversion may keep its ADC busy before the pass gives up on it.
// A real conversion takes a few microseconds.
inline constexpr std::chrono::milliseconds busyTimeout{5};
// Polls of one conversion at most, whatever the counter does.
inline constexpr std::uint32_t busyPollLimit = 100'000;

// Runs one complete FIFO depth test pass on the board selected in the window, with
// the window's settings, writing the readings, the results and the register trace
// through `window`. Nothing the library returns makes it fail; it throws only what
// the window operations or the allocator throw.
PassOutcome runPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter);

// The run start: reset the board, set its input mode, set its rate. The results are
// not inspected.
void startRun(BoardLibrary& library, int listIndex, bool differential);

}  // namespace fifo
