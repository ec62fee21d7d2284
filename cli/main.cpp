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
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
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
#include "cli/progress.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "record/junit.h"
#include "record/version.h"
#include "run/run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* programName = "fifo-depth-cli";

// Exit statuses.
constexpr int exitAllGood = 0;
constexpr int exitPassFailed = 1;
// A usage error, a driver library that cannot be loaded, a run that cannot start, a
// record or JUnit file that cannot be written.
constexpr int exitUsage = 2;

// The longest --interval accepted; keeps the schedule's clock arithmetic far from
// overflow.
constexpr std::int64_t maxIntervalMs = 24ULL * 60 * 60 * 1000;
// How long a wait between passes may go without looking at the interrupt flag.
constexpr auto interruptCheck = std::chrono::milliseconds(10);
// The longest --duration accepted: a year.
constexpr std::int64_t maxDurationHours = 366 * 24;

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

// "90s", "15m", "8h": a whole number of seconds, minutes or hours, at least 1.
CLI::Validator durationText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* first = text.data();
            const char* last = first + text.size();
            const auto [end, error] = std::from_chars(first, last, value);
            const bool unit = end + 1 == last && (*end == 's' || *end == 'm' || *end == 'h');
            if (text.empty() || error != std::errc{} || !unit || value < 1 ||
                value > maxDurationHours * 3600) {
                return "'" + text + "' is not a duration such as 90s, 15m or 8h (at most " +
                       std::to_string(maxDurationHours) + "h)";
            }
            return {};
        },
        "");
}

std::chrono::seconds parseDuration(const std::string& text) {
    const std::int64_t value = std::stoll(text.substr(0, text.size() - 1));
    switch (text.back()) {
        case 'h':
            return std::chrono::hours(value);
        case 'm':
            return std::chrono::minutes(value);
        default:
            return std::chrono::seconds(value);
    }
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
    std::string record;
    std::string junit;
    bool stopOnFailure = false;
    std::uint64_t maxFailures = 0;
    std::string duration;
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

// Waits until `due` or an interrupt, whichever comes first, keeping the progress line
// current.
void waitUntil(Clock::time_point due, const std::function<void(Clock::time_point)>& tick) {
    while (!fifo::cli::interruptRequested()) {
        const auto now = Clock::now();
        tick(now);
        if (now >= due) {
            return;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, interruptCheck));
    }
}

void reportOutputError() {
    std::cerr << programName << ": cannot write to standard output\n";
}

