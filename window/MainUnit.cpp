#include "window/MainUnit.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "common/decimal_separator.h"
#include "common/text_format.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "record/record_format.h"
#include "run/run.h"
#include "ui_MainUnit.h"
#include "window/readings_list.h"
#include "window/text_pane.h"
#include "window/tick_timer.h"

namespace fifo {

namespace {

constexpr std::chrono::milliseconds passInterval{100};
constexpr int fontPixels = 11;
constexpr int voltsItemPixels = 11;
constexpr int rangeItems = 8;
constexpr const char* programName = "fifo-depth-test";

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Whether `font` draws its glyphs with one advance, narrow and wide alike. Asked of
// the glyphs, not of the face's fixed-pitch flag, which some monospace faces do not set.
bool drawsMonospace(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(QLatin1Char('M'));
    return advance > 0 && metrics.horizontalAdvance(QLatin1Char('i')) == advance &&
           metrics.horizontalAdvance(QLatin1Char('.')) == advance &&
           metrics.horizontalAdvance(QLatin1Char('W')) == advance;
}

QFont sizedFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// An installed family that draws monospace at `pixels`: the one the system substitutes
// for its fixed-pitch font, else the first fixed-pitch family that really draws so.
// Named outright so that no substitution of a family that is not installed decides the
// face: fontconfig may substitute a proportional one ("Lucida Console" to DejaVu Sans).
QString installedMonospaceFamily(int pixels) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(pixels);
    const QString substitute = QFontInfo(fixed).family();
    if (drawsMonospace(sizedFont(substitute, pixels))) {
        return substitute;
    }
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (QFontDatabase::isFixedPitch(family) && drawsMonospace(sizedFont(family, pixels))) {
            return family;
        }
    }
    return substitute;
}

