#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/board_list.h"
#include "cli/console_window.h"
#include "cli/serial_list.h"
#include "record/tally.h"
#include "run/exit_guard.h"

namespace fifo::cli {

// Exit statuses of fifo-depth-cli. When several apply, the first in this order wins:
// the driver library ending the program during the run (70), a setup or output error
// (2), a signal that stopped the run early (129, 130, 143), a failed pass (1), all good
// (0).
inline constexpr int exitAllGood = 0;
inline constexpr int exitPassFailed = 1;
// A usage error, a driver library that cannot be loaded or that reports no board to
// test, a run that cannot start, a record or JUnit file that cannot be written, a
// standard output that cannot be written.
inline constexpr int exitSetup = 2;
// 128 + the signal's number: a run with an end condition that a signal stopped before it.
inline constexpr int exitHangup = 129;       // SIGHUP, the console closed
inline constexpr int exitInterrupted = 130;  // SIGINT, Ctrl+C
inline constexpr int exitTerminated = 143;   // SIGTERM, Ctrl+Break
// The driver library ended the program (exit(), quick_exit()) during the run, whatever
// status it gave; the run's JUnit file and run_end say so (run/exit_guard.h).
inline constexpr int exitLibraryEnded = run::exitLibraryEnded;

// The command line, as parsed.
struct Options {
    bool list = false;
    int board = 0;
    bool boardGiven = false;
    std::optional<BoardList> boards;  // --boards LIST: a rack run
    std::string boardsText;
    int range = 1;
    bool differential = false;
    bool noSleep = false;
    std::uint64_t passes = 1;      // 0: until stopped
    bool passesGiven = false;      // --passes was given
    std::uint64_t intervalMs = 0;  // set to the default interval by parseOptions
    std::vector<std::string> show{"results"};
    std::string record;
    std::string junit;
    bool stopOnFailure = false;
    std::uint64_t maxFailures = 0;
    std::optional<std::chrono::seconds> duration;
    // --operator, --station, --lot, --note as UTF-8; the station none when not given
    // (the run then names the host).
    record::RunHeader header;
    std::optional<SerialList> serials;  // --serial
    std::string serialText;
    std::uint64_t threads = 1;  // --threads: a rack run's boards shared out to N threads
};

// Parses the command line. Help, the version and usage errors are printed here; the
// result is then the exit status to end with.
std::variant<Options, int> parseOptions(int argc, char** argv);

// The panes the options ask to print.
PaneSelection paneSelection(const Options& options);

}  // namespace fifo::cli