// The text of an exception, whatever was thrown.
std::string currentError() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The board the run tests, for its record: its list entry's name, its device ID and
// revision, and the ADC count the passes run with (board 0's, as in the window).
fifo::record::BoardInfo testedBoard(fifo::cli::ConsoleWindow& window, fifo::BoardLibrary& library) {
    const int index = window.selectedDevice();
    const fifo::BoardIdentification id = fifo::identifyBoard(library, fifo::boardIndex(index));
    fifo::record::BoardInfo board;
    board.index = index;
    board.name = fifo::entryName(window.deviceEntry(index));
    board.deviceId = id.deviceId;
    board.adcs = window.b16Channel() ? 2 : 1;
    board.revision = id.revision;
    return board;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Runs the FIFO depth test on a board without a window.", programName};
    app.set_version_flag("--version", std::string(fifo::programVersion));
    app.add_flag("--list", options.list, "Start-up only: list the boards, then exit");
    app.add_option("--board", options.board, "Board index to test (default: 0)")
        ->type_name("N")
        ->check(wholeNumber(-1, std::numeric_limits<int>::max()));
    app.add_option("--range", options.range, "Input range code 0-7 (default: 1)")
        ->type_name("CODE")
        ->check(wholeNumber(0, 7));
    app.add_flag("--differential", options.differential, "Differential inputs");
    app.add_flag("--no-sleep", options.noSleep, "No 30 us wait after each conversion start");
    app.add_option("--passes", options.passes,
                   "Passes to run, 0 = until interrupted (default: 1, or none with --duration)")
        ->type_name("N")
        ->check(wholeNumber(0, std::numeric_limits<std::int64_t>::max()));
    app.add_option("--duration", options.duration,
                   "Run for D (90s, 15m, 8h); with --passes, the first limit reached ends the run")
        ->type_name("D")
        ->check(durationText());
    app.add_option("--interval", options.intervalMs,
                   "Milliseconds between pass starts, 0 = back to back (default: 100)")
        ->type_name("MS")
        ->check(wholeNumber(0, maxIntervalMs));
    app.add_option("--show", options.show,
                   "Comma list of panes to print: results, trace, readings (default: results)")
        ->type_name("PANES")
        ->delimiter(',')
        ->check(CLI::IsMember({"results", "trace", "readings"}));
    app.add_option("--record", options.record, "Append this run's record to FILE (JSON Lines)")
        ->type_name("FILE");
    app.add_option("--junit", options.junit, "Write JUnit XML to FILE when the run ends")
        ->type_name("FILE");
    app.add_flag("--stop-on-failure", options.stopOnFailure,
                 "End the run after the first failed pass");
    app.add_option("--max-failures", options.maxFailures, "End the run once N passes have failed")
        ->type_name("N")
        ->check(wholeNumber(1, std::numeric_limits<std::int64_t>::max()));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);  // prints help or the version, or the message
        return status == 0 ? exitAllGood : exitUsage;
    }
    options.boardGiven = app.count("--board") > 0;
    if (app.count("--duration") > 0 && app.count("--passes") == 0) {
        options.passes = 0;  // the duration alone ends the run
    }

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
    // As in the window: an error ends start-up early with one line, and what start-up
    // wrote before it stands.
    try {
        fifo::FormCreate(window, *library);
    } catch (...) {
        window.appendResults("Error, start-up ended early: " + currentError());
    }
    if (!window.flush()) {
        reportOutputError();
        return exitPassFailed;
    }
    if (options.list) {
        return exitAllGood;
    }

    // A run that cannot be recorded does not start: no board call has changed anything.
    std::unique_ptr<fifo::run::RecordWriter> record;
    if (!options.record.empty()) {
        std::string error;
        record = fifo::run::openRecord(std::filesystem::path(options.record), error);
        if (!record) {
            std::cerr << programName << ": cannot record the run: " << error << '\n';
            return exitUsage;
        }
    }

    // Without --board the selection of start-up stands: board 0, or none (-1) when the
    // library reports no board, as in the window.
    if (options.boardGiven) {
        window.selectDevice(options.board);
    }
    fifo::run::RunInfo info;
    try {
        fifo::startRun(*library, window.selectedDevice(), options.differential);
        info.boards.push_back(testedBoard(window, *library));
    } catch (...) {
        window.appendResults("Error, run not started: " + currentError());
        window.flush();
        return exitUsage;
    }
    info.program = programName;
    info.library = library->filePath();
    info.settings = {window.selectedDevice(), options.range, options.differential, !options.noSleep,
                     static_cast<std::int64_t>(options.intervalMs)};

    fifo::run::StopRules rules;
    rules.stopOnFailure = options.stopOnFailure;
    rules.maxFailures = options.maxFailures;
    rules.passes = options.passes;
    if (!options.duration.empty()) {
        rules.duration = parseDuration(options.duration);
    }
    fifo::run::Run run(std::move(info), rules, std::move(record));

    fifo::cli::Progress progress(stderr, fifo::cli::errorIsTerminal());
    const auto showProgress = [&](Clock::time_point now) {
        progress.update(run.passes(), run.failed(), now - run.startedAt(), now);
    };
    fifo::cli::PassSchedule<Clock> schedule(std::chrono::milliseconds(options.intervalMs),
                                            Clock::now());
    const Clock::time_point deadline =
        rules.duration ? run.startedAt() + *rules.duration : Clock::time_point::max();
    std::optional<fifo::record::EndReason> reason;
    bool outputFailed = false;
    std::optional<std::string> recordStopped;
    for (;;) {
        if (fifo::cli::interruptRequested()) {
            reason = fifo::record::EndReason::interrupted;
            break;
        }
        if ((reason = run.endDue(Clock::now()))) {
            break;
        }
        run.pass(0, window, *library, fifo::systemPerfCounter());
        if (window.hasPending()) {
            progress.clear();
        }
        if (!window.flush()) {
            outputFailed = true;
            reason = fifo::record::EndReason::error;
            break;
        }
        if ((recordStopped = run.recordStopped())) {
            reason = fifo::record::EndReason::recordError;
            break;
        }
        if ((reason = run.endDue(Clock::now()))) {
            break;
        }
        showProgress(Clock::now());
        waitUntil(std::min(schedule.next(Clock::now()), deadline), showProgress);
    }
    progress.clear();

    run.end(*reason);
    if (!recordStopped) {
        recordStopped = run.recordStopped();  // the last lines may not have made it
    }
    int status = run.failed() > 0 ? exitPassFailed : exitAllGood;
    if (outputFailed) {
        reportOutputError();
        return exitPassFailed;
    }
    window.appendPlain("Summary: " + fifo::formatUnsigned(run.passes()) + " passes run, " +
                       fifo::formatUnsigned(run.failed()) + " failed");
    if (!window.flush()) {
        reportOutputError();
        return exitPassFailed;
    }
    if (recordStopped) {
        std::cerr << programName << ": record stopped: " << *recordStopped << '\n';
        status = exitUsage;
    }
    if (!options.junit.empty()) {
        std::string error;
        if (!fifo::record::writeJUnit({run.summary()}, options.junit, error)) {
            std::cerr << programName << ": " << error << '\n';
            status = exitUsage;
        }
    }
    return status;
}
