#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "board/BRAXEL.h"
#include "common/window_ops.h"
#include "discovery/discovery.h"

namespace fifo::run {

// Start-up and the run start, guarded as Run::pass guards a pass: an exception that ends
// them becomes one line in the results pane, "Error, start-up ended early: <what>" or
// "Error, run not started: <what>", after what they wrote until then, which stands. When
// even that line cannot be written (out of memory), the result still says it ended early.

// What start-up read, each part once it was read.
struct StartUp {
    std::optional<std::int32_t> highestBoard;              // the highest index the library reported
    std::optional<discovery::BoardIdentification> board0;  // board 0 identified
};

// The window's start-up (FormCreate's steps): the device list filled by enumeration, then
// board 0 identified and reported.
StartUp startUp(common::WindowOps& window, board::BoardLibrary& library);
// Enumeration alone, for a rack run that identifies each of its boards afterwards; the
// highest board index the library reported, none when enumeration ended early.
std::optional<std::int32_t> listBoards(common::DeviceList& devices, common::Panes& panes,
                                       board::BoardLibrary& library);
// Board `board` identified and reported in `window`, as start-up does it for board 0.
std::optional<discovery::BoardIdentification> identifyInWindow(common::WindowOps& window,
                                                               board::BoardLibrary& library,
                                                               std::int64_t board);

// The run start: the board selected in each window reset and configured (startRun), in the
// windows' order, then `begin`, what the front end does to begin its run. Whatever ends it
// early ends it there, with its line in the results pane of the window whose board was
// being started (the last window's for `begin`): no further board is started. True when
// the run started.
bool startBoards(std::span<common::WindowOps* const> windows, board::BoardLibrary& library,
                 bool differential, const std::function<void()>& begin = {});

}  // namespace fifo::run
