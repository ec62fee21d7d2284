// fifo-depth-cli: the FIFO depth test without a window, for automated runs on a test
// rack. It runs the window's start-up, run start and passes on the same code and
// prints the lines of the panes asked for.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "cli/console_output.h"
#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/pass_schedule.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* programName = "fifo-depth-cli";

// Exit statuses.
constexpr int exitAllGood = 0;
constexpr int exitPassFailed = 1;
constexpr int exitUsage = 2;  // also: the driver library cannot be loaded

// The longest --interval accepted; keeps the schedule's clock arithmetic far from
// overflow.
constexpr std::int64_t maxIntervalMs = 24ULL * 60 * 60 * 1000;
// How long a wait between passes may go without looking at the interrupt flag.
constexpr auto interruptCheck = std::chrono::milliseconds(10);

// Accepts a whole decimal number from `min` to `max`. CLI11's own checks let "-3"
// wrap around in an unsigned option and call "abc" out of range.
CLI::Validator wholeNumber(std::int64_t min, std::int64_t max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* first = text.data();
            const char* last = first + text.size();
            const auto [end, error] = std::from_chars(first, last, value);
            if (text.empty() || error == std::errc::invalid_argument || end != last) {
                return "'" + text + "' is not a whole number";
            }
            if (error == std::errc::result_out_of_range || value < min || value > max) {
                return text + " is outside " + range;
            }
            return {};
        },
        "");
}

struct Options {
    bool list = false;
    int board = 0;
    bool boardGiven = false;
    int range = 1;
    bool differential = false;
    bool noSleep = false;
    std::uint64_t passes = 1;  // 0: until interrupted
    std::uint64_t intervalMs = 100;
    std::vector<std::string> show{"results"};
};

fifo::cli::PaneSelection paneSelection(const Options& options) {
    fifo::cli::PaneSelection panes;
    const auto has = [&](const char* pane) {
        return std::find(options.show.begin(), options.show.end(), pane) != options.show.end();
    };
    panes.results = has("results");
    panes.trace = has("trace");
    panes.readings = has("readings");
    panes.devices = options.list || panes.count() > 1;
    return panes;
}

// Waits until `due` or an interrupt, whichever comes first.
void waitUntil(Clock::time_point due) {
    while (!fifo::cli::interruptRequested()) {
        const auto now = Clock::now();
        if (now >= due) {
            return;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, interruptCheck));
    }
}

void reportOutputError() {
    std::cerr << programName << ": cannot write to standard output\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Runs the FIFO depth test on a board without a window.", programName};
    app.add_flag("--list", options.list, "Start-up only: list the boards, then exit");
    app.add_option("--board", options.board, "Board index to test (default: 0)")
        ->type_name("N")
        ->check(wholeNumber(-1, std::numeric_limits<int>::max()));
    app.add_option("--range", options.range, "Input range code 0-7 (default: 1)")
        ->type_name("CODE")
        ->check(wholeNumber(0, 7));
    app.add_flag("--differential", options.differential, "Differential inputs");
    app.add_flag("--no-sleep", options.noSleep, "No 30 us wait after each conversion start");
    app.add_option("--passes", options.passes, "Passes to run, 0 = until interrupted (default: 1)")
        ->type_name("N")
        ->check(wholeNumber(0, std::numeric_limits<std::int64_t>::max()));
    app.add_option("--interval", options.intervalMs,
                   "Milliseconds between pass starts, 0 = back to back (default: 100)")
        ->type_name("MS")
        ->check(wholeNumber(0, maxIntervalMs));
    app.add_option("--show", options.show,
                   "Comma list of panes to print: results, trace, readings (default: results)")
        ->type_name("PANES")
        ->delimiter(',')
        ->check(CLI::IsMember({"results", "trace", "readings"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);  // prints help, or the message on stderr
        return status == 0 ? exitAllGood : exitUsage;
    }
    options.boardGiven = app.count("--board") > 0;

    fifo::cli::installInterruptHandlers();
    fifo::cli::prepareConsoleOutput();
    fifo::refreshDecimalSeparator();

    std::unique_ptr<fifo::LoadedLibrary> library;
    try {
        library = fifo::LoadedLibrary::load();
    } catch (const fifo::LibraryLoadError& error) {
        std::cerr << programName << ": " << error.what() << '\n';
        return exitUsage;
    }

    fifo::cli::ConsoleWindow window(stdout, paneSelection(options),
                                    {options.range, options.differential, !options.noSleep});
    fifo::FormCreate(window, *library);
    if (!window.flush()) {
        reportOutputError();
        return exitPassFailed;
    }
    if (options.list) {
        return exitAllGood;
    }

    // Without --board the selection of start-up stands: board 0, or none (-1) when the
    // library reports no board, as in the window.
    if (options.boardGiven) {
        window.selectDevice(options.board);
    }
    fifo::startRun(*library, window.selectedDevice(), options.differential);

    std::uint64_t passesRun = 0;
    std::uint64_t passesFailed = 0;
    fifo::cli::PassSchedule<Clock> schedule(std::chrono::milliseconds(options.intervalMs),
                                            Clock::now());
    while (!fifo::cli::interruptRequested()) {
        try {
            const fifo::PassOutcome outcome =
                fifo::runPass(window, *library, fifo::systemPerfCounter());
            if (outcome.failed()) {
                ++passesFailed;
            }
        } catch (const std::exception& error) {
            // As in the window: the error ends this pass, and the run goes on.
            ++passesFailed;
            window.flush();
            std::cerr << programName << ": pass " << window.passCount()
                      << " ended by an error: " << error.what() << '\n';
        }
        ++passesRun;
        if (!window.flush()) {
            reportOutputError();
            return exitPassFailed;
        }
        if (options.passes != 0 && passesRun >= options.passes) {
            break;
        }
        waitUntil(schedule.next(Clock::now()));
    }

    window.appendPlain("Summary: " + fifo::formatUnsigned(passesRun) + " passes run, " +
                       fifo::formatUnsigned(passesFailed) + " failed");
    if (!window.flush()) {
        reportOutputError();
        return exitPassFailed;
    }
    return passesFailed > 0 ? exitPassFailed : exitAllGood;
}
