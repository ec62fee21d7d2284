#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <QMainWindow>
#include <QPointer>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "chart/readings_history.h"
#include "common/window_ops.h"
#include "discovery/discovery.h"
#include "limits/limits.h"
#include "record/record_format.h"
#include "record/tally.h"
#include "window/form_ops.h"
#include "window/form_run.h"
#include "window/pane_store.h"
#include "window/report_launcher.h"
#include "window/run_details.h"
#include "window/run_status.h"
#include "window/text_pane.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QMenu;
class QMessageBox;
class QPushButton;

namespace Ui {
class TMainForm;
}

namespace fifo::run {
class RecordWriter;
class Run;
struct PassResult;
}  // namespace fifo::run

namespace fifo::window {

class ControlLayout;
class DatabaseStatus;
class FormOps;
class FormRun;
class PaneOutput;
class ReadingsChart;
class ReadingsList;
class ReportJob;
class ReportLauncher;
class RunStatusBar;
class TextPane;
class TickTimer;

// The program's one window: the settings column with Go and Stop on the left, the
// readings list, the results pane and the register trace pane on the right, between a
// menu bar and a status bar that shows the run's verdict at a glance.
//
// With Record Each Run on, each run is recorded in a file of its own in the records
// folder. It is off unless the operator turned it on, which is kept between sessions
// (QSettings), or an administrator preset it; Stop at First Failure is never kept. A
// session in which the operator turns neither on writes no file and stores no setting.
// The same holds for Run Details: they are stored only when the operator confirms them.
//
// Everything runs on the user-interface thread. A pass (PollTimeTimer) runs to
// completion inside one tick; the lines it appends are collected and handed to the
// panes once, when it ends, also when it ends with an exception.
class TMainForm final : public QMainWindow {
    Q_OBJECT

