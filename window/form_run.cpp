/*
 * Takes a test run from Go to its end and keeps the status bar, the record and the chart's
 * readings in step with it. begin makes the Run and, if wanted, its record; pass does one tick's
 * work and reports whether an end is due; end closes the run. The Run stays after its end, so its
 * figures can still be shown until the next begin replaces it. A record that fails is reported but
 * does not stop the testing.
 */
#include "window/form_run.h"

#include <QSettings>
#include <QStandardPaths>

#include "run/record_name.h"
#include "run/run.h"
#include "window/qt_text.h"
#include "window/readings_chart.h"

namespace fifo::window {

namespace {

constexpr const char* programName = "fifo-depth-test";

// The settings as the record states them, with the board `board` of the device list.
run::RunSettings settingsNow(int board, const common::PassSettings& s) {
    return {board, s.rangeIndex, s.differential, s.sleep, run::defaultInterval.count()};
}

}  // namespace

FormRun::FormRun(board::BoardLibrary& library, board::PerfCounter& counter, common::WindowOps& ops,
                 RunStatusBar& statusBar, std::function<bool()> recordRuns,
                 std::function<void(std::string_view)> reportError)
    : library_(library),
      counter_(counter),
      ops_(ops),
      statusBar_(statusBar),
      recordRuns_(std::move(recordRuns)),
      reportError_(std::move(reportError)),
      readings_(std::make_unique<chart::ReadingsHistory>()) {}

FormRun::~FormRun() = default;

void FormRun::keepReadings(const run::PassResult& result) {
    static_assert(chart::maxEntries >= depth_check::maxWordsRead,
                  "the chart keeps every readings-list entry");
    const auto now = run::SteadyClock::now();
    // The history covers one run, told apart by its start time. It is cleared at the first pass of
    // a new run and not in begin, so the earlier readings stay until there are new ones.
    if (readingsRun_ != run_->startedAt()) {
        readings_->clear();
        readingsRun_ = run_->startedAt();
    }
    const depth_check::PassOutcome& o = result.outcome;
    const common::PassSettings settings = ops_.settings();
    readings_->add({std::chrono::duration_cast<chart::Micros>(now - run_->startedAt()),
                    o.pass,
                    result.failed,
                    {settings.rangeIndex, settings.differential},
                    o.wordsRead()});
    // The readings are kept whether or not there is a chart to tell.
    if (chart_ != nullptr) {
        chart_->dataChanged();
    }
}

std::filesystem::path recordsFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The empty path is passed on as it is; openRunRecord turns it into a message, where appending
    // "records" would have made a relative path.
    if (base.isEmpty()) {
        return {};
    }
    return std::filesystem::path(base.toStdU16String()) / "records";
}

void FormRun::begin(int listIndex, std::string_view deviceEntry,
                    const std::optional<discovery::BoardIdentification>& board0, bool twoAdcs,
                    const run::RunDetails& details) {
    run_.reset();  // ends the previous run's record, if it had one
    recordStopShown_ = false;
    recordFile_.reset();
    runRecorded_ = false;
    // The record's fields are cleared before openRunRecord, which fills recordFile_ or
    // recordProblem_ for the new run.
    recordProblem_.clear();
    ended_.reset();
    run::RunInfo info;
    info.program = programName;
    if (const auto* loaded = dynamic_cast<const board::LoadedLibrary*>(&library_)) {
        info.library = loaded->filePath();
    }
    info.boards.push_back(run::describeBoard(listIndex, deviceEntry, board0, twoAdcs));
    std::unique_ptr<run::RecordWriter> record = openRunRecord(info.boards.back());
    info.settings = settingsNow(listIndex, ops_.settings());
    info.details = details;
    // `record` is null when recording is off or failed; the run starts all the same.
    run_ = std::make_unique<run::Run>(std::move(info), run::StopRules{}, std::move(record));
    state_ = RunState::running;
    // showRecord reads run_ and state_, so both are set first.
    showRecord();
}

std::optional<record::EndReason> FormRun::pass(bool stopAtFirstFailure, bool lateTick) {
    if (!run_) {
        return std::nullopt;  // the clock runs only after Go; a tick before one does nothing
    }
    // The controls are read anew at every tick, so a change made during the run reaches the Run
    // before the pass that uses it.
    run_->settingsChanged(settingsNow(ops_.selectedDevice(), ops_.settings()));
    run_->setStopOnFailure(stopAtFirstFailure);
    run_->beginTick(lateTick);
    // Guarded: an exception in the pass is one results line and a failed pass.
    const run::PassResult& result = run_->pass(0, ops_, library_, counter_);
    keepReadings(result);
    run_->endTick();
    // Checked after endTick, so a record that stopped anywhere in this tick is reported in the
    // same tick.
    noteRecordStop();
    // A due end is only returned: run_ and state_ stay as they are until end() is called with a
    // reason.
    return run_->endDue(std::chrono::steady_clock::now());
}

