/*
 * Turns run figures and the run's start into the wording of the status bar and the name of the
 * record file. The functions share no state and can be called in any order.
 */
#include "window/run_status.h"

#include <algorithm>
#include <cstdio>

#include "common/text_format.h"
#include "record/tally.h"

namespace fifo::window {

std::string stateText(RunState state) {
    switch (state) {
        case RunState::idle:
            return "Idle";
        case RunState::running:
            return "Running";
        case RunState::stopped:
            return "Stopped";
        case RunState::stoppedAtFailure:
            return "Stopped at first failure";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string passesText(std::uint64_t passes) {
    return "Passes: " + common::formatUnsigned(passes);
}

std::string failedText(std::uint64_t failed, std::uint64_t passes) {
    std::string text = "Failed: " + common::formatUnsigned(failed);
    // Before the first pass there is nothing to take a share of.
    if (passes == 0) {
        return text;
    }
    return text + " (" + record::failedShare(failed, passes) + ")";
}

std::string lastFailureText(std::uint64_t pass, const std::string& localTime) {
    // Pass 0 means no failure, so localTime is ignored and may be empty.
    if (pass == 0) {
        return "Last failure: none";
    }
    return "Last failure: pass " + common::formatUnsigned(pass) + " at " + localTime;
}

std::string elapsedText(std::chrono::seconds elapsed) {
    // A negative duration shows as 0:00:00; 3723 seconds give 1:02:03.
    const long long s = std::max<long long>(0, elapsed.count());
    char text[48];
    std::snprintf(text, sizeof text, "Elapsed: %lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string boardText(int board, const std::optional<std::string>& serial) {
    // Any negative index means no board, and a serial is still appended then.
    std::string text = board < 0 ? "No board" : "Board " + std::to_string(board);
    if (serial) {
        text += ", serial " + *serial;
    }
    return text;
}

std::string recordFileName(record::SystemTime start, int board) {
    std::string time = record::formatUtc(start);  // 2026-12-15T09:30:00.123Z
    // Dashes replace the colons, which Windows forbids in file names.
    std::replace(time.begin(), time.end(), 'T', '_');
    std::replace(time.begin(), time.end(), ':', '-');
    const std::string which = board < 0 ? "noboard" : "board" + std::to_string(board);
    return "run_" + time + "_" + which + ".jsonl";
}

}  // namespace fifo::window