  public:
    // Runs FormCreate before returning, so the window is first shown with the device
    // list filled and the start-up lines in place. The library and the counter must
    // outlive the form.
    TMainForm(board::BoardLibrary& library, board::PerfCounter& counter, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Handlers, connected to their controls in the constructor.
    void FormCreate();
    void GoButtonClick();
    void StopButtonClick();
    // The program is being ended from outside (a signal): the run in progress, if any,
    // ends with `reason`, its record's run_end on the disk when this returns.
    void endRunFromOutside(record::EndReason reason);
    void PollTimeTimer();
    void DifferentialCheckClick();

    // The window operations through which discovery and the pass reach this window.
    common::WindowOps& windowOps() { return *ops_; }

    // Where each recorded run gets its file: AppLocalDataLocation/records.
    std::filesystem::path recordsFolder() const { return ::fifo::window::recordsFolder(); }
    // The record file of the run in progress or the last one; none when not recorded.
    const std::optional<std::filesystem::path>& recordFile() const { return runs_->recordFile(); }
    // The run in progress, or the last one; null before the first pass.
    const run::Run* currentRun() const { return runs_->run(); }
    // Brings the status bar up to date with the run at once, as when a run starts or
    // ends; sets only what changed. After a pass it is brought up to date at most once
    // in RunStatusBar::minShowInterval. A hidden status bar is left as it is and brought
    // up to date when shown.
    void showRunStatus() { runs_->showRunStatus(); }

    // Every line the results or trace pane keeps, into `path`. Empty on success, else
    // the error, naming the file.
    QString saveResults(const QString& path) { return Memo1->saveTo(path); }
    QString saveTrace(const QString& path) { return Memo2->saveTo(path); }
    // The text of Help > About.
    QString aboutText() const;

    // The volts of the current or last run's passes, kept whether the chart is open or
    // not.
    const chart::ReadingsHistory& readingsHistory() const { return runs_->readings(); }
    // View > Readings Chart: opens the chart window, made on first use, or brings it to
    // the front.
    void openReadingsChart();
    ReadingsChart* readingsChart() const { return chart_.get(); }
    // Puts the trace pane's cursor on pass `pass`'s PASS header and scrolls it into
    // view. Empty when done, else why not: the pane is hidden during a run, and keeps
    // only its last lines.
    QString showPassInTrace(std::uint64_t pass);
    // Item `index` (0-7) of the Range group.
    QAbstractButton* rangeItem(int index) const;

    // Run > Run Details…: opens the dialog (modal while open) with the details as they
    // are now, or brings it to the front. Confirmed, they are kept and recorded with each
    // run from the next Go on; when it closes, the focus is back where it was.
    void openRunDetails();
    RunDetailsDialog* runDetailsDialog() const { return detailsDialog_; }
    // What the runs to come record.
    const RunDetailTexts& runDetails() const { return details_; }

    // Run > Limits…: picks a limits file, then chooseLimits. Run > Clear Limits: the runs
    // from the next Go on are not checked. Either choice is kept (QSettings key
    // `limits/file`, presettable by an administrator) and shown in the status bar.
    void openLimits();
    // Takes `path` as the limits file of the runs from the next Go on, when it can be
    // used; else a message box names the file, the line and the fault, and the choice
    // stays as it was. True when taken.
    bool chooseLimits(const QString& path);
    void clearLimits();
    // The limits file chosen, empty for none.
    const QString& limitsFile() const { return limitsFile_; }
    // The last message box of Run > Limits… or of a Go refused for its limits file; null
    // when there is none.
    QMessageBox* limitsMessage() const;

    // File > Open Report: the report of the current or last run's record, as openReportOf.
    void openReport();
    // File > Open Record…: picks a record, then as openReportOf.
    void openRecord();
    // Writes the HTML report of `record` next to it (reportFileOf) off the window's
    // thread, with progress in the status bar when it takes more than half a second, and opens
    // it with the desktop's browser. What goes wrong is said in a message box that names
    // the file and the reason. One report at a time: the items wait meanwhile.
    void openReportOf(const std::filesystem::path& record) { reports_->open(record); }
    // The report's file: the record's name with the extension .html (a record that
    // already ends in .html gets a second one, so that it is never overwritten).
    static std::filesystem::path reportFileOf(const std::filesystem::path& record) {
        return ReportLauncher::reportFileOf(record);
    }
    // The report being written, its progress in the status bar (a bar and Cancel) and
    // the last message box of Open Report; null when there is none.
    ReportJob* reportJob() const;
    QWidget* reportProgress() const { return reports_->progress(); }
    QMessageBox* reportMessage() const;
    // The status bar's database part, which forwards each recorded run to the database
    // that Database/url names (window/database_status.h).
    DatabaseStatus* databaseStatus() const { return database_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Controls, named as in the stored layout (MainUnit.ui), and found by those names
    // (findChild). PollTime is the pass clock; a run is active exactly while it is
    // enabled. ClientArea holds the layout's controls between the menu bar and the
    // status bar.
    QWidget* ClientArea = nullptr;
    QFrame* Panel1 = nullptr;
    TickTimer* PollTime = nullptr;
    ReadingsList* VoltsList = nullptr;
    QGroupBox* RangeRadios = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* DeviceCombo = nullptr;
    QCheckBox* DifferentialCheck = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* GoButton = nullptr;
    QPushButton* StopButton = nullptr;
    TextPane* Memo1 = nullptr;
    TextPane* Memo2 = nullptr;
    QCheckBox* doSleep = nullptr;
    RunStatusBar* StatusBar = nullptr;

    // Menus, found by their names too. No mnemonic takes G or S: Alt+G and Alt+S are
    // Go's and Stop's.
    QMenu* FileMenu = nullptr;
    QAction* SaveResultsItem = nullptr;
    QAction* SaveTraceItem = nullptr;
    QAction* OpenReportItem = nullptr;  // Ctrl+R
    QAction* OpenRecordItem = nullptr;
    QAction* OpenRecordsItem = nullptr;
    QAction* QuitItem = nullptr;
    QMenu* RunMenu = nullptr;
    QAction* GoItem = nullptr;
    QAction* StopItem = nullptr;
    QAction* StopAtFirstFailureItem = nullptr;  // checkable, off at start, never kept
    QAction* RecordRunsItem = nullptr;  // checkable, off unless kept or preset; from the next Go
    QAction* RunDetailsItem = nullptr;
    QAction* LimitsItem = nullptr;       // kept or preset: the runs' limits file
    QAction* ClearLimitsItem = nullptr;  // enabled while a file is chosen
    QMenu* ViewMenu = nullptr;
    QAction* ReadingsChartItem = nullptr;  // Ctrl+T
    QMenu* HelpMenu = nullptr;
    QAction* AboutItem = nullptr;

    // The form's fields, as the window operations read and set them.
    bool bDifferential = false;  // DifferentialCheck as of its last click
    std::uint64_t passCount = 0;
    bool b16Channel = false;  // board 0 has two ADCs

    // The stored layout's controls, their fonts, captions and places.
    void setUpControls();
    void connectControls();
    void setUpMenus();
    // Where a keyboard user expects the focus at start-up: on the Range group's selected
    // item, where Enter starts a run while idle and does nothing during one, and Esc
    // stops one.
    void focusRangeGroup();
    // Go and Stop, however pressed, leave the focus on `focused`, the control that had it
    // before, so that a text pane keeps taking Enter and Esc; only when they disabled or
    // hid that control (a button pressed with Space or Enter, the trace pane at Go) does
    // the focus go to the Range group's selected item.
    void keepFocus(QWidget* focused);
    // A new run on board `listIndex`, the previous one ended.
    void beginRun(int listIndex, std::optional<limits::Limits> limits);
    // Stop's steps, ending the run in progress with `reason`; also what leaves the
    // window idle after a Go that failed, when no run is in progress.
    void stopRun(record::EndReason reason);
    // The status bar's record part as Record Each Run and the run stand now.
    void showRecord() { runs_->showRecord(); }
    void setUpViewMenu();
    void openRecordsFolder();
    // The board part of the status bar: the run's board and serial number during a run,
    // otherwise the selected board's with the serial number the next Go records.
    void showBoard();
    void confirmRunDetails(const RunDetailTexts& details);
    // Opens `dialog`, modal to the window while it is open (window/modal_dialog.h).
    void openModal(QDialog* dialog);
    void showReportMessage(const QString& text);
    // The limits file read again for a run, or none when no file is chosen; false (and a
    // message box) when it cannot be used.
    bool limitsForRun(std::optional<limits::Limits>& limits);
    void showLimitsMessage(const QString& text);
    void showLimits();

    std::unique_ptr<Ui::TMainForm> ui_;
    std::unique_ptr<PaneOutput> output_;
    std::unique_ptr<FormOps> ops_;
    board::BoardLibrary& library_;
    board::PerfCounter& counter_;
    QButtonGroup* rangeButtons_ = nullptr;
    std::unique_ptr<ControlLayout> layout_;
    std::optional<discovery::BoardIdentification> board0_;  // what FormCreate read from board 0
    std::unique_ptr<FormRun> runs_;
    DatabaseStatus* database_ = nullptr;
    std::unique_ptr<ReadingsChart> chart_;  // goes before the history it draws
    RunDetailTexts details_;
    QPointer<RunDetailsDialog> detailsDialog_;
    ReportLauncher* reports_ = nullptr;  // a child
    QPointer<QMessageBox> reportMessage_;
    QString limitsFile_;  // empty: none
    QPointer<QMessageBox> limitsMessage_;
};

// The introductory text of the register trace pane, one entry per line. The first
// line ends in a vertical tab (U+000B).
inline constexpr std::string_view traceIntroLines[] = {
    "This will show ALL register accesses, labeled with the PASS#.\v",
    "It will hide during the run to keep performance acceptable.  It will show ",
    "when you hit Stop",
};

}  // namespace fifo::window
