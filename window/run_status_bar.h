#pragma once

#include <chrono>

#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <QTimer>

#include "window/run_status.h"

namespace fifo::window {

// A label that opens a folder in the desktop's file manager when clicked.
class FolderLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit FolderLabel(QWidget* parent = nullptr);
    void setFolder(const QString& folder) { folder_ = folder; }
    const QString& folder() const { return folder_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString folder_;
};

// The window's status bar: the run's state, its passes, its failed passes with their
// share (red when any), its last failure, its elapsed time, and its record file.
// Each part is set again only when its text changes.
//
// Figures that change faster than a person can read are shown at most once in
// minShowInterval: each shown change repaints the bar, and a repaint after every one of
// many back-to-back passes made each of those passes some 11 us slower on the
// development machine (the pass's code and data no longer in the processor's caches). A
// run's passes, 100 ms apart, are each shown as they come.
class RunStatusBar final : public QStatusBar {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds minShowInterval{100};

    explicit RunStatusBar(QWidget* parent = nullptr);

    // Shows `figures` at once when the state changed or the bar showed figures last
    // minShowInterval ago or more; otherwise they are shown, or later ones in their
    // place, when that interval is over.
    void showFigures(const RunFigures& figures);
    // Shows `figures` at once, and drops any that were waiting.
    void showFiguresNow(const RunFigures& figures);
    // Whether figures wait for their interval.
    bool figuresWaiting() const { return waiting_.isActive(); }
    // The board of the run (or of the next Go) and its serial number, after the state.
    // Set when the run starts or the operator changes them, not with each pass.
    void showBoard(const QString& text);

    // No run's record to show: whether the next Go records its run, and when not, how to
    // turn recording on; with `fromNextGo`, recording was turned on during a run that is
    // not recorded. A click opens the records folder.
    void showRecordChoice(bool on, bool fromNextGo, const QString& folder);
    // The run's record is being (or was) written to `file`; a name too long for the part
    // is elided in the middle, the tooltip has the whole path. With `offFromNextGo`,
    // recording was turned off during the run.
    void showRecordFile(const QString& file, bool offFromNextGo);
    // The record of `file` stopped, or could not be started (no file): in red.
    void showRecordProblem(const QString& text, const QString& file, const QString& folder,
                           bool offFromNextGo);

    // The limits file the next Go checks the readings against (`path`, empty: none):
    // "Limits: lim.csv", the whole path in the tooltip, or "Limits: none".
    void showLimits(const QString& path);
    // Where Open Report wrote its last page (`page`, the whole path): a part at the bar's
    // end, made on first use, the path elided in the middle and whole in its tooltip.
    void showReportPage(const QString& page);
    // That part; null before the first page.
    QLabel* reportPageLabel() const { return reportPage_; }

    QLabel* stateLabel() const { return state_; }
    QLabel* boardLabel() const { return board_; }
    QLabel* limitsLabel() const { return limits_; }
    QLabel* passesLabel() const { return passes_; }
    QLabel* failedLabel() const { return failed_; }
    QLabel* lastFailureLabel() const { return lastFailure_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    FolderLabel* recordLabel() const { return record_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setFigures(const RunFigures& figures);
    // The record part: `lead`, then `name` elided in the middle to what room the part
    // leaves it, then `trail`. Its accessible name is the whole text.
    void setRecord(const QString& lead, const QString& name, const QString& trail,
                   const QString& tip, const QString& folder, bool alarm);
    void fitRecordName();

    QLabel* state_;
    QLabel* board_;
    QLabel* limits_;
    QLabel* passes_;
    QLabel* failed_;
    QLabel* lastFailure_;
    QLabel* elapsed_;
    FolderLabel* record_;
    QLabel* reportPage_ = nullptr;
    QString recordLead_;
    QString recordName_;
    QString recordTrail_;
    RunFigures shown_;
    bool anyShown_ = false;
    std::chrono::steady_clock::time_point shownAt_;
    RunFigures next_;  // shown when waiting_ times out
    QTimer waiting_;
    QPalette alarm_;
};

}  // namespace fifo::window