std::unique_ptr<run::RecordWriter> FormRun::openRunRecord(const record::BoardInfo& board) {
    const std::filesystem::path folder = recordsFolder();
    if (!recordRuns_()) {
        return nullptr;
    }
    // Set before anything can fail, so that showRecord treats a run whose record could not be
    // opened as one with a problem, not as one with recording off.
    runRecorded_ = true;
    std::string error;
    std::unique_ptr<run::RecordWriter> record;
    std::error_code folderError;
    if (folder.empty()) {
        error = "this system names no folder for the program's data";
    } else if (std::filesystem::create_directories(folder, folderError); folderError) {
        error = "cannot create the records folder " + fromPath(folder).toStdString() + ": " +
                folderError.message();
    } else {
        std::filesystem::path file;
        std::string name = recordFileName(std::chrono::system_clock::now(), board.index);
        // The setting is read at each Go, so a change applies from the next run on and leaves a
        // record already open alone.
        if (QSettings().value(compressRecordsKey, false).toBool()) {
            name += ".zst";
        }
        record = run::openFreeRecord(folder / name, file, error);
        if (record) {
            // The path kept is the one openFreeRecord gives back in `file`, not the one asked for.
            recordFile_ = file;
        }
    }
    if (!record) {
        reportError_("Error, run not recorded: " + error);
        recordProblem_ = QStringLiteral("not recorded: ") + fromUtf8(error);
        return nullptr;
    }
    return record;
}

void FormRun::end(record::EndReason reason) {
    if (run_) {
        run_->end(reason);
        // From here on figures() measures up to this moment, so the elapsed time stands still
        // after the end.
        ended_ = std::chrono::steady_clock::now();
        state_ =
            reason == record::EndReason::failure ? RunState::stoppedAtFailure : RunState::stopped;
        // The record's last lines may have failed.
        noteRecordStop();
        showRecord();
        showRunStatus();
    }
}

void FormRun::noteRecordStop() {
    // One report per run: this is called after every pass and again at the end, and begin resets
    // the flag.
    if (recordStopShown_ || !run_) {
        return;
    }
    if (const auto reason = run_->recordStopped()) {
        recordStopShown_ = true;
        const std::string text = "record stopped: " + *reason;
        reportError_(text);
        recordProblem_ = fromUtf8(text);
        showRecord();
    }
}

void FormRun::showRecord() {
    // Recording can be switched during a run, so `on` speaks for the next Go and runRecorded_ for
    // this run. Switched off midway, a recorded run still shows its file, with !on passed as true;
    // once it has ended, the choice is shown instead.
    const bool on = recordRuns_();
    const bool running = state_ == RunState::running;
    const QString folder = fromPath(recordsFolder());
    // A run's record is shown while it runs, and after it while the next Go records too;
    // otherwise what the next Go does.
    if (run_ && runRecorded_ && (on || running)) {
        if (!recordProblem_.isEmpty()) {
            statusBar_.showRecordProblem(
                recordProblem_, recordFile_ ? fromPath(*recordFile_) : QString(), folder, !on);
        } else if (recordFile_) {
            statusBar_.showRecordFile(fromPath(*recordFile_), !on);
        }
        return;
    }
    // The second argument is true when recording was switched on during a run that began without
    // it.
    statusBar_.showRecordChoice(on, on && running, folder);
}

void FormRun::showRunStatus() {
    if (statusBar_.isHidden()) {
        return;  // brought up to date when shown
    }
    statusBar_.showFiguresNow(figures());
}

void FormRun::showPassStatus() {
    if (statusBar_.isHidden()) {
        return;  // brought up to date when shown
    }
    statusBar_.showFigures(figures());
}

// During a run the board shown is the run's own, whatever is selected in the list; begin gives
// each run one board, so the first tally is the one.
void FormRun::showBoard(int selected, const RunDetailTexts& details) {
    if (state_ == RunState::running) {
        // As the run's record names it.
        const record::BoardInfo& board = run_->tallies().front().board;
        statusBar_.showBoard(fromUtf8(boardText(board.index, board.serial)));
        return;
    }
    statusBar_.showBoard(
        fromUtf8(boardText(selected, details.forRun(selected).serialOf(selected))));
}

RunFigures FormRun::figures() const {
    RunFigures f;
    f.state = state_;
    if (run_) {
        f.passes = run_->passes();
        f.failed = run_->failed();
        for (const record::BoardTally& tally : run_->tallies()) {
            // Among the boards' last entries the highest pass number wins: with 12 and 40, pass 40
            // and its time are taken. Without an entry both fields keep their defaults.
            if (tally.last && tally.last->pass > f.lastFailurePass) {
                f.lastFailurePass = tally.last->pass;
                f.lastFailureTime = tally.last->time;
            }
        }
        const auto until = ended_.value_or(std::chrono::steady_clock::now());
        // duration_cast drops the fraction, so 90.7 seconds count as 90.
        f.elapsed = std::chrono::duration_cast<std::chrono::seconds>(until - run_->startedAt());
    }
    return f;
}

}  // namespace fifo::window
