// fifo-depth-cli: the FIFO depth test without a window, for automated runs on a test
// rack. It runs the window's start-up, run start and passes on the same code and
// prints the lines of the panes asked for.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "cli/board_list.h"
#include "cli/console_output.h"
#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/pass_schedule.h"
#include "cli/progress.h"
#include "common/current_error.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "record/junit.h"
#include "record/version.h"
#include "run/run.h"

namespace {

using fifo::currentError;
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

// A --boards LIST as parseBoardList takes it.
CLI::Validator boardListText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::string error;
            return fifo::cli::parseBoardList(text, error) ? std::string() : error;
        },
        "");
}

struct Options {
    bool list = false;
    int board = 0;
    bool boardGiven = false;
    std::string boards;  // --boards LIST: a rack run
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

// A board of the run, for its record: its list entry's name, its device ID and
// revision, and the ADC count the passes run with.
fifo::record::BoardInfo boardInfo(int index, std::string_view entry,
                                  const fifo::BoardIdentification& id, bool twoAdcs) {
    fifo::record::BoardInfo board;
    board.index = index;
    board.name = fifo::entryName(entry);
    board.deviceId = id.deviceId;
    board.adcs = twoAdcs ? 2 : 1;
    board.revision = id.revision;
    return board;
}

// The board a --board run tests: the ADC count is board 0's, as in the window.
fifo::record::BoardInfo testedBoard(fifo::cli::ConsoleWindow& window, fifo::BoardLibrary& library) {
    const int index = window.selectedDevice();
    return boardInfo(index, window.deviceEntry(index),
                     fifo::identifyBoard(library, fifo::boardIndex(index)), window.b16Channel());
}

// What enumeration writes, kept until a rack run knows how many boards it runs and so
// whether its lines carry the board's tag; then written as they came.
class EnumerationLines final : public fifo::WindowOps {
  public:
    void writeTo(fifo::WindowOps& window) const {
        for (const std::string& entry : devices_) {
            window.addDevice(entry);
        }
        window.selectDevice(selected_);
        for (const std::string& line : results_) {
            window.appendResults(line);
        }
    }

    int selectedDevice() const override { return selected_; }
    void clearDevices() override {
        devices_.clear();
        selected_ = -1;
    }
    void addDevice(std::string_view text) override { devices_.emplace_back(text); }
    int deviceCount() const override { return static_cast<int>(devices_.size()); }
    void selectDevice(int index) override { selected_ = index; }
    int rangeIndex() const override { return 0; }
    bool differentialChecked() const override { return false; }
    bool sleepChecked() const override { return false; }
    std::uint64_t passCount() const override { return 0; }
    void setPassCount(std::uint64_t) override {}
    bool b16Channel() const override { return false; }
    void setB16Channel(bool) override {}
    void clearVolts() override {}
    void appendVolts(std::string_view) override {}
    void appendResults(std::string_view line) override { results_.emplace_back(line); }
    void appendTrace(std::string_view) override {}

  private:
    std::vector<std::string> devices_;
    std::vector<std::string> results_;
    int selected_ = -1;
};

// Milliseconds with one decimal.
std::string millisecondsText(std::chrono::duration<double, std::milli> value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value.count());
    return buffer;
}

// The pass clock's ticks: how many, how many late, how long their passes took.
struct TickTimes {
    std::uint64_t ticks = 0;
    Clock::duration total{};
    Clock::duration longest{};