// A monospace font `pixels` high: the first of `families` that is installed, else an
// installed monospace family.
QFont monospaceFont(QStringList families, int pixels) {
    families.push_back(installedMonospaceFamily(pixels));
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// The window operations of the form. A separate object because the operations'
// accessor names are those of the form's fields (passCount, b16Channel).
class TMainForm::Ops final : public WindowOps {
  public:
    explicit Ops(TMainForm& form) : f_(form) {}

    int selectedDevice() const override { return f_.DeviceCombo->currentIndex(); }
    void clearDevices() override { f_.DeviceCombo->clear(); }
    void addDevice(std::string_view text) override {
        // A combo box selects its first item by itself; the device list is selected
        // only by selectDevice.
        const int selected = f_.DeviceCombo->currentIndex();
        f_.DeviceCombo->addItem(fromUtf8(text));
        if (selected < 0) {
            f_.DeviceCombo->setCurrentIndex(-1);
        }
    }
    int deviceCount() const override { return f_.DeviceCombo->count(); }
    void selectDevice(int index) override { f_.DeviceCombo->setCurrentIndex(index); }

    int rangeIndex() const override { return f_.rangeButtons_->checkedId(); }
    bool differentialChecked() const override { return f_.DifferentialCheck->isChecked(); }
    bool sleepChecked() const override { return f_.doSleep->isChecked(); }

    std::uint64_t passCount() const override { return f_.passCount; }
    void setPassCount(std::uint64_t count) override { f_.passCount = count; }
    bool b16Channel() const override { return f_.b16Channel; }
    void setB16Channel(bool twoAdcs) override { f_.b16Channel = twoAdcs; }

    void clearVolts() override {
        f_.pending_.volts.clear();
        f_.pending_.voltsReplaced = true;
        flushOutsideHandler();
    }
    void appendVolts(std::string_view line) override {
        PendingOutput& p = f_.pending_;
        if (!p.voltsReplaced) {
            p.volts = f_.VoltsList->lines();
            p.voltsReplaced = true;
        }
        // A line break inside a text starts a further item, as in the text panes.
        LineBatch split;
        split.add(line);
        for (const QString& item : fromUtf8(split.text()).split(QLatin1Char('\n'))) {
            p.volts.push_back(item);
        }
        flushOutsideHandler();
    }
    void appendResults(std::string_view line) override {
        f_.pending_.results.add(line);
        flushOutsideHandler();
    }
    void appendTrace(std::string_view line) override {
        f_.pending_.trace.add(line);
        flushOutsideHandler();
    }

  private:
    // Outside a handler each operation reaches its pane at once.
    void flushOutsideHandler() {
        if (f_.collecting_ == 0) {
            f_.handOver();
        }
    }

    TMainForm& f_;
};

TMainForm::TMainForm(BoardLibrary& library, PerfCounter& counter, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      ops_(std::make_unique<Ops>(*this)),
      library_(library),
      counter_(counter) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    VoltsList = ui_->VoltsList;
    RangeRadios = ui_->RangeRadios;
    GroupBox1 = ui_->GroupBox1;
    DeviceCombo = ui_->DeviceCombo;
    DifferentialCheck = ui_->DifferentialCheck;
    Panel2 = ui_->Panel2;
    GoButton = ui_->GoButton;
    StopButton = ui_->StopButton;
    Memo1 = ui_->Memo1;
    Memo2 = ui_->Memo2;
    doSleep = ui_->doSleep;
    PollTime = new TickTimer(passInterval, this);
    PollTime->setObjectName(QStringLiteral("PollTime"));

    // The face colour of buttons behind every control.
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    setUpFonts();
    setUpRangeGroup();
    placeCaption(GroupBox1, DeviceCombo->y());
    placeCaption(RangeRadios, rangeItem(0)->y());
    VoltsList->setItemHeight(voltsItemPixels);

    designSize_ = size();
    anchored_ = {
        {Panel1, Panel1->geometry(), false, true, false},
        {Panel2, Panel2->geometry(), false, false, true},
        {Memo1, Memo1->geometry(), false, true, false},
        {Memo2, Memo2->geometry(), true, true, false},
    };

    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(DifferentialCheck, &QCheckBox::clicked, this, &TMainForm::DifferentialCheckClick);
    connect(PollTime, &TickTimer::timeout, this, &TMainForm::PollTimeTimer);

    for (std::string_view line : traceIntroLines) {
        pending_.trace.add(line);
    }
    handOver();

    // Enter starts a run at once.
    focusRangeGroup();

    FormCreate();
}

TMainForm::~TMainForm() {
    // Closing the window ends a run in progress; its record says so.
    if (PollTime->isEnabled()) {
        endRun(static_cast<int>(record::EndReason::closed));
    }
}

void TMainForm::setRecordFile(std::optional<std::filesystem::path> file) {
    recordFile_ = std::move(file);
}

WindowOps& TMainForm::windowOps() {
    return *ops_;
}

QAbstractButton* TMainForm::rangeItem(int index) const {
    return rangeButtons_->button(index);
}

void TMainForm::focusRangeGroup() {
    rangeItem(rangeButtons_->checkedId())->setFocus(Qt::OtherFocusReason);
}

void TMainForm::setUpFonts() {
    const QFont consolas =
        monospaceFont({QStringLiteral("Consolas"), QStringLiteral("Lucida Console")}, fontPixels);
    setFont(consolas);
    Memo1->setFont(consolas);
    Memo2->setFont(consolas);
    VoltsList->setFont(
        monospaceFont({QStringLiteral("Lucida Console"), QStringLiteral("Consolas")}, fontPixels));
}

void TMainForm::placeCaption(QGroupBox* box, int firstChildTop) {
    // The form's frames are tight: DeviceCombo starts 11 pixels below the top of its
    // frame. As in the form, the caption sits at the frame's top left and the frame line
    // runs through the middle of the caption's capitals, behind it; the caption's
    // baseline is put as low as the first control below it allows, with its glyphs
    // whole. The empty space above the glyphs may lie above the frame's top edge.
    const QFontMetrics metrics(box->font());
    const QRect ink = metrics.tightBoundingRect(box->title());  // relative to the baseline
    int baseline = std::min(metrics.ascent(), firstChildTop - 1 - ink.bottom());
    baseline = std::max(baseline, -ink.top());
    const int frameTop = std::max(0, baseline - metrics.capHeight() / 2);
    const QString name = box->objectName();
    box->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: 1px solid palette(mid); "
                                      "border-radius: 2px; margin-top: %2px; }"
                                      "QGroupBox#%1::title { subcontrol-origin: margin; "
                                      "subcontrol-position: top left; left: 8px; top: %3px; "
                                      "padding: 0px 2px; background-color: palette(window); }")
                           .arg(name)
                           .arg(frameTop)
                           .arg(baseline - metrics.ascent()));
}

