#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "record/utc_time.h"

// What the window's status bar says about a run, computed without the toolkit: the
// window only puts these texts on the screen.
namespace fifo::window {

enum class RunState {
    idle,              // no run yet
    running,           // between Go and Stop
    stopped,           // ended by Stop, or by the window's own run start failing
    stoppedAtFailure,  // ended by Stop at First Failure
};

// The figures behind the status bar; the window shows them again only when they change.
struct RunFigures {
    RunState state = RunState::idle;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::uint64_t lastFailurePass = 0;  // 0: no failure in this run
    record::SystemTime lastFailureTime;
    std::chrono::seconds elapsed{0};

    bool operator==(const RunFigures&) const = default;
};

std::string stateText(RunState state);
// "Passes: 1234".
std::string passesText(std::uint64_t passes);
// "Failed: 3 (0.24%)", the share as record::failedShare writes it; no share before
// the first pass.
std::string failedText(std::uint64_t failed, std::uint64_t passes);
// "Last failure: pass 1200 at <localTime>", or "Last failure: none".
std::string lastFailureText(std::uint64_t pass, const std::string& localTime);
// "Elapsed: 1:02:03", hours not wrapped at a day.
std::string elapsedText(std::chrono::seconds elapsed);
// The board that a run tests, or the next Go would, with the serial number the operator
// gave it: "Board 0, serial SN-1", "Board 1" without one, "No board" for index -1.
std::string boardText(int board, const std::optional<std::string>& serial);

// The name of the record file of a run started at `start` on the device list's entry
// `board` (-1: none): "run_2026-12-15_09-30-00.123Z_board0.jsonl", UTC as in the
// record, with no character that a Windows file name cannot hold.
std::string recordFileName(record::SystemTime start, int board);

}  // namespace fifo::window
