// The window's verdict at a glance: the status bar's texts and counts, the run's own
// record file and Stop at First Failure. Runs on the simulated board with faults at
// known passes.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "board/BRAXEL.h"
#include "run/run.h"
#include "sim_form.h"
#include "window/run_status.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"
#include "window_records.h"

using namespace fifo;
using namespace fifo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

QStringList batchLines(const window::TextPane& pane, std::uint64_t serial) {
    return QString::fromStdString(pane.store().batchText(serial)).split(QLatin1Char('\n'));
}

// A pass's "results" or "trace" as the pane's lines: an element {"line", "repeat": N}
// stands for N identical lines.
QStringList jsonLines(const Json& array) {
    QStringList out;
    for (const Json& line : array) {
        if (line.is_object()) {
            for (int i = 0; i < line["repeat"].get<int>(); ++i) {
                out << QString::fromStdString(line["line"].get<std::string>());
            }
        } else {
            out << QString::fromStdString(line.get<std::string>());
        }
    }
    return out;
}

// A settings file as an administrator writes it, with Record Each Run on.
void writeRecordPreset(const QString& file) {
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("[records]\nenabled=true\n");
}

const QString recordOffText = QStringLiteral("Record: off (Run > Record Each Run turns it on)");

// A control's name as a screen reader reads it.
QString spoken(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

bool isRed(const QLabel* label) {
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

}  // namespace

class WindowStatusTest : public QObject {
    Q_OBJECT

  public slots:
    void openFolder(const QUrl& url) { opened_ = url; }

  private slots:
    void initTestCase();
    void init();
    void texts_data();
    void texts();
    void statusBarCountsFailuresAtKnownPasses();
    void statusBarCatchesUpWithBackToBackPasses();
    void stopAtFirstFailureEndsOnTheFailingPassWithTraceAtItsHeader();
    void recordOfAWindowRunMatchesItsPanes();
    void sessionThatTurnsNothingOnWritesNothing();
    void recordEachRunIsKeptStopAtFirstFailureIsNot();
    void presetTurnsRecordingOn_data();
    void presetTurnsRecordingOn();
    void stoppedRecordIsShownOnceAndTheRunGoesOn();
    void recordsFolderThatCannotBeMadeIsReported();
    void clickOnTheRecordOpensItsFolder();
    void recordPartIsWholeAtTheWindowsWidth();
    void recordPartFollowsRecordEachRun();
    void longRecordNameIsElidedInTheMiddle();

  private:
    // The user's settings file and the system-wide one.
    QString userSettings() const { return config_.filePath(settingsName); }
    QString systemSettings() const { return systemConfig_.filePath(settingsName); }

    static inline const QString settingsName = QStringLiteral("Mirvak/fifo-depth-test.ini");
    QTemporaryDir config_;
    QTemporaryDir systemConfig_;
    std::unique_ptr<QTemporaryDir> home_;
    QUrl opened_;
};

void WindowStatusTest::initTestCase() {
    // Choices are kept in a folder of the test's own, also when run outside ctest; set
    // before the first QSettings, which fixes the folder. No system-wide settings but
    // the test's own.
    QVERIFY(config_.isValid());
    QVERIFY(systemConfig_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("XDG_CONFIG_DIRS", systemConfig_.path().toUtf8());
    window::nameProgram();
}

// Every case starts with its own empty data folder and no settings file.
void WindowStatusTest::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("XDG_DATA_HOME", home_->path().toUtf8());
    for (QTemporaryDir* dir : {&config_, &systemConfig_}) {
        QDir(dir->filePath(QStringLiteral("Mirvak"))).removeRecursively();
    }
}

void WindowStatusTest::texts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using std::chrono::seconds;
    const auto s = [](const std::string& t) { return QString::fromStdString(t); };
    QTest::newRow("no pass yet") << s(window::failedText(0, 0)) << "Failed: 0";
    QTest::newRow("none failed") << s(window::failedText(0, 10)) << "Failed: 0 (0.00%)";
    QTest::newRow("a third") << s(window::failedText(1, 3)) << "Failed: 1 (33.33%)";
    QTest::newRow("one in a million")
        << s(window::failedText(1, 1'000'000)) << "Failed: 1 (<0.01%)";
    QTest::newRow("all but one in a million")
        << s(window::failedText(999'999, 1'000'000)) << "Failed: 999999 (>99.99%)";
    QTest::newRow("all") << s(window::failedText(7, 7)) << "Failed: 7 (100.00%)";
    QTest::newRow("passes") << s(window::passesText(18446744073709551615ull))
                            << "Passes: 18446744073709551615";
    QTest::newRow("no failure") << s(window::lastFailureText(0, "")) << "Last failure: none";
    QTest::newRow("last failure") << s(window::lastFailureText(12, "2026-12-15 10:31:07"))
                                  << "Last failure: pass 12 at 2026-12-15 10:31:07";
    QTest::newRow("elapsed") << s(window::elapsedText(seconds(3723))) << "Elapsed: 1:02:03";
    QTest::newRow("elapsed over a day")
        << s(window::elapsedText(seconds(90'000))) << "Elapsed: 25:00:00";
    const record::SystemTime start = *record::parseUtc("2026-12-15T09:30:00.123Z");
    QTest::newRow("board with a serial")
        << s(window::boardText(0, "SN-0815")) << "Board 0, serial SN-0815";
    QTest::newRow("board without") << s(window::boardText(3, std::nullopt)) << "Board 3";
    QTest::newRow("no board") << s(window::boardText(-1, "SN-1")) << "No board, serial SN-1";
    QTest::newRow("record name") << s(window::recordFileName(start, 3))
                                 << "run_2026-12-15_09-30-00.123Z_board3.jsonl";
    QTest::newRow("record name, no board")
        << s(window::recordFileName(start, -1)) << "run_2026-12-15_09-30-00.123Z_noboard.jsonl";
}

void WindowStatusTest::texts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void WindowStatusTest::statusBarCountsFailuresAtKnownPasses() {
    SimForm sim("fault.lost=@3,7,12");
    window::TMainForm& form = *sim.form;
    const window::RunStatusBar& bar = *StatusBar(form);
    QCOMPARE(bar.stateLabel()->text(), QStringLiteral("Idle"));

    sim.go(2);
    QCOMPARE(bar.stateLabel()->text(), QStringLiteral("Running"));
    // Back-to-back passes are shown once their interval is over; here at once.
    form.showRunStatus();
    QCOMPARE(bar.failedLabel()->text(), QStringLiteral("Failed: 0 (0.00%)"));
    QVERIFY(!isRed(bar.failedLabel()));
    QCOMPARE(bar.lastFailureLabel()->text(), QStringLiteral("Last failure: none"));

    for (int i = 0; i < 13; ++i) {
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    QCOMPARE(bar.stateLabel()->text(), QStringLiteral("Stopped"));
    QCOMPARE(bar.passesLabel()->text(), QStringLiteral("Passes: 15"));
    QCOMPARE(bar.failedLabel()->text(), QStringLiteral("Failed: 3 (20.00%)"));
    QVERIFY(isRed(bar.failedLabel()));
    const record::FailedPass& last = *form.currentRun()->tallies().at(0).last;
    QCOMPARE(last.pass, std::uint64_t{12});
    const QString localTime =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(last.time.time_since_epoch())
                .count())
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(bar.lastFailureLabel()->text(),
             QStringLiteral("Last failure: pass 12 at ") + localTime);
    QVERIFY(bar.elapsedLabel()->text().startsWith(QStringLiteral("Elapsed: 0:00:")));

    // A new run counts from nothing.
    sim.go(1);
    form.showRunStatus();
    QCOMPARE(bar.passesLabel()->text(), QStringLiteral("Passes: 1"));
    QCOMPARE(bar.failedLabel()->text(), QStringLiteral("Failed: 0 (0.00%)"));
    QVERIFY(!isRed(bar.failedLabel()));
    QCOMPARE(bar.lastFailureLabel()->text(), QStringLiteral("Last failure: none"));
    form.StopButtonClick();
}

void WindowStatusTest::statusBarCatchesUpWithBackToBackPasses() {
    SimForm sim("fault.lost=@40");
    window::TMainForm& form = *sim.form;
    const window::RunStatusBar& bar = *StatusBar(form);
    goWithoutClock(form);  // so no pass comes while the test waits
    constexpr int passes = 50;
    for (int i = 0; i < passes; ++i) {
        form.PollTimeTimer();
    }
    // A new state is shown at once; the figures of back-to-back passes at most once in
    // minShowInterval, and the last pass's without a further one.
    QCOMPARE(bar.stateLabel()->text(), QStringLiteral("Running"));
    QTRY_COMPARE(bar.passesLabel()->text(), QStringLiteral("Passes: %1").arg(passes));
    QVERIFY(!bar.figuresWaiting());
    QCOMPARE(bar.failedLabel()->text(), QStringLiteral("Failed: 1 (2.00%)"));
    QVERIFY(isRed(bar.failedLabel()));
    QVERIFY(bar.lastFailureLabel()->text().startsWith(QStringLiteral("Last failure: pass 40 at ")));
}

void WindowStatusTest::stopAtFirstFailureEndsOnTheFailingPassWithTraceAtItsHeader() {
    SimForm sim("fault.lost=@4,6", true);
    window::TMainForm& form = *sim.form;
    StopAtFirstFailureItem(form)->setChecked(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.GoButtonClick();
    for (int i = 0; i < 6 && PollTime(form)->isEnabled(); ++i) {
        form.PollTimeTimer();
    }
    // Stopped as by Stop, after pass 4.
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{4});
    QVERIFY(GoButton(form)->isEnabled());
    QVERIFY(!StopButton(form)->isEnabled());
    QVERIFY(!PollTime(form)->isEnabled());
    QVERIFY(Memo2(form)->isVisible());
    QCOMPARE(QApplication::focusWidget(), form.rangeItem(1));
    QCOMPARE(StatusBar(form)->stateLabel()->text(), QStringLiteral("Stopped at first failure"));

    // The trace pane opens at the failing pass's PASS header: the cursor on it, in view
    // (at the top only where enough lines follow it).
    QCoreApplication::processEvents();
    QCOMPARE(Memo2(form)->textCursor().block().text(), QStringLiteral("PASS: 4"));
    QVERIFY(Memo2(form)->viewport()->rect().contains(Memo2(form)->cursorRect()));

    const std::vector<Json> record = readRecord(*form.recordFile());
    QCOMPARE(QString::fromStdString(record.back()["type"]), QStringLiteral("run_end"));
    QCOMPARE(QString::fromStdString(record.back()["reason"]), QStringLiteral("failure"));
    QCOMPARE(record.back()["passes"].get<int>(), 4);
}

void WindowStatusTest::recordOfAWindowRunMatchesItsPanes() {
    SimForm sim("fault.lost=@3;fault.lost.at=5;fault.depth_off=@5;fault.stuck=@7;fault.stuck.at=2",
                true);
    window::TMainForm& form = *sim.form;
    const std::uint64_t traceBefore = Memo2(form)->store().endSerial();
    const std::uint64_t resultsBefore = Memo1(form)->store().endSerial();
    sim.go(8);
    form.StopButtonClick();

    QVERIFY(form.recordFile().has_value());
    QCOMPARE(form.recordFile()->parent_path(), form.recordsFolder());
    QCOMPARE(StatusBar(form)->recordLabel()->text(),
             QStringLiteral("Record: ") +
                 QString::fromStdString(form.recordFile()->filename().string()));
    QCOMPARE(StatusBar(form)->recordLabel()->toolTip(),
             QString::fromStdString(form.recordFile()->string()));

    const std::vector<Json> record = readRecord(*form.recordFile());
    QCOMPARE(record.size(), std::size_t{10});  // run_start, 8 passes, run_end
    QCOMPARE(QString::fromStdString(record[0]["type"]), QStringLiteral("run_start"));
    QCOMPARE(QString::fromStdString(record[0]["boards"][0]["name"]),
             QStringLiteral("Simulated board 0"));
    QCOMPARE(QString::fromStdString(record[0]["boards"][0]["device_id"]), QStringLiteral("4230"));

    // Each pass: its number; a failing one its results and trace as the panes show them.
    std::uint64_t results = resultsBefore;
    std::vector<std::uint64_t> failed;
    for (std::uint64_t k = 1; k <= 8; ++k) {
        const Json& pass = record[k];
        QCOMPARE(pass["pass"].get<std::uint64_t>(), k);
        if (pass["ok"].get<bool>()) {
            QVERIFY(!pass.contains("results"));
            continue;
        }
        failed.push_back(k);
        QCOMPARE(jsonLines(pass["trace"]), batchLines(*Memo2(form), traceBefore + k - 1));
        QCOMPARE(jsonLines(pass["results"]), batchLines(*Memo1(form), results++));
    }
    QCOMPARE(failed, (std::vector<std::uint64_t>{3, 5, 7}));
    QCOMPARE(results, Memo1(form)->store().endSerial());  // no other report

    const Json& end = record.back();
    QCOMPARE(QString::fromStdString(end["reason"]), QStringLiteral("stop"));
    QCOMPARE(end["passes"].get<int>(), 8);
    QCOMPARE(end["failed"].get<int>(), 3);
    // The window's passes go through the run core's pass clock too.
    QCOMPARE(end["ticks"].get<int>(), 8);
    QCOMPARE(end["late_ticks"].get<int>(), 0);
    QCOMPARE(StatusBar(form)->failedLabel()->text(), QStringLiteral("Failed: 3 (37.50%)"));

    // The next run has a file of its own.
    const fs::path first = *form.recordFile();
    sim.go(1);
    form.StopButtonClick();
    QVERIFY(*form.recordFile() != first);
    QCOMPARE(readRecord(first).size(), std::size_t{10});
}

void WindowStatusTest::sessionThatTurnsNothingOnWritesNothing() {
    {
        SimForm sim("fault.lost=@2");
        window::TMainForm& form = *sim.form;
        QVERIFY(!RecordRunsItem(form)->isChecked());
        QVERIFY(!StopAtFirstFailureItem(form)->isChecked());
        QCOMPARE(StatusBar(form)->recordLabel()->text(), recordOffText);
        // Everything but the two choices: runs with a failure, the settings changed.
        sim.go(3);
        form.rangeItem(3)->click();
        DifferentialCheck(form)->click();
        form.PollTimeTimer();
        form.StopButtonClick();
        sim.go(1);
        form.StopButtonClick();
        QCOMPARE(StatusBar(form)->stateLabel()->text(), QStringLiteral("Stopped"));
        QVERIFY(!form.recordFile().has_value());
        QCOMPARE(StatusBar(form)->recordLabel()->text(), recordOffText);
    }
    QCOMPARE(entriesUnder(config_.path()), QStringList());
    QCOMPARE(entriesUnder(home_->path()), QStringList());
}

void WindowStatusTest::recordEachRunIsKeptStopAtFirstFailureIsNot() {
    {
        SimForm sim("");
        RecordRunsItem(*sim.form)->trigger();  // as the operator chooses it in the Run menu
        StopAtFirstFailureItem(*sim.form)->trigger();
        QCOMPARE(StatusBar(*sim.form)->recordLabel()->text(), QStringLiteral("Record: on"));
    }
    QCOMPARE(QSettings().allKeys(), QStringList{QStringLiteral("records/enabled")});
    QVERIFY(QFileInfo::exists(userSettings()));
    {
        SimForm again("");
        QVERIFY(RecordRunsItem(*again.form)->isChecked());
        QVERIFY(!StopAtFirstFailureItem(*again.form)->isChecked());
        QCOMPARE(StatusBar(*again.form)->recordLabel()->text(), QStringLiteral("Record: on"));
        RecordRunsItem(*again.form)->trigger();
        QCOMPARE(StatusBar(*again.form)->recordLabel()->text(), recordOffText);
    }
    SimForm third("");
    QVERIFY(!RecordRunsItem(*third.form)->isChecked());
    QCOMPARE(StatusBar(*third.form)->recordLabel()->text(), recordOffText);
}

void WindowStatusTest::presetTurnsRecordingOn_data() {
    QTest::addColumn<bool>("systemWide");
    QTest::newRow("in the user's settings file") << false;
    QTest::newRow("in the system-wide settings file") << true;
}

void WindowStatusTest::presetTurnsRecordingOn() {
    QFETCH(bool, systemWide);
    const QString file = systemWide ? systemSettings() : userSettings();
    writeRecordPreset(file);
    const QDateTime written = QFileInfo(file).lastModified();
    {
        SimForm sim("");
        window::TMainForm& form = *sim.form;
        QVERIFY(RecordRunsItem(form)->isChecked());
        QCOMPARE(StatusBar(form)->recordLabel()->text(), QStringLiteral("Record: on"));
        sim.go(2);
        form.StopButtonClick();
        QVERIFY(form.recordFile().has_value());
        QCOMPARE(readRecord(*form.recordFile()).size(), std::size_t{4});
    }
    // The preset is read, never written back.
    QCOMPARE(QFileInfo(file).lastModified(), written);
    QCOMPARE(QFileInfo::exists(userSettings()), !systemWide);
}

void WindowStatusTest::stoppedRecordIsShownOnceAndTheRunGoesOn() {
    SimForm sim("fault.lost=@3", true);
    window::TMainForm& form = *sim.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    sim.go(1);
    // The file removed under the running record: the failed pass's sync finds it gone.
    QVERIFY(fs::remove(*form.recordFile()));
    form.PollTimeTimer();
    form.PollTimeTimer();
    // The wait runs the event loop, where the running clock may tick too on a busy
    // machine: the passes are counted from here.
    QTRY_VERIFY(form.currentRun()->recordStopped().has_value());
    const std::uint64_t stoppedAt = form.windowOps().passCount();
    for (int i = 0; i < 3; ++i) {
        form.PollTimeTimer();
    }
    QVERIFY(PollTime(form)->isEnabled());
    QCOMPARE(form.windowOps().passCount(), stoppedAt + 3);
    form.showRunStatus();
    QCOMPARE(StatusBar(form)->passesLabel()->text(),
             QStringLiteral("Passes: %1").arg(stoppedAt + 3));

    const QLabel* label = StatusBar(form)->recordLabel();
    const QString expected = QStringLiteral("record stopped: ") +
                             QString::fromStdString(*form.currentRun()->recordStopped());
    QCOMPARE(label->text(), expected);
    QVERIFY(isRed(label));
    // However long the reason, the window keeps its size.
    QCoreApplication::processEvents();
    QCOMPARE(ClientArea(form)->size(), QSize(1181, 1123));
    QCOMPARE(storedLines(*Memo1(form)).count(expected), 1);
    form.StopButtonClick();
    QCOMPARE(storedLines(*Memo1(form)).count(expected), 1);
}

void WindowStatusTest::recordsFolderThatCannotBeMadeIsReported() {
    // The data folder lies under a file.
    const QString blocker = home_->filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());

    SimForm sim("", true);
    window::TMainForm& form = *sim.form;
    sim.go(2);
    QVERIFY(PollTime(form)->isEnabled());
    form.showRunStatus();
    QCOMPARE(StatusBar(form)->passesLabel()->text(), QStringLiteral("Passes: 2"));
    const QLabel* label = StatusBar(form)->recordLabel();
    QVERIFY2(label->text().startsWith(QStringLiteral("not recorded: ")), qPrintable(label->text()));
    QVERIFY(isRed(label));
    const QStringList results = storedLines(*Memo1(form));
    QCOMPARE(results.filter(QStringLiteral("Error, run not recorded: ")).size(), 1);
    QVERIFY(!form.recordFile().has_value());
    form.StopButtonClick();
}

void WindowStatusTest::clickOnTheRecordOpensItsFolder() {
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFolder");
    SimForm sim("", true);
    window::TMainForm& form = *sim.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    sim.go(1);
    form.StopButtonClick();
    opened_.clear();
    QTest::mouseClick(StatusBar(form)->recordLabel(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opened_, QUrl::fromLocalFile(QString::fromStdString(form.recordsFolder().string())));
}

// At the window's own width the bar's last part, "Record: off" and how to turn it on, is
// not cut off, before a run and during one on a board with a serial number, as long as
// no pass has failed.
void WindowStatusTest::recordPartIsWholeAtTheWindowsWidth() {
    const QString file = userSettings();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("[RunDetails]\nserial=SN-0815-A\n");
    }
    SimForm sim("");
    window::TMainForm& form = *sim.form;
    QVERIFY(showExposed(form));
    const window::RunStatusBar& bar = *StatusBar(form);
    const auto whole = [&bar, &form](const char* when) {
        QLabel* record = bar.recordLabel();
        QCOMPARE(record->text(), recordOffText);
        QVERIFY2(record->width() >= record->fontMetrics().horizontalAdvance(record->text()),
                 qPrintable(QStringLiteral("%1: %2 px for a text of %3 px in a window %4 px wide")
                                .arg(QLatin1String(when))
                                .arg(record->width())
                                .arg(record->fontMetrics().horizontalAdvance(record->text()))
                                .arg(form.width())));
    };
    QApplication::processEvents();
    whole("idle");
    sim.go(3);
    form.showRunStatus();
    QApplication::processEvents();
    QVERIFY(bar.boardLabel()->text().contains(QStringLiteral("SN-0815-A")));
    QCOMPARE(bar.lastFailureLabel()->text(), QStringLiteral("Last failure: none"));
    whole("running");
    form.StopButtonClick();
    QApplication::processEvents();
    whole("stopped");
}

// Record Each Run, turned on or off at any moment, is in the record part at once, as a
// screen reader reads it: what the next Go does, the record of the run in progress and
// of the last one while recording stays on, and a change during a run as counting from
// the next Go.
void WindowStatusTest::recordPartFollowsRecordEachRun() {
    SimForm sim("");
    window::TMainForm& form = *sim.form;
    QVERIFY(showExposed(form));
    QWidget* part = StatusBar(form)->recordLabel();
    const auto fileText = [&form] {
        return QStringLiteral("Record: ") +
               QString::fromStdString(form.recordFile()->filename().string());
    };
    QCOMPARE(spoken(part), recordOffText);

    // An unrecorded run, then recording turned on after it and during the next.
    sim.go(1);
    QCOMPARE(spoken(part), recordOffText);
    form.StopButtonClick();
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), QStringLiteral("Record: on"));
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), recordOffText);
    sim.go(1);
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), QStringLiteral("Record: on from the next Go"));
    form.StopButtonClick();
    QCOMPARE(spoken(part), QStringLiteral("Record: on"));

    // A recorded run: its file while it runs and after it, until recording is turned off.
    sim.go(2);
    QVERIFY(form.recordFile().has_value());
    QCOMPARE(spoken(part), fileText());
    form.StopButtonClick();
    QCOMPARE(spoken(part), fileText());
    QCOMPARE(StatusBar(form)->recordLabel()->toolTip(),
             QString::fromStdString(form.recordFile()->string()));
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), recordOffText);
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), fileText());

    // Turned off during a recorded run: the run is recorded to its end.
    sim.go(1);
    RecordRunsItem(form)->trigger();
    QCOMPARE(spoken(part), fileText() + QStringLiteral(" (off from the next Go)"));
    form.StopButtonClick();
    QCOMPARE(spoken(part), recordOffText);
    QCOMPARE(StatusBar(form)->recordLabel()->text(), recordOffText);
}