void TMainForm::setUpRangeGroup() {
    rangeButtons_ = ui_->RangeButtons;
    // The item's index is its range code.
    QAbstractButton* const items[rangeItems] = {
        ui_->RangeItem0, ui_->RangeItem1, ui_->RangeItem2, ui_->RangeItem3,
        ui_->RangeItem4, ui_->RangeItem5, ui_->RangeItem6, ui_->RangeItem7,
    };
    for (int i = 0; i < rangeItems; ++i) {
        rangeButtons_->setId(items[i], i);
    }
    // The group is one stop in the Tab order, at its selected item; the arrow keys
    // move within it.
    auto tabStopAtChecked = [this] {
        for (QAbstractButton* b : rangeButtons_->buttons()) {
            b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    connect(rangeButtons_, &QButtonGroup::idToggled, this, tabStopAtChecked);
    tabStopAtChecked();
}

void TMainForm::endOutput() {
    if (--collecting_ == 0) {
        handOver();
    }
}

void TMainForm::handOver() {
    if (pending_.voltsReplaced) {
        VoltsList->setLines(pending_.volts);
        pending_.volts.clear();
        pending_.voltsReplaced = false;
    }
    Memo1->appendBatch(pending_.results);
    pending_.results.clear();
    Memo2->appendBatch(pending_.trace);
    pending_.trace.clear();
}

void TMainForm::reportError(std::string_view what) {
    beginOutput();
    try {
        pending_.results.add(what);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
    endOutput();
}

void TMainForm::FormCreate() {
    beginOutput();
    try {
        ::fifo::FormCreate(*ops_, library_);
    } catch (const std::exception& e) {
        pending_.results.add("Error, start-up ended early: " + std::string(e.what()));
    } catch (...) {
        pending_.results.add("Error, start-up ended early: unknown error");
    }
    endOutput();
}

void TMainForm::GoButtonClick() {
    StopButton->setEnabled(true);
    Memo2->setVisible(false);
    const int listIndex = DeviceCombo->currentIndex();
    try {
        // Reset, input mode, rate: in this order, for the board selected now.
        startRun(library_, listIndex, bDifferential);
        beginRun(listIndex);
    } catch (const std::exception& e) {
        restoreIdle();
        reportError("Error, run not started: " + std::string(e.what()));
        return;
    } catch (...) {
        restoreIdle();
        reportError("Error, run not started: unknown error");
        return;
    }
    PollTime->setEnabled(true);
    GoButton->setEnabled(false);
    // Disabling Go has moved the focus on to Stop, where the Enter that follows a click
    // on Go would end the run at once.
    focusRangeGroup();
}

void TMainForm::StopButtonClick() {
    if (PollTime->isEnabled()) {
        endRun(static_cast<int>(record::EndReason::stop));
    }
    GoButton->setEnabled(true);
    PollTime->setEnabled(false);
    StopButton->setEnabled(false);
    // Shows the trace of every pass of the run (its tail; earlier lines load on
    // scrolling up).
    Memo2->setVisible(true);
    focusRangeGroup();
}

void TMainForm::restoreIdle() {
    GoButton->setEnabled(true);
    PollTime->setEnabled(false);
    StopButton->setEnabled(false);
    Memo2->setVisible(true);
    focusRangeGroup();
}

void TMainForm::DifferentialCheckClick() {
    bDifferential = DifferentialCheck->isChecked();
    if (!PollTime->isEnabled()) {
        return;  // reaches the library at the next Go
    }
    // The board selected now, which may differ from the one of Go.
    const int listIndex = DeviceCombo->currentIndex();
    try {
        library_.ADC_SetDifferential(boardIndex(listIndex), differentialFlag(bDifferential));
    } catch (const std::exception& e) {
        reportError("Error, input mode not set: " + std::string(e.what()));
    } catch (...) {
        reportError("Error, input mode not set: unknown error");
    }
}

void TMainForm::beginRun(int listIndex) {
    run_.reset();  // ends the previous run's record, if it had one
    recordStopShown_ = false;
    run::RunInfo info;
    info.program = programName;
    if (const auto* loaded = dynamic_cast<const LoadedLibrary*>(&library_)) {
        info.library = loaded->filePath();
    }
    record::BoardInfo board;
    board.index = listIndex;
    board.name = DeviceCombo->itemText(listIndex).toStdString();
    if (const auto blank = board.name.find("] "); board.name.starts_with('[') &&
                                                 blank != std::string::npos) {
        board.name.erase(0, blank + 2);  // "[k] name": the name
    }
    board.adcs = b16Channel ? 2 : 1;
    std::unique_ptr<run::RecordWriter> record;
    if (recordFile_) {
        // Read only for the record: a run without one makes no further board call.
        const BoardIdentification id = identifyBoard(library_, boardIndex(listIndex));
        board.deviceId = id.deviceId;
        board.revision = id.revision;
        std::string error;
        record = run::openRecord(*recordFile_, error);
        if (!record) {
            reportError("Error, run not recorded: " + error);
        }
    }
    info.boards.push_back(std::move(board));
    info.settings = {listIndex, rangeButtons_->checkedId(), DifferentialCheck->isChecked(),
                     doSleep->isChecked(), passInterval.count()};
    run_ = std::make_unique<run::Run>(std::move(info), run::StopRules{}, std::move(record));
}

void TMainForm::endRun(int reason) {
    if (run_) {
        run_->end(static_cast<record::EndReason>(reason));
    }
}

void TMainForm::PollTimeTimer() {
    beginOutput();
    try {
        if (!run_) {
            // A tick without Go (a test's): counted all the same.
            beginRun(DeviceCombo->currentIndex());
        }
        run_->settingsChanged({DeviceCombo->currentIndex(), rangeButtons_->checkedId(),
                               DifferentialCheck->isChecked(), doSleep->isChecked(),
                               passInterval.count()});
        // Guarded: an exception in the pass is one results line and a failed pass.
        run_->pass(0, *ops_, library_, counter_);
        if (!recordStopShown_) {
            if (const auto reason = run_->recordStopped()) {
                recordStopShown_ = true;
                pending_.results.add("record stopped: " + *reason);
            }
        }
    } catch (const std::exception& e) {
        // The pass itself is guarded; this is the bookkeeping around it (out of memory).
        reportError("Error, pass not counted: " + std::string(e.what()));
    }
    // Also after an exception: what the pass wrote before it is shown.
    endOutput();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Reached by the keys that the focused control did not take; the text panes take
    // Enter and Escape themselves.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (!enter && !escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if ((event->modifiers() & held) != 0) {
        return;
    }
    QPushButton* target = escape ? StopButton : GoButton;
    if (enter) {
        // A focused push button takes Enter itself.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused != nullptr && focused->hasFocus()) {
            target = focused;
        }
    }
    if (target->isEnabled()) {
        target->click();
    }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int dw = width() - designSize_.width();
    const int dh = height() - designSize_.height();
    for (const Anchored& a : anchored_) {
        QRect r = a.design;
        if (a.stretchWidth) {
            r.setWidth(std::max(0, r.width() + dw));
        }
        if (a.stretchHeight) {
            r.setHeight(std::max(0, r.height() + dh));
        }
        if (a.followBottom) {
            r.moveTop(r.top() + dh);
        }
        a.widget->setGeometry(r);
    }
}

void TMainForm::changeEvent(QEvent* event) {
    // The system announced a change of its international settings.
    if (event->type() == QEvent::LocaleChange) {
        refreshDecimalSeparator();
    }
    QWidget::changeEvent(event);
}

}  // namespace fifo
