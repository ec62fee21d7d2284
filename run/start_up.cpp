/*
 * Runs the library steps of start-up and run start so that an exception from one becomes a line in
 * the results instead of reaching the caller. The reading functions pass guarded a lambda that
 * fills a local declared outside it, so a value stored before a throw is still returned.
 * startBoards uses guarded's result instead, to stop at the first failure.
 */
#include "run/start_up.h"

#include <string>
#include <string_view>

#include "common/current_error.h"
#include "depth_check/depth_pass.h"

namespace fifo::run {

namespace {

// Runs `step`; an exception from it becomes the line "Error, <stage>: <what>" in `panes`.
// False when it did.
template <typename Step>
bool guarded(common::Panes& panes, std::string_view stage, Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        try {
            // Building the text can throw as well as appending it, so both sit inside the inner
            // try.
            panes.appendResults("Error, " + std::string(stage) + ": " + common::currentError());
        } catch (...) {
            // The window cannot take even this line (out of memory): nothing more can be
            // said there.
        }
        return false;
    }
}

constexpr std::string_view startUpStage = "start-up ended early";
constexpr std::string_view runStartStage = "run not started";

}  // namespace

StartUp startUp(common::WindowOps& window, board::BoardLibrary& library) {
    StartUp read;
    guarded(window, startUpStage, [&] {
        // Stored before board 0 is identified: if that throws, the caller still gets the highest
        // board. If this call throws, board 0 is not tried.
        read.highestBoard = discovery::EnumerateBoards(window, library);
        read.board0 = discovery::identifyAndReport(window, library, 0);
    });
    return read;
}

std::optional<std::int32_t> listBoards(common::DeviceList& devices, common::Panes& panes,
                                       board::BoardLibrary& library) {
    std::optional<std::int32_t> highest;
    guarded(panes, startUpStage,
            [&] { highest = discovery::EnumerateBoards(devices, panes, library); });
    return highest;
}

std::optional<discovery::BoardIdentification> identifyInWindow(common::WindowOps& window,
                                                               board::BoardLibrary& library,
                                                               std::int64_t board) {
    std::optional<discovery::BoardIdentification> id;
    guarded(window, startUpStage,
            [&] { id = discovery::identifyAndReport(window, library, board); });
    return id;
}

bool startBoards(std::span<common::WindowOps* const> windows, board::BoardLibrary& library,
                 bool differential, const std::function<void()>& begin) {
    for (common::WindowOps* window : windows) {
        // If the second of three boards fails, the first has already been started, the third is
        // not tried and `begin` does not run.
        if (!guarded(*window, runStartStage, [&] {
                depth_check::startRun(library, window->selectedDevice(), differential);
            })) {
            return false;
        }
    }
    // Reached only when every board has started; a failure of `begin` is shown in the last window.
    // Without a `begin`, or with no windows, nothing more is called and the result is true.
    return !begin || windows.empty() || guarded(*windows.back(), runStartStage, begin);
}

}  // namespace fifo::run