// A record name wider than its part keeps its start and its end; a screen reader and the
// tooltip have it whole.
void WindowStatusTest::longRecordNameIsElidedInTheMiddle() {
    window::RunStatusBar bar;
    bar.resize(1181, bar.sizeHint().height());
    QVERIFY(showExposed(bar));
    const QString name = QStringLiteral("run_2027-01-04_21-46-44.123Z_board0.jsonl");
    const QString file = QDir(home_->path()).filePath(name);
    bar.showRecordFile(file, false);
    QLabel* part = bar.recordLabel();
    QCOMPARE(part->text(), QStringLiteral("Record: ") + name);

    // Room for half the name.
    const QFontMetrics& metrics = part->fontMetrics();
    bar.resize(bar.width() - part->width() + metrics.horizontalAdvance(QStringLiteral("Record: ")) +
                   metrics.horizontalAdvance(name) / 2,
               bar.height());
    QTRY_VERIFY(part->text() != QStringLiteral("Record: ") + name);
    const QString shown = part->text();
    QVERIFY2(shown.startsWith(QStringLiteral("Record: run_2027")) &&
                 shown.endsWith(QStringLiteral("0.jsonl")) && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    QVERIFY2(metrics.horizontalAdvance(shown) <= part->contentsRect().width(), qPrintable(shown));
    QCOMPARE(spoken(part), QStringLiteral("Record: ") + name);
    QCOMPARE(part->toolTip(), file);

    // Wide again: whole again.
    bar.resize(1181, bar.height());
    QTRY_COMPARE(part->text(), QStringLiteral("Record: ") + name);
}

QTEST_MAIN(WindowStatusTest)
#include "window_status_test.moc"
