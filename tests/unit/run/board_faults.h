#pragma once

// What the run suites (interleaver_test, rack_run_test) share to show that an error ends
// only its own board's pass: a window whose trace pane fails, and the faults of one
// board's pass, the same cases for the interleaving driver and for the rack run.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"

namespace fifo::test {

// A window whose trace pane throws at the tenth line of pass `throwInPass`, or keeps no
// trace.
class TestWindow final : public RecordingWindow {
  public:
    void appendTrace(std::string_view line) override {
        linesInPass = line.starts_with("\r\nPASS: ") ? 1 : linesInPass + 1;
        if (passes == throwInPass && linesInPass == 10) {
            throw std::runtime_error("trace pane full");
        }
        if (keepTrace) {
            RecordingWindow::appendTrace(line);
        }
    }
    std::uint64_t throwInPass = 0;
    int linesInPass = 0;
    bool keepTrace = true;
};

struct ErrorCase {
    const char* name;
    bool readThrows = false;   // the depth read of board 1's pass 2
    bool writeThrows = false;  // the third start of board 1's pass 2
    bool paneThrows = false;   // board 1's trace pane, within its pass 2
    bool readFails = false;    // the depth read of board 1's pass 2 answers all ones
    std::string error;         // how board 1's pass 2 ends
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

inline constexpr int errorBoards = 3;
inline constexpr std::uint64_t errorPasses = 4;

inline const std::vector<ErrorCase> errorCases{
    {"a_register_read_throws", true, false, false, false, "read failed"},
    {"a_register_write_throws", false, true, false, false, "write failed"},
    {"the_trace_pane_throws", false, false, true, false, "trace pane full"},
    {"a_register_read_fails", false, false, false, true, ""},
};

// Board 1's library with the case's register fault in its pass 2 (after its second FIFO
// reset); a pane's fault is its window's (throwInPass).
inline void scriptFault(ScriptedLibrary& library, const ErrorCase& c) {
    auto resets = std::make_shared<int>(0);
    auto starts = std::make_shared<int>(0);
    library.onOut32 = [resets, starts, c](std::int64_t, std::uint32_t offset, std::uint32_t) {
        *resets += offset == 0x00 ? 1 : 0;
        *starts = offset == 0x00 ? 0 : *starts + (offset == 0x38 ? 1 : 0);
        if (c.writeThrows && *resets == 2 && *starts == 3) {
            throw std::runtime_error("write failed");
        }
    };
    library.onIn32 = [resets, c](std::int64_t,
                                 std::uint32_t offset) -> std::optional<std::uint32_t> {
        if (offset == 0x28 && *resets == 2) {
            if (c.readThrows) {
                throw std::runtime_error("read failed");
            }
            if (c.readFails) {
                return 0xFFFFFFFFu;
            }
        }
        return std::nullopt;
    };
}

}  // namespace fifo::test
