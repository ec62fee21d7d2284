#include "window/MainUnit.h"

#include <string>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "common/decimal_separator.h"
#include "discovery/discovery.h"
#include "run/run.h"
#include "run/start_up.h"
#include "ui_MainUnit.h"
#include "window/database_status.h"
#include "window/form_files.h"
#include "window/form_layout.h"
#include "window/form_menus.h"
#include "window/form_ops.h"
#include "window/form_run.h"
#include "window/modal_dialog.h"
#include "window/pass_trace.h"
#include "window/readings_chart.h"
#include "window/readings_list.h"
#include "window/report_job.h"
#include "window/report_launcher.h"
#include "window/run_keys.h"
#include "window/run_status_bar.h"
#include "window/text_pane.h"
#include "window/tick_timer.h"

namespace fifo::window {

namespace {

// Record Each Run as the operator last chose it, or as an administrator preset it.
const QString recordRunsKey = QStringLiteral("records/enabled");
// The limits file as the operator last chose it (empty: none), or as an administrator
// preset it.
const QString limitsFileKey = QStringLiteral("limits/file");

QString limitsError(const std::string& error) {
    return QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
}

}  // namespace

TMainForm::TMainForm(board::BoardLibrary& library, board::PerfCounter& counter, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      library_(library),
      counter_(counter) {
    setUpControls();
    connectControls();

    StatusBar = new RunStatusBar(this);
    setStatusBar(StatusBar);
    StatusBar->installEventFilter(this);
    runs_ = std::make_unique<FormRun>(
        library_, counter_, *ops_, *StatusBar, [this] { return RecordRunsItem->isChecked(); },
        [this](std::string_view line) { output_->reportError(line); });
    // A part of its own at the bar's end, after the run's parts.
    database_ = new DatabaseStatus(recordsFolder(), StatusBar);
    StatusBar->addPermanentWidget(database_);
    details_ = keptRunDetails();
    setUpMenus();
    setUpViewMenu();
    reports_ = new ReportLauncher(
        *StatusBar, *OpenReportItem, *OpenRecordItem,
        [this](const QString& text) { showReportMessage(text); }, this);
    fitToClientArea(*this, *ClientArea, layout_->designSize());

    {
        const PaneOutput::Collecting collecting(*output_);
        for (std::string_view line : traceIntroLines) {
            output_->appendTrace(line);
        }
    }

    // Enter starts a run at once.
    focusRangeGroup();

    FormCreate();
    // A preset that no run can record is said once, after the start-up lines.
    for (const std::string& line : details_.presetProblemLines()) {
        output_->reportError(line);
    }
    if (!database_->refusal().isEmpty()) {
        output_->reportError("Error, " + database_->refusal().toStdString());
    }
    // So is a kept or preset limits file that cannot be used; Go says it again.
    if (!limitsFile_.isEmpty()) {
        const limits::Loaded loaded = limits::loadLimits(std::filesystem::path(limitsFile_.toStdU16String()), limitsFile_.toStdString());
        if (!loaded.limits) {
            output_->reportError("Error, limits: " + loaded.error);
        }
    }
    showBoard();
    showRunStatus();
}

TMainForm::~TMainForm() {
    // Closing the window ends a run in progress; its record says so.
    if (PollTime->isEnabled()) {
        runs_->end(record::EndReason::closed);
    }
}

void TMainForm::setUpControls() {
    setObjectName(QStringLiteral("MainForm"));
    ClientArea = new QWidget(this);
    ui_->setupUi(ClientArea);
    setWindowTitle(ClientArea->windowTitle());
    setCentralWidget(ClientArea);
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
    PollTime = new TickTimer(run::defaultInterval, this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    output_ = std::make_unique<PaneOutput>(*VoltsList, *Memo1, *Memo2);
    ops_ = std::make_unique<FormOps>(
        FormOps::Controls{*DeviceCombo, *ui_->RangeButtons, *DifferentialCheck, *doSleep},
        passCount, b16Channel, *output_);

    paintButtonFace(*this, *ClientArea);

    rangeButtons_ = ui_->RangeButtons;
    layout_ = layOutControls(*this, *ClientArea, *ui_);
}

void TMainForm::connectControls() {
    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(DifferentialCheck, &QCheckBox::clicked, this, &TMainForm::DifferentialCheckClick);
    connect(PollTime, &TickTimer::timeout, this, &TMainForm::PollTimeTimer);
    connect(DeviceCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (runs_->state() != RunState::running) {
            showBoard();
        }
    });
    ClientArea->installEventFilter(this);
}

void TMainForm::setUpMenus() {
    takeMenuBarOutOfKeyboardMode(*menuBar(), *style());

    FileMenu = addMenu(menuBar(), "FileMenu", QStringLiteral("&File"));
    SaveResultsItem = addItem(
        FileMenu, "SaveResultsItem", QStringLiteral("Save &Results As\u2026"), this,
        [this] { saveWithDialog(this, *Memo1, QStringLiteral("Save Results As"), "results"); });
    SaveTraceItem =
        addItem(FileMenu, "SaveTraceItem", QStringLiteral("Save &Trace As\u2026"), this,
                [this] { saveWithDialog(this, *Memo2, QStringLiteral("Save Trace As"), "trace"); });
    FileMenu->addSeparator();
    OpenReportItem = addItem(FileMenu, "OpenReportItem", QStringLiteral("Open Re&port"), this,
                             &TMainForm::openReport);
    OpenReportItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    OpenRecordItem = addItem(FileMenu, "OpenRecordItem", QStringLiteral("Open Recor&d\u2026"), this,
                             &TMainForm::openRecord);
    OpenRecordsItem = addItem(FileMenu, "OpenRecordsItem", QStringLiteral("&Open Records Folder"),
                              this, &TMainForm::openRecordsFolder);
    FileMenu->addSeparator();
    QuitItem = addItem(FileMenu, "QuitItem", QStringLiteral("&Quit"), this, &QWidget::close);
    QuitItem->setShortcut(QKeySequence::Quit);

    // Go and Stop show their chords but take none: those are the buttons' mnemonics.
    RunMenu = addMenu(menuBar(), "RunMenu", QStringLiteral("&Run"));
    GoItem = buttonItem(RunMenu, "GoItem", QStringLiteral("Go\tAlt+G"), GoButton);
    StopItem = buttonItem(RunMenu, "StopItem", QStringLiteral("Stop\tAlt+S"), StopButton);
    RunMenu->addSeparator();
    // Every session starts without it: a run never ends by a choice of an earlier session.
    StopAtFirstFailureItem =
        choice(RunMenu, "StopAtFirstFailureItem", QStringLiteral("Stop at &First Failure"));
    RecordRunsItem =
        keptChoice(RunMenu, "RecordRunsItem", QStringLiteral("&Record Each Run"), recordRunsKey);
    connect(RecordRunsItem, &QAction::toggled, this, &TMainForm::showRecord);
    RunMenu->addSeparator();
    RunDetailsItem = addItem(RunMenu, "RunDetailsItem", QStringLiteral("Run &Details\u2026"), this,
                             &TMainForm::openRunDetails);
    LimitsItem = addItem(RunMenu, "LimitsItem", QStringLiteral("&Limits\u2026"), this,
                         &TMainForm::openLimits);
    ClearLimitsItem = addItem(RunMenu, "ClearLimitsItem", QStringLiteral("&Clear Limits"), this,
                              &TMainForm::clearLimits);
    limitsFile_ = QSettings().value(limitsFileKey, QString()).toString();
    showLimits();

    HelpMenu = addMenu(menuBar(), "HelpMenu", QStringLiteral("&Help"));
    AboutItem = addItem(HelpMenu, "AboutItem", QStringLiteral("&About"), this, [this] {
        QMessageBox::about(this, QStringLiteral("About ") + windowTitle(), aboutText());
    });

    showRecord();
}

void TMainForm::setUpViewMenu() {
    ViewMenu = new QMenu(QStringLiteral("&View"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    menuBar()->insertMenu(RunMenu->menuAction(), ViewMenu);
    ReadingsChartItem = addItem(ViewMenu, "ReadingsChartItem", QStringLiteral("Readings &Chart"),
                                this, &TMainForm::openReadingsChart);
    ReadingsChartItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
}

void TMainForm::openReadingsChart() {
    if (!chart_) {
        chart_ = std::make_unique<ReadingsChart>(runs_->readings(), this);
        runs_->setChart(chart_.get());
        connect(chart_.get(), &ReadingsChart::failureClicked, this,
                [this](std::uint64_t pass) { chart_->setNote(showPassInTrace(pass)); });
        // The keys that the chart's controls leave to it: Enter, Esc, Alt+G and Alt+S are
        // Go and Stop there too.
        chart_->installEventFilter(this);
    }
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

QString TMainForm::showPassInTrace(std::uint64_t pass) {
    QString why = ::fifo::window::showPassInTrace(*Memo2, pass);
    if (why.isEmpty()) {
        raise();
        activateWindow();
        Memo2->setFocus(Qt::OtherFocusReason);
    }
    return why;
}

QString TMainForm::aboutText() const {
    return ::fifo::window::aboutText(windowTitle(), library_);
}

void TMainForm::openRecordsFolder() {
    ::fifo::window::openRecordsFolder(this, recordsFolder());
}

void TMainForm::showBoard() {
    runs_->showBoard(DeviceCombo->currentIndex(), details_);
}

void TMainForm::openModal(QDialog* dialog) {
    ::fifo::window::openModal(*this, dialog, [this] { focusRangeGroup(); });
}

void TMainForm::openRunDetails() {
    if (detailsDialog_ && detailsDialog_->isVisible()) {
        detailsDialog_->raise();
        detailsDialog_->activateWindow();
        return;
    }
    auto* dialog = new RunDetailsDialog(details_, this);
    detailsDialog_ = dialog;
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { confirmRunDetails(dialog->texts()); });
    openModal(dialog);
}

void TMainForm::confirmRunDetails(const RunDetailTexts& details) {
    details_ = details;
    if (details_.text[RunDetailTexts::station].isEmpty()) {
        details_.text[RunDetailTexts::station] = defaultRunStation();
    }
    showBoard();
    if (const QString error = keepRunDetails(details); !error.isEmpty()) {
        showReportMessage(
            QStringLiteral("The run details are recorded from the next Go on, but they are "
                           "not kept for the next session: %1.")
                .arg(error));
    }
}

void TMainForm::openLimits() {
    if (const auto file = pickLimits(this, limitsFile_)) {
        chooseLimits(*file);
    }
}

bool TMainForm::chooseLimits(const QString& path) {
    const limits::Loaded loaded = limits::loadLimits(std::filesystem::path(path.toStdU16String()), path.toStdString());
    if (!loaded.limits) {
        showLimitsMessage(
            QStringLiteral("The limits file is not taken: %1.").arg(limitsError(loaded.error)));
        return false;
    }
    limitsFile_ = path;
    QSettings().setValue(limitsFileKey, limitsFile_);
    showLimits();
    return true;
}

void TMainForm::clearLimits() {
    limitsFile_.clear();
    // Kept as cleared, so that a preset does not come back in the next session.
    QSettings().setValue(limitsFileKey, limitsFile_);
    showLimits();
}

void TMainForm::showLimits() {
    ClearLimitsItem->setEnabled(!limitsFile_.isEmpty());
    StatusBar->showLimits(limitsFile_);
}

bool TMainForm::limitsForRun(std::optional<limits::Limits>& limits) {
    limits.reset();
    if (limitsFile_.isEmpty()) {
        return true;
    }
    limits::Loaded loaded = limits::loadLimits(std::filesystem::path(limitsFile_.toStdU16String()), limitsFile_.toStdString());
    if (!loaded.limits) {
        showLimitsMessage(
            QStringLiteral("The run does not start: %1. Run > Limits\u2026 chooses another "
                           "file, Run > Clear Limits none.")
                .arg(limitsError(loaded.error)));
        return false;
    }
    limits = std::move(loaded.limits);
    return true;
}

QMessageBox* TMainForm::limitsMessage() const {
    return limitsMessage_;
}

void TMainForm::showLimitsMessage(const QString& text) {
    if (limitsMessage_) {
        limitsMessage_->close();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("LimitsMessage"));
    limitsMessage_ = box;
    openModal(box);
}

void TMainForm::openReport() {
    if (const auto& recordFile = runs_->recordFile()) {
        openReportOf(*recordFile);
    } else {
        showReportMessage(ReportLauncher::noRecordText(runs_->run() != nullptr));
    }
}

void TMainForm::openRecord() {
    const auto& recordFile = runs_->recordFile();
    if (const auto record =
            pickRecord(this, recordFile ? recordFile->parent_path() : recordsFolder())) {
        openReportOf(*record);
    }
}

ReportJob* TMainForm::reportJob() const {
    return reports_->job();
}

QMessageBox* TMainForm::reportMessage() const {
    return reportMessage_;
}

void TMainForm::showReportMessage(const QString& text) {
    if (reportMessage_) {
        reportMessage_->close();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ReportMessage"));
    reportMessage_ = box;
    openModal(box);
}

QAbstractButton* TMainForm::rangeItem(int index) const {
    return rangeButtons_->button(index);
}

void TMainForm::focusRangeGroup() {
    rangeItem(rangeButtons_->checkedId())->setFocus(Qt::OtherFocusReason);
}

void TMainForm::keepFocus(QWidget* focused) {
    if (focused == nullptr ||
        (focusWidget() == focused && focused->isEnabled() && !focused->isHidden())) {
        return;
    }
    // Disabling or hiding the focused control has moved the focus on to the next one:
    // from Go to Stop, where the Enter that follows would end the run at once.
    focusRangeGroup();
}

void TMainForm::FormCreate() {
    const PaneOutput::Collecting collecting(*output_);
    // Guarded: what ends start-up early is one results line after what it wrote.
    board0_ = run::startUp(*ops_, library_).board0;
}

void TMainForm::GoButtonClick() {
    QWidget* const focused = focusWidget();
    // Read before any board call: a file that cannot be used starts no run.
    std::optional<limits::Limits> limits;
    if (!limitsForRun(limits)) {
        return;
    }
    StopButton->setEnabled(true);
    Memo2->setVisible(false);
    const int listIndex = DeviceCombo->currentIndex();
    common::WindowOps* const window = ops_.get();
    // Reset, input mode, rate: in this order, for the board selected now. Guarded: what
    // ends the run start early is one results line.
    if (!run::startBoards({&window, 1}, library_, bDifferential,
                          [&] { beginRun(listIndex, std::move(limits)); })) {
        // The clock has not started: no run is in progress, and Stop's steps only
        // leave the window idle.
        stopRun(record::EndReason::stop);
        keepFocus(focused);
        return;
    }
    PollTime->setEnabled(true);
    GoButton->setEnabled(false);
    keepFocus(focused);
}

void TMainForm::StopButtonClick() {
    stopRun(record::EndReason::stop);
}

void TMainForm::endRunFromOutside(record::EndReason reason) {
    stopRun(reason);
}

void TMainForm::stopRun(record::EndReason reason) {
    QWidget* const focused = focusWidget();
    if (PollTime->isEnabled()) {
        runs_->end(reason);
        if (runs_->recordFile()) {
            database_->runEnded(*runs_->recordFile());
        }
    }
    GoButton->setEnabled(true);
    PollTime->setEnabled(false);
    StopButton->setEnabled(false);
    // Shows the trace of every pass of the run (its tail at once; the earlier lines
    // the pane keeps follow in steps, or at once when the operator reaches for them).
    Memo2->setVisible(true);
    keepFocus(focused);
    showBoard();
}

void TMainForm::DifferentialCheckClick() {
    bDifferential = DifferentialCheck->isChecked();
    if (!PollTime->isEnabled()) {
        return;  // reaches the library at the next Go
    }
    // The board selected now, which may differ from the one of Go.
    const int listIndex = DeviceCombo->currentIndex();
    try {
        library_.ADC_SetDifferential(board::boardIndex(listIndex),
                                     board::differentialFlag(bDifferential));
    } catch (...) {
        output_->reportCurrentError("input mode not set");
    }
}

void TMainForm::beginRun(int listIndex, std::optional<limits::Limits> limits) {
    runs_->begin(listIndex, DeviceCombo->itemText(listIndex).toStdString(), board0_, b16Channel,
                 details_.forRun(listIndex), std::move(limits));
    showBoard();
    showRunStatus();
}

void TMainForm::PollTimeTimer() {
    std::optional<record::EndReason> due;
    {
        // Also after an exception: what the pass wrote before it is shown.
        const PaneOutput::Collecting collecting(*output_);
        try {
            due = runs_->pass(StopAtFirstFailureItem->isChecked(), PollTime->lateTick());
        } catch (...) {
            // The pass itself is guarded; this is the bookkeeping around it (out of
            // memory).
            output_->reportCurrentError("pass not counted");
        }
    }
    runs_->showPassStatus();
    if (due && PollTime->isEnabled()) {
        // Of the run's rules only Stop at First Failure applies in the window. The trace
        // pane then opens at the failed pass's header.
        const PaneStore::Place header = lastPassHeader(*Memo2);
        stopRun(*due);
        Memo2->showLine(header.serial, header.line);
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Reached by the keys that the focused control did not take; the text panes take
    // Enter and Escape themselves. A focused push button takes Enter itself.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (!pressRunKey(*event, *GoButton, *StopButton,
                     focused != nullptr && focused->hasFocus() ? focused : nullptr)) {
        QMainWindow::keyPressEvent(event);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClientArea && event->type() == QEvent::Resize) {
        layout_->place(*ClientArea);
    } else if (watched == StatusBar && event->type() == QEvent::Show) {
        showRunStatus();
    } else if (watched == chart_.get() && event->type() == QEvent::KeyPress &&
               pressChartKey(*static_cast<QKeyEvent*>(event), *GoButton, *StopButton)) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent* event) {
    // The system announced a change of its international settings.
    if (event->type() == QEvent::LocaleChange) {
        common::refreshDecimalSeparator();
    }
    QMainWindow::changeEvent(event);
}

}  // namespace fifo::window
