#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "chart/readings_history.h"
#include "common/window_ops.h"
#include "discovery/discovery.h"
#include "record/record_format.h"
#include "record/tally.h"
#include "window/run_details.h"
#include "window/run_status.h"
#include "window/run_status_bar.h"

namespace fifo::run {
class RecordWriter;
class Run;
struct PassResult;
struct RunDetails;
}  // namespace fifo::run

namespace fifo::window {

class ReadingsChart;

// Where each recorded run gets its file: AppLocalDataLocation/records; empty when the
// system names no folder for the program's data.
std::filesystem::path recordsFolder();
// The setting that makes each run's record a compressed one (name.jsonl.zst); off when
// not set.
inline constexpr const char* compressRecordsKey = "records/compressed";

// The window's run from Go to its end: the run core's Run, the run's record in a file
// of its own, the pass on each tick, the readings kept for the chart, and the status
// bar's run and record parts. The form keeps its controls (the buttons, the clock, the
// trace pane, the focus) and asks this for the run's state.
class FormRun {
  public:
    // Everything must outlive it. `recordRuns` says whether Record Each Run is on now;
    // `reportError` writes one results line.
    FormRun(board::BoardLibrary& library, board::PerfCounter& counter, common::WindowOps& ops,
            RunStatusBar& statusBar, std::function<bool()> recordRuns,
            std::function<void(std::string_view)> reportError);
    ~FormRun();
    FormRun(const FormRun&) = delete;
    FormRun& operator=(const FormRun&) = delete;

    // A new run on board `listIndex`, the previous one ended. Board 0 as start-up
    // identified it (`board0`), any other by its device list entry `deviceEntry`: Go
    // makes no board call beyond the reset, mode and rate calls, with a record or without.
    void begin(int listIndex, std::string_view deviceEntry,
               const std::optional<discovery::BoardIdentification>& board0, bool twoAdcs,
               const run::RunDetails& details);
    // One tick's pass on the run in progress with the settings as they are now, then
    // its readings to the chart's history. The run's end when it is due (of the run's
    // rules only Stop at First Failure applies in the window).
    std::optional<record::EndReason> pass(bool stopAtFirstFailure, bool lateTick);
    // Ends the run, if there is one, with `reason`: its record's run_end on the disk.
    void end(record::EndReason reason);

    // The run in progress, or the last one; null before the first.
    const run::Run* run() const { return run_.get(); }
    RunState state() const { return state_; }
    // The record file of the run in progress or the last one; none when not recorded.
    const std::optional<std::filesystem::path>& recordFile() const { return recordFile_; }

    // The volts of the current or last run's passes, kept whether the chart is open or
    // not; `chart`, when open, is told of each pass.
    const chart::ReadingsHistory& readings() const { return *readings_; }
    void setChart(ReadingsChart* chart) { chart_ = chart; }

    // The status bar's record part as Record Each Run and the run stand now: during a run
    // its record (or that it is not recorded), and when recording was turned on or off
    // since its Go, that the change counts from the next Go; else the last run's record
    // while recording is on, or what the next Go does.
    void showRecord();
    // The status bar's figures at once, as when a run starts or ends; after a pass at
    // most once in RunStatusBar::minShowInterval. A hidden status bar is left as it is.
    void showRunStatus();
    void showPassStatus();
    // The status bar's board part: the run's board and serial number during a run,
    // otherwise the selected board's (`selected`) with the serial number that the next
    // Go records with `details`.
    void showBoard(int selected, const RunDetailTexts& details);

  private:
    // The record of a run on `board` starting now, in its own file; null when records
    // are off or the file cannot be made (said in the results pane and status bar).
    std::unique_ptr<run::RecordWriter> openRunRecord(const record::BoardInfo& board);
    // Once per run, when its record has stopped: a results line and the status bar.
    void noteRecordStop();
    void keepReadings(const run::PassResult& result);
    RunFigures figures() const;

    board::BoardLibrary& library_;
    board::PerfCounter& counter_;
    common::WindowOps& ops_;
    RunStatusBar& statusBar_;
    std::function<bool()> recordRuns_;
    std::function<void(std::string_view)> reportError_;
    std::unique_ptr<run::Run> run_;
    std::optional<std::filesystem::path> recordFile_;
    bool recordStopShown_ = false;
    bool runRecorded_ = false;  // Record Each Run was on at the run's Go
    QString recordProblem_;     // why the run's record stopped or never began; empty: none
    RunState state_ = RunState::idle;
    std::optional<std::chrono::steady_clock::time_point> ended_;
    std::unique_ptr<chart::ReadingsHistory> readings_;
    std::optional<std::chrono::steady_clock::time_point> readingsRun_;  // its run's start
    ReadingsChart* chart_ = nullptr;
};

}  // namespace fifo::window
