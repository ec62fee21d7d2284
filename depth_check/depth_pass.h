#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "depth_check/resumable_pass.h"

namespace fifo::depth_check {

// Words one pass reads from the FIFO at most: 32 in the depth phase, or up to the
// expected count (at most 16) with the beyond-depth phase.
inline constexpr std::size_t maxWordsRead = 32;

// What one pass found, for the front ends' bookkeeping and the run's record (the panes
// carry the report). Filled as the pass goes, so a pass ended by an exception leaves
// what it had found until then.
struct PassOutcome {
    std::uint64_t pass = 0;         // passCount of this pass
    std::uint32_t depth = 0;        // FIFO depth register as read
    std::uint32_t expected = 0;     // conversions started: 4, 8 or 16
    unsigned stuckConversions = 0;  // starts whose busy bit never cleared in time
    bool depthRead = false;         // the depth register was read
    // Every word read from the FIFO, in the order read, beyond-depth words included.
    std::array<std::uint32_t, maxWordsRead> words{};
    std::uint32_t wordCount = 0;

    std::span<const std::uint32_t> wordsRead() const { return {words.data(), wordCount}; }
    bool depthWrong() const { return depth != expected; }
    bool failed() const { return depthWrong() || stuckConversions > 0; }
};

// A pass's header, which opens its lines in the trace pane and, before its first report,
// in the results pane: a line break, which the panes show as an empty line, then
// passHeaderLine(pass).
std::string passHeader(std::uint64_t pass);
// The header's own line, "PASS: N"; every header line starts with passHeaderStart.
std::string passHeaderLine(std::uint64_t pass);
inline constexpr std::string_view passHeaderStart = "PASS: ";

// How long one conversion may keep its ADC busy before the pass gives up on it.
// A real conversion takes a few microseconds.
inline constexpr std::chrono::milliseconds busyTimeout{5};
// Polls of one conversion at most, whatever the counter does.
inline constexpr std::uint32_t busyPollLimit = 100'000;

// The window as a pass reaches it: the device list's selection, the settings, the form's
// fields and the panes. Each role may be served by another object, as the run core
// gives the pass the front end's window with panes that also keep the pass's lines; a
// whole window serves them all.
struct PassWindow {
    // Implicit: a window is what a pass is usually given.
    PassWindow(common::WindowOps& window)
        : devices(window), settings(window), form(window), panes(window) {}
    PassWindow(const common::DeviceList& devices, const common::SettingsSource& settings,
               common::FormState& form, common::Panes& panes)
        : devices(devices), settings(settings), form(form), panes(panes) {}

    const common::DeviceList& devices;
    const common::SettingsSource& settings;
    common::FormState& form;
    common::Panes& panes;
};

// Runs one complete FIFO depth test pass on the board selected in the window, with
// the window's settings, writing the readings, the results and the register trace
// through `window`. Nothing the library returns makes it fail; it throws only what
// the window operations or the allocator throw.
PassOutcome runPass(PassWindow window, board::BoardLibrary& library, board::PerfCounter& counter);
// The same, filling `outcome` (reset first) as the pass goes.
void runPass(PassWindow window, board::BoardLibrary& library, board::PerfCounter& counter,
             PassOutcome& outcome);

// The same pass, not yet begun, for a driver that resumes it at its waits (see
// ResumablePass); runPass is this pass driven alone, waiting out each deadline. The
// window, library, counter and outcome must outlive it; `outcome` is reset when the pass
// begins and filled as it goes.
ResumablePass resumablePass(PassWindow window, board::BoardLibrary& library,
                            board::PerfCounter& counter, PassOutcome& outcome, PassYield yield);
// Drives `pass` to its end alone on the thread, as runPass does: each of its waits is
// busy-waited out on `counter`. What ends the pass comes out of here.
void runAlone(ResumablePass& pass, board::PerfCounter& counter);

// The run start: reset the board, set its input mode, set its rate. The results are
// not inspected.
void startRun(board::BoardLibrary& library, int listIndex, bool differential);

}  // namespace fifo::depth_check
