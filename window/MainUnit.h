#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QRect>
#include <QStringList>
#include <QWidget>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"
#include "window/pane_store.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QPushButton;

namespace Ui {
class TMainForm;
}

namespace fifo {

namespace run {
class Run;
}

class ReadingsList;
class TextPane;
class TickTimer;

// The program's one window: the settings column with Go and Stop on the left, the
// readings list, the results pane and the register trace pane on the right.
//
// Everything runs on the user-interface thread. A pass (PollTimeTimer) runs to
// completion inside one tick; the lines it appends are collected and handed to the
// panes once, when it ends, also when it ends with an exception.
class TMainForm final : public QWidget {
    Q_OBJECT

  public:
    // Runs FormCreate before returning, so the window is first shown with the device
    // list filled and the start-up lines in place. The library and the counter must
    // outlive the form.
    TMainForm(BoardLibrary& library, PerfCounter& counter, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Controls, named as in the stored layout (MainUnit.ui). PollTime is the pass
    // clock; a run is active exactly while it is enabled.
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

    // Handlers, connected to their controls in the constructor.
    void FormCreate();
    void GoButtonClick();
    void StopButtonClick();
    void PollTimeTimer();
    void DifferentialCheckClick();

    // The window operations through which discovery and the pass reach this window.
    WindowOps& windowOps();

    // Runs started by Go from now on append their record to `file`; none: no record.
    void setRecordFile(std::optional<std::filesystem::path> file);
    // The run in progress, or the last one; null before the first pass.
    const run::Run* currentRun() const { return run_.get(); }
    // Item `index` (0-7) of the Range group.
    QAbstractButton* rangeItem(int index) const;

  protected:
    bool bDifferential = false;  // DifferentialCheck as of its last click
    std::uint64_t passCount = 0;

  public:
    bool b16Channel = false;  // board 0 has two ADCs

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class Ops;

    // Output of the running handler, handed to the panes when it ends.
    struct PendingOutput {
        LineBatch results;
        LineBatch trace;
        QStringList volts;
        bool voltsReplaced = false;
    };

    // A control that keeps its place relative to the window's edges on resize.
    struct Anchored {
        QWidget* widget;
        QRect design;
        bool stretchWidth;
        bool stretchHeight;
        bool followBottom;  // moves with the bottom edge, keeping its height
    };

    void setUpFonts();
    void setUpRangeGroup();
    // Draws `box`'s caption whole and its frame line clear of the controls inside, the
    // first of which starts `firstChildTop` pixels below the box's top.
    void placeCaption(QGroupBox* box, int firstChildTop);
    void beginOutput() { ++collecting_; }
    void endOutput();
    void handOver();
    // One line in the results pane for an error that ended a handler's work early.
    void reportError(std::string_view what);
    void restoreIdle();
    // Where a keyboard user expects the focus at start-up and after Go and Stop: on the
    // Range group's selected item, where Enter starts a run while idle and does nothing
    // during one.
    void focusRangeGroup();
    // A new run on board `listIndex`, the previous one ended.
    void beginRun(int listIndex);
    void endRun(int reason);  // a record::EndReason

    std::unique_ptr<Ui::TMainForm> ui_;
    std::unique_ptr<Ops> ops_;
    BoardLibrary& library_;
    PerfCounter& counter_;
    QButtonGroup* rangeButtons_ = nullptr;
    PendingOutput pending_;
    int collecting_ = 0;
    QSize designSize_;
    std::vector<Anchored> anchored_;
    std::unique_ptr<run::Run> run_;
    std::optional<std::filesystem::path> recordFile_;
    bool recordStopShown_ = false;
};

// The introductory text of the register trace pane, one entry per line. The first
// line ends in a vertical tab (U+000B).
inline constexpr std::string_view traceIntroLines[] = {
    "This will show ALL register accesses, labeled with the PASS#.\v",
    "It will hide during the run to keep performance acceptable.  It will show ",
    "when you hit Stop",
};

}  // namespace fifo
