#include "cli/console_run.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/board_list.h"
#include "cli/console_window.h"
#include "cli/progress.h"
#include "cli/record_estimate.h"
#include "common/output_file.h"
#include "common/text_format.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "record/junit.h"
#include "run/rack_run.h"
#include "run/run.h"
#include "run/start_up.h"
#include "run/tick_run.h"

namespace fifo::cli {

namespace {

using run::SteadyClock;

constexpr const char* programName = "fifo-depth-cli";

// What enumeration writes, kept until a rack run knows how many boards it runs and so
// whether its lines carry the board's tag; then written as they came.
class EnumerationLines final : public common::DeviceList, public common::Panes {
  public:
    void writeTo(common::WindowOps& window) const {
        for (const std::string& entry : devices_) {
            window.addDevice(entry);
        }
        window.selectDevice(selected_);
        for (const auto& [pane, line] : lines_) {
            switch (pane) {
                case Pane::volts:
                    window.appendVolts(line);
                    break;
                case Pane::results:
                    window.appendResults(line);
                    break;
                case Pane::trace:
                    window.appendTrace(line);
                    break;
            }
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

    // The console prints no readings list of its own to clear.
    void clearVolts() override {}
    void appendVolts(std::string_view line) override { lines_.emplace_back(Pane::volts, line); }
    void appendResults(std::string_view line) override { lines_.emplace_back(Pane::results, line); }
    void appendTrace(std::string_view line) override { lines_.emplace_back(Pane::trace, line); }

  private:
    enum class Pane { volts, results, trace };

    std::vector<std::string> devices_;
    std::vector<std::pair<Pane, std::string>> lines_;  // in the order written
    int selected_ = -1;
};

// The exit status of a run that a stop request ended before its end condition.
int stoppedStatus(record::EndReason reason) {
    switch (reason) {
        case record::EndReason::hangup:
            return exitHangup;
        case record::EndReason::terminated:
            return exitTerminated;
        default:
            return exitInterrupted;
    }
}

// One console run, from start-up to the verdict.
class Console {
  public:
    Console(const Options& options, ConsoleContext& context)
        : options_(options), context_(context) {}

    int run();

  private:
    void startUpOne();
    bool startUpRack();
    bool selectOne();
    bool assignSerials();
    bool openFiles(std::unique_ptr<run::RecordWriter>& record);
    // The record's size for a run of --passes or --duration, on standard error, and a
    // warning when its file system has less free space.
    void tellRecordSize(bool compressed) const;
    bool startBoards();
    run::RunInfo describe() const;
    run::StopRules rules() const;
    record::EndReason runPasses(run::Run& run);
    int finish(run::Run& run, record::EndReason reason);
    void printSummary(const run::Run& run);
    void fail(const std::string& message) const;
    // "; library <file>, highest board index <h>": what the library reported.
    std::string libraryNote() const;

    const Options& options_;
    ConsoleContext& context_;
    std::unique_ptr<ConsoleOutput> output_;
    std::unique_ptr<ConsoleWindow> startup_;
    std::deque<ConsoleWindow> rack_;
    std::vector<common::WindowOps*> windows_;  // slot k is board boards_[k]'s
    std::vector<int> boards_;
    std::vector<record::BoardInfo> described_;
    std::optional<discovery::BoardIdentification> board0_;  // from start-up
    std::optional<std::int32_t> highest_;
    std::map<int, std::string> serials_;          // by board index
    std::unique_ptr<common::ClaimedFile> junit_;  // --junit, claimed before the run
};

int Console::run() {
    const bool rack = options_.boards.has_value();
    if (rack) {
        if (!startUpRack()) {
            return exitSetup;
        }
    } else {
        startUpOne();
        // No board to test is a setup error, said before any output.
        if (!options_.list && !selectOne()) {
            output_->discard();
            return exitSetup;
        }
    }
    if (!output_->flush()) {
        fail("cannot write to standard output: " + output_->error());
        return exitSetup;
    }
    if (options_.list) {
        return exitAllGood;
    }
    // Nothing has changed a board yet: a file that cannot be written stops the program
    // here, and so does a run that cannot start.
    std::unique_ptr<run::RecordWriter> record;
    if (!openFiles(record)) {
        return exitSetup;
    }
    // Stopped already during start-up: the run ends before its first pass, with its
    // record and verdict, and no board is touched.
    if (context_.stops.first() == run::StopKind::none && !startBoards()) {
        return exitSetup;
    }
    run::Run run(describe(), rules(), std::move(record), &context_.stops);
    run.setExitJUnit(options_.junit);
    const record::EndReason reason = runPasses(run);
    return finish(run, reason);
}

// The window's start-up: the device list, and board 0 identified.
void Console::startUpOne() {
    output_ = std::make_unique<ConsoleOutput>(context_.out, paneSelection(options_), false);
    startup_ = std::make_unique<ConsoleWindow>(
        *output_, common::PassSettings{options_.range, options_.differential, !options_.noSleep});
    // As in the window: what start-up wrote before an error stands.
    const run::StartUp read = run::startUp(*startup_, context_.library);
    highest_ = read.highestBoard;
    board0_ = read.board0;
}

// The board of a --board run (0 without it), which the device list must hold. Its ADC
// count is board 0's, as in the window, and it is described by its device list entry.
bool Console::selectOne() {
    const int index = options_.boardGiven ? options_.board : 0;
    BoardList one;
    one.ranges.push_back({index, index});
    std::string error;
    if (selectBoards(one, startup_->deviceCount(), error).empty()) {
        fail((options_.boardGiven ? "--board " + std::to_string(index) + ": " : std::string()) +
             error + libraryNote());
        return false;
    }
    boards_ = {index};
    if (!assignSerials()) {
        return false;
    }
    startup_->selectDevice(index);
    windows_ = {startup_.get()};
    described_ = {
        run::describeBoard(index, startup_->deviceEntry(index), board0_, startup_->b16Channel())};
    return true;
}

// A rack run: enumeration first, with only reads reaching the library until the list is
// known good; then every listed board identified on its own, in a window of its own.
bool Console::startUpRack() {
    EnumerationLines enumeration;
    highest_ = run::listBoards(enumeration, enumeration, context_.library);
    std::string error;
    boards_ = selectBoards(*options_.boards, enumeration.deviceCount(), error);
    if (boards_.empty()) {
        fail("--boards " + options_.boardsText + ": " + error + libraryNote());
        return false;
    }
    if (!assignSerials()) {
        return false;
    }
    const bool several = boards_.size() > 1;
    const common::PassSettings settings{options_.range, options_.differential, !options_.noSleep};
    output_ = std::make_unique<ConsoleOutput>(context_.out, paneSelection(options_), several);
    startup_ = std::make_unique<ConsoleWindow>(*output_, settings);
    enumeration.writeTo(*startup_);
    for (const int board : boards_) {
        ConsoleWindow& window =
            rack_.emplace_back(*output_, settings, several ? boardTag(board) : std::string());
        window.selectDevice(board);
        windows_.push_back(&window);
        const std::string entry = startup_->deviceEntry(board);
        if (const std::optional<discovery::BoardIdentification> id =
                run::identifyInWindow(window, context_.library, board::boardIndex(board))) {
            described_.push_back(run::describeIdentifiedBoard(board, entry, *id));
        } else {
            described_.push_back(
                run::describeBoard(board, entry, std::nullopt, window.b16Channel()));
        }
    }
    return true;
}

// The --serial numbers, which must name boards of the run: known once the run's boards
// are, before any output.
bool Console::assignSerials() {
    if (!options_.serials || options_.list) {
        return true;
    }
    std::string error;
    const auto serials = serialsForRun(*options_.serials, boards_, error);
    if (!serials) {
        fail("--serial " + options_.serialText + ": " + error);
        return false;
    }
    serials_ = *serials;
    return true;
}

bool Console::openFiles(std::unique_ptr<run::RecordWriter>& record) {
    std::string error;
    if (!options_.junit.empty()) {
        junit_ = common::claimOutputFile(options_.junit, "the JUnit file " + options_.junit, error);
        if (!junit_) {
            fail(error);
            return false;
        }
    }
    if (!options_.record.empty()) {
        record = run::openRecord(std::filesystem::path(options_.record), error);
        if (!record) {
            fail("cannot record the run: " + error);
            return false;
        }
        tellRecordSize(record->compressed());
    }
    return true;
}

void Console::tellRecordSize(bool compressed) const {
    if (!options_.passesGiven && !options_.duration) {
        return;
    }
    const auto estimate = estimateRecord(boards_.size(), options_.passes, options_.duration,
                                         options_.intervalMs, compressed);
    if (!estimate) {
        return;
    }
    fail(estimateText(*estimate, options_.record));
    // A pipe, a FIFO or a device takes no room on a disk of its own.
    std::error_code error;
    if (!std::filesystem::is_regular_file(options_.record, error)) {
        return;
    }
    const std::filesystem::space_info space = std::filesystem::space(options_.record, error);
    if (!error) {
        if (const std::string warning = spaceWarning(*estimate, space.available, options_.record);
            !warning.empty()) {
            fail(warning);
        }
    }
}

// Each board is reset and configured as Go does it, in index order.
bool Console::startBoards() {
    if (!run::startBoards(windows_, context_.library, options_.differential)) {
        output_->flush();
        return false;
    }
    return true;
}

run::RunInfo Console::describe() const {
    run::RunInfo info;
    info.program = programName;
    info.library = context_.libraryPath;
    info.boards = described_;
    info.details.header = run::recordedHeader(options_.header);
    info.details.serials = serials_;
    // A rack run states its first board as the selection; each pass names its board.
    info.settings = {boards_.front(), options_.range, options_.differential, !options_.noSleep,
                     static_cast<std::int64_t>(options_.intervalMs)};
    return info;
}

run::StopRules Console::rules() const {
    run::StopRules rules;
    rules.stopOnFailure = options_.stopOnFailure;
    rules.maxFailures = options_.maxFailures;
    rules.passes = options_.passes;
    if (options_.duration) {
        rules.duration = *options_.duration;
    }
    return rules;
}

// What a run's passes leave for the console: between ticks (a rack run: between
// passes, each pass's lines held while it ran going out when it is over) the output is
// written and the progress line kept.
class ConsoleFrontEnd final : public run::RackFrontEnd {
  public:
    ConsoleFrontEnd(ConsoleOutput& output, std::deque<ConsoleWindow>& rack,
                    const std::vector<int>& boards, std::uint64_t maxFailures, const run::Run& run,
                    Progress& progress)
        : output_(output),
          rack_(rack),
          boards_(boards),
          maxFailures_(maxFailures),
          run_(run),
          progress_(progress) {}

    void passDone(std::size_t slot, const run::PassResult& result) override {
        if (result.leftRun) {
            // It left with exactly the most failed passes allowed.
            rack_[slot].appendResults("Board " + std::to_string(boards_[slot]) +
                                      " left the run: " + common::formatUnsigned(maxFailures_) +
                                      " failed passes, the most allowed by --max-failures");
        }
        rack_[slot].release();
    }

    bool writeOut() override {
        if (output_.hasPending()) {
            progress_.clear();
        }
        return output_.flush();
    }

    void progress(SteadyClock::time_point now) override {
        progress_.update(run_.passes(), run_.failed(), now - run_.startedAt(), now);
    }

  private:
    ConsoleOutput& output_;
    std::deque<ConsoleWindow>& rack_;
    const std::vector<int>& boards_;  // by slot: the board index
    std::uint64_t maxFailures_;
    const run::Run& run_;
    Progress& progress_;
};

// The passes on the run core's clock and rules (run::runTicks), or a rack run's: every
// board on its own pass clock, the boards' passes interleaved on --threads threads
// (run::runRack).
record::EndReason Console::runPasses(run::Run& run) {
    Progress progress(context_.err, context_.progress);
    ConsoleFrontEnd frontEnd(*output_, rack_, boards_, options_.maxFailures, run, progress);
    const auto interval = std::chrono::milliseconds(options_.intervalMs);
    record::EndReason reason;
    if (options_.boards) {
        for (ConsoleWindow& window : rack_) {
            window.holdLines();
        }
        run::RackSettings settings;
        settings.interval = interval;
        settings.threads = static_cast<std::size_t>(options_.threads);
        reason = run::runRack(run, windows_, context_.library, context_.counter, settings, frontEnd)
                     .reason;
    } else {
        reason =
            run::runTicks(run, windows_, context_.library, context_.counter, interval, frontEnd);
    }
    progress.clear();
    return reason;
}

int Console::finish(run::Run& run, record::EndReason reason) {
    // The verdict does not wait for the record: a writer stuck on a frozen disk or a
    // FIFO that nobody reads must not keep the summary and the JUnit file from being
    // written, nor the program from ending.
    run.endWithoutWaiting(reason);
    // A stop request from now on ends any wait for an output.
    const int stopsAtEnd = context_.stops.count();
    const auto stopRequested = [this, stopsAtEnd] { return context_.stops.count() > stopsAtEnd; };
    int status = run.failed() > 0 ? exitPassFailed : exitAllGood;
    if (run.stoppedEarly()) {
        status = stoppedStatus(reason);
    }
    printSummary(run);
    if (reason == record::EndReason::outputClosed) {
        status = exitSetup;
    }
    std::string error;
    // A FIFO whose reader reads nothing blocks this write until a stop request.
    if (junit_ && !junit_->write(record::junitXml({run.summary()}), stopRequested, error)) {
        fail(error);
        status = exitSetup;
    }
    const bool recordFinished = run.finishRecord(run::recordFinishBound, stopRequested);
    if (const std::optional<std::string> stopped = run.recordStopped()) {
        fail("record stopped: " + *stopped);
        status = exitSetup;
    }
    if (!recordFinished) {
        fail(std::string("record abandoned: ") +
             (stopRequested() ? "its writer was still writing when the stop request came"
                              : "its writer did not finish within " +
                                    std::to_string(run::recordFinishBound.count()) + " s") +
             "; the record ends without its last lines and run_end");
        status = exitSetup;
    }
    return status;
}

// A rack run: one line per board, and the ticks; a --board run shows its ticks only when
// one was late. On standard error when standard output is gone.
void Console::printSummary(const run::Run& run) {
    std::vector<std::string> lines;
    if (windows_.size() > 1) {
        for (std::size_t slot = 0; slot < windows_.size(); ++slot) {
            lines.push_back(boardTag(boards_[slot]) + run.boardSummaryLine(slot));
        }
    }
    if (options_.boards || (run.ticks() && run.ticks()->late > 0)) {
        lines.push_back(run.ticksLine());
    }
    lines.push_back(run.summaryLine());
    for (const std::string& line : lines) {
        output_->appendPlain(line);
    }
    if (output_->flush()) {
        return;
    }
    fail("cannot write to standard output: " + output_->error());
    for (const std::string& line : lines) {
        std::fprintf(context_.err, "%s\n", line.c_str());
    }
    std::fflush(context_.err);
}

void Console::fail(const std::string& message) const {
    std::fprintf(context_.err, "%s: %s\n", programName, message.c_str());
    std::fflush(context_.err);
}

std::string Console::libraryNote() const {
    std::string note = "; library " + context_.libraryPath;
    if (highest_) {
        note += ", highest board index " + std::to_string(*highest_);
    }
    return note;
}

}  // namespace

int runConsole(const Options& options, ConsoleContext& context) {
    Console console(options, context);
    return console.run();
}

}  // namespace fifo::cli