    void add(Clock::duration passes) {
        ++ticks;
        total += passes;
        longest = std::max(longest, passes);
    }
    std::string line(std::uint64_t late) const {
        const Clock::duration mean =
            ticks == 0 ? Clock::duration{} : total / static_cast<Clock::rep>(ticks);
        return "Ticks: " + fifo::formatUnsigned(ticks) + " run, " + fifo::formatUnsigned(late) +
               " late; passes took " + millisecondsText(mean) + " ms a tick on average, " +
               millisecondsText(longest) + " ms at most";
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Runs the FIFO depth test on a board without a window.", programName};
    app.set_version_flag("--version", std::string(fifo::programVersion));
    app.add_flag("--list", options.list, "Start-up only: list the boards, then exit");
    app.add_option("--board", options.board, "Board index to test (default: 0)")
        ->type_name("N")
        ->check(wholeNumber(-1, std::numeric_limits<int>::max()));
    app.add_option("--boards", options.boards,
                   "Rack run: the boards to test, each identified on its own: 'all' or "
                   "indexes and ranges such as 0,2-5")
        ->type_name("LIST")
        ->check(boardListText());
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
    app.add_option("--max-failures", options.maxFailures,
                   "A board leaves the run once N of its passes have failed; the run ends "
                   "when no board is left")
        ->type_name("N")
        ->check(wholeNumber(1, std::numeric_limits<std::int64_t>::max()));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);  // prints help or the version, or the message
        return status == 0 ? exitAllGood : exitUsage;
    }
    options.boardGiven = app.count("--board") > 0;
    std::optional<fifo::cli::BoardList> boardList;
    if (app.count("--boards") > 0) {
        if (options.boardGiven) {
            std::cerr << programName
                      << ": --board and --boards cannot be used together: --board tests one "
                         "board with board 0's ADC count, --boards identifies every board "
                         "it tests\n";
            return exitUsage;
        }
        std::string error;
        boardList = fifo::cli::parseBoardList(options.boards, error);
    }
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

    const fifo::cli::ConsoleSettings settings{options.range, options.differential,
                                              !options.noSleep};
    // The boards the run tests and their windows, in index order. A --board run tests
    // one board through the window of start-up, whose identification of board 0 stands;
    // a rack run gives each board a window of its own and identifies it on its own.
    std::vector<int> boards;
    std::unique_ptr<fifo::cli::ConsoleOutput> output;
    std::unique_ptr<fifo::cli::ConsoleWindow> startup;
    std::deque<fifo::cli::ConsoleWindow> rack;
    std::vector<fifo::cli::ConsoleWindow*> windows;
    std::vector<fifo::record::BoardInfo> tested;
    // As in the window: an error ends start-up early with one line, and what start-up
    // wrote before it stands.
    const auto startUpError = [](fifo::WindowOps& window) {
        window.appendResults("Error, start-up ended early: " + currentError());
    };
    if (!boardList) {
        output = std::make_unique<fifo::cli::ConsoleOutput>(stdout, paneSelection(options), false);
        startup = std::make_unique<fifo::cli::ConsoleWindow>(*output, settings);
        try {
            fifo::FormCreate(*startup, *library);
        } catch (...) {
            startUpError(*startup);
        }
    } else {
        // Only reads reach the library until the list is known good.
        EnumerationLines enumeration;
        try {
            fifo::EnumerateBoards(enumeration, *library);
        } catch (...) {
            enumeration.appendResults("Error, start-up ended early: " + currentError());
        }
        std::string error;
        boards = fifo::cli::selectBoards(*boardList, enumeration.deviceCount(), error);
        if (boards.empty()) {
            std::cerr << programName << ": --boards " << options.boards << ": " << error << '\n';
            return exitUsage;
        }
        output = std::make_unique<fifo::cli::ConsoleOutput>(stdout, paneSelection(options),
                                                            boards.size() > 1);
        startup = std::make_unique<fifo::cli::ConsoleWindow>(*output, settings);
        enumeration.writeTo(*startup);
        for (const int board : boards) {
            fifo::cli::ConsoleWindow& window = rack.emplace_back(
                *output, settings, boards.size() > 1 ? fifo::cli::boardTag(board) : std::string());
            window.selectDevice(board);
            windows.push_back(&window);
            fifo::BoardIdentification id;
            try {
                id = fifo::identifyAndReport(window, *library, fifo::boardIndex(board));
            } catch (...) {
                startUpError(window);
            }
            tested.push_back(
                boardInfo(board, startup->deviceEntry(board), id, window.b16Channel()));
        }
    }
    if (!output->flush()) {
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

    if (!boardList) {
        // Without --board the selection of start-up stands: board 0, or none (-1) when
        // the library reports no board, as in the window.
        if (options.boardGiven) {
            startup->selectDevice(options.board);
        }
        boards.push_back(startup->selectedDevice());
        windows.push_back(startup.get());
    }
    fifo::run::RunInfo info;
    // Each board is reset and configured as Go does it, in index order.
    for (fifo::cli::ConsoleWindow* window : windows) {
        try {
            fifo::startRun(*library, window->selectedDevice(), options.differential);
            if (!boardList) {
                tested.push_back(testedBoard(*window, *library));
            }
        } catch (...) {
            window->appendResults("Error, run not started: " + currentError());
            output->flush();
            return exitUsage;
        }
    }
    info.boards = std::move(tested);
    info.program = programName;
    info.library = library->filePath();
    // A rack run states its first board as the selection; each pass names its board.
    info.settings = {boards.front(), options.range, options.differential, !options.noSleep,
                     static_cast<std::int64_t>(options.intervalMs)};

    fifo::run::StopRules rules;
    rules.stopOnFailure = options.stopOnFailure;
    rules.maxFailures = options.maxFailures;
    rules.passes = options.passes;
    if (!options.duration.empty()) {
        rules.duration = parseDuration(options.duration);
    }
    fifo::run::Run run(std::move(info), rules, std::move(record));
    const bool several = windows.size() > 1;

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
    TickTimes tickTimes;
    bool lateTick = false;
    // One tick: one pass on each board still in the run, in index order, on this one
    // thread (the driver library need not be thread-safe). A board's failures, failing
    // library calls or an exception in its pass leave the others running.
    for (;;) {
        if (fifo::cli::interruptRequested()) {
            reason = fifo::record::EndReason::interrupted;
            break;
        }
        if ((reason = run.endDue(Clock::now()))) {
            break;
        }
        const Clock::time_point tickStart = Clock::now();
        run.tick(lateTick);
        for (std::size_t slot = 0; slot < windows.size(); ++slot) {
            if (!run.active(slot) ||
                (rules.passes != 0 && run.tallies()[slot].passes >= rules.passes)) {
                continue;
            }
            const fifo::run::PassResult& result =
                run.pass(slot, *windows[slot], *library, fifo::systemPerfCounter());
            if (result.failed && several && !run.active(slot)) {
                windows[slot]->appendResults(
                    "Board " + std::to_string(boards[slot]) +
                    " left the run: " + fifo::formatUnsigned(run.tallies()[slot].failed) +
                    " failed passes, the most allowed by --max-failures");
            }
            if (result.failed && rules.stopOnFailure) {
                break;
            }
        }
        tickTimes.add(Clock::now() - tickStart);
        if (output->hasPending()) {
            progress.clear();
        }
        if (!output->flush()) {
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
        lateTick = schedule.nextIsLate();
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
    // A rack run: one line per board, and the ticks; a --board run shows its ticks only
    // when one was late.
    if (several) {
        for (std::size_t slot = 0; slot < windows.size(); ++slot) {
            const fifo::record::BoardTally& tally = run.tallies()[slot];
            std::string line = fifo::cli::boardTag(boards[slot]) +
                               "Summary: " + fifo::formatUnsigned(tally.passes) + " passes run, " +
                               fifo::formatUnsigned(tally.failed) + " failed";
            if (!run.active(slot)) {
                line +=
                    "; left the run after " + fifo::formatUnsigned(tally.failed) + " failed passes";
            }
            output->appendPlain(line);
        }
    }
    const std::uint64_t late = run.ticks() ? run.ticks()->late : 0;
    if (boardList || late > 0) {
        output->appendPlain(tickTimes.line(late));
    }
    output->appendPlain("Summary: " + fifo::formatUnsigned(run.passes()) + " passes run, " +
                        fifo::formatUnsigned(run.failed()) + " failed");
    if (!output->flush()) {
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
