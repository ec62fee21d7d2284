// Run control: Go, Stop and the Differential box with their board calls and states,
// passes driven by the window (the pass clock, the panes they fill), and errors
// raised inside a pass.

#include <stdexcept>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "window/readings_list.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// What the window looked like when the library was called.
struct Snapshot {
    std::string call;
    bool goEnabled;
    bool stopEnabled;
    bool clockEnabled;
    // Taken from isHidden(), which tells whether the pane itself was hidden. isVisible() would
    // also depend on its parents being shown.
    bool traceVisible;
};

// Records the form's state at each run-start call, to check the order of Go's steps.
class ObservingLibrary final : public ScriptedLibrary {
  public:
    // The state is noted before the scripted call runs, so a snapshot shows the window as it was
    // when the call arrived. The two overrides below do the same.
    std::uint32_t BRD_Reset(std::int64_t board) override {
        observe("BRD_Reset");
        return ScriptedLibrary::BRD_Reset(board);
    }
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override {
        observe("ADC_SetDifferential");
        return ScriptedLibrary::ADC_SetDifferential(board, differential);
    }
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override {
        observe("ADC_SetRate");
        return ScriptedLibrary::ADC_SetRate(board, mode, rate);
    }

    // Set by the test once the form exists, since the form needs the library for its own
    // construction. While it is null nothing is noted, so calls made at start-up do not count.
    window::TMainForm* form = nullptr;
    std::vector<Snapshot> seen;

  private:
    void observe(const std::string& call) {
        if (form != nullptr) {
            seen.push_back({call, GoButton(*form)->isEnabled(), StopButton(*form)->isEnabled(),
                            PollTime(*form)->isEnabled(), !Memo2(*form)->isHidden()});
        }
    }
};

// The run-start calls made since `from`, described.
QStringList runStartCalls(const ScriptedLibrary& library, std::size_t from = 0) {
    // Keeps the order of the calls and leaves out everything else, such as a pass's register
    // accesses. A test can then compare the whole list and also catch a call too many. `from` is
    // the size that calls had at the moment of interest.
    QStringList out;
    for (std::size_t i = from; i < library.calls.size(); ++i) {
        const auto& c = library.calls[i];
        if (c.function == LibraryFunction::BRD_Reset ||
            c.function == LibraryFunction::ADC_SetDifferential ||
            c.function == LibraryFunction::ADC_SetRate) {
            out << QString::fromStdString(ScriptedLibrary::describe(c));
        }
    }
    return out;
}

// Counts the writes to offsets 0x38 and 0x3C on one board, each of which starts a conversion. Two
// ADCs with 8 single-ended channels make 16 in a pass. Counting from a mark leaves earlier passes
// out.
int conversionStarts(const ScriptedLibrary& library, std::size_t from, std::int64_t board) {
    int n = 0;
    for (std::size_t i = from; i < library.calls.size(); ++i) {
        const auto& c = library.calls[i];
        if (c.function == LibraryFunction::PIO_Out32 && (c.a == 0x38 || c.a == 0x3C) &&
            c.board == board) {
            ++n;
        }
    }
    return n;
}

// A failing QVERIFY here returns from this helper and not from the test that called it. The
// failure is still recorded, but the test goes on with its next line.
void verifyIdle(window::TMainForm& form) {
    QVERIFY(GoButton(form)->isEnabled());
    QVERIFY(!StopButton(form)->isEnabled());
    QVERIFY(!PollTime(form)->isEnabled());
    QVERIFY(!Memo2(form)->isHidden());
}

// The opposite of verifyIdle() in each of the four states. A window between the two, as it is in
// the middle of Go, satisfies neither.
void verifyRunning(window::TMainForm& form) {
    QVERIFY(!GoButton(form)->isEnabled());
    QVERIFY(StopButton(form)->isEnabled());
    QVERIFY(PollTime(form)->isEnabled());
    QVERIFY(Memo2(form)->isHidden());
}

}  // namespace

// The cases share no state: each makes its own library, counter and form. Where passes are needed
// the tests call PollTimeTimer() themselves, so their number is exact;
// pollTimeDrivesPassesUntilStop() alone waits for the clock.
class WindowRunTest : public QObject {
    Q_OBJECT

  private slots:
    void goTakesItsStepsInOrder();
    void goStopGoResetsTwiceAndPassCountContinues();
    void stopMakesNoBoardCallAndShowsTheTrace();
    void stopPutsTheWholeRunInReachOfTheTracePane();
    void differentialToggledWhileRunningSetsModeAtOnce_data();
    void differentialToggledWhileRunningSetsModeAtOnce();
    void differentialToggledWhileIdleWaitsForGo();
    void clickAnywhereInCheckBoxAreaToggles_data();
    void clickAnywhereInCheckBoxAreaToggles();
    void pickingAnotherDeviceDuringRun();
    void goWithNoBoardStillRuns();
    void passReportsDepth_data();
    void passReportsDepth();
    void readingsListIsReplacedEachPass();
    void readingsListKeepsNoSelectionOrScrollAcrossPasses();
    void exceptionEndsThePassAndTheRunGoesOn_data();
    void exceptionEndsThePassAndTheRunGoesOn();
    void failingRunStartLeavesWindowIdle();
    void goOnAnotherBoardIdentifiesNoOtherBoard();
    void pollTimeDrivesPassesUntilStop();
};

void WindowRunTest::goTakesItsStepsInOrder() {
    // The library and the counter are declared before the form that works with them, so they are
    // destroyed after it.
    ObservingLibrary library;
    library.highestIndex = 0;
    library.names[0] = {0, "Board A", {}};
    FakeCounter counter(10'000'000, 100);
    window::TMainForm form(library, counter);
    library.form = &form;
    QVERIFY(showExposed(form));

    form.GoButtonClick();
    // Steps 1-2 (Stop enabled, trace hidden) come before the three calls; steps 7-8
    // (clock enabled, Go disabled) after them.
    QCOMPARE(library.seen.size(), std::size_t{3});
    const char* order[] = {"BRD_Reset", "ADC_SetDifferential", "ADC_SetRate"};
    for (int i = 0; i < 3; ++i) {
        const Snapshot& s = library.seen[static_cast<std::size_t>(i)];
        QCOMPARE(s.call, std::string(order[i]));
        QVERIFY2(s.stopEnabled && !s.traceVisible, order[i]);
        // Go stays enabled and the clock off until all three calls have returned. A call that
        // throws therefore finds a window that was not yet fully switched to running.
        QVERIFY2(s.goEnabled && !s.clockEnabled, order[i]);
    }
    verifyRunning(form);
    form.StopButtonClick();
}

void WindowRunTest::goStopGoResetsTwiceAndPassCountContinues() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    verifyIdle(form);
    // Marks the end of the start-up calls, so that the comparison below sees the calls of this Go
    // alone.
    const std::size_t before = setup.library.calls.size();

    form.GoButtonClick();
    verifyRunning(form);
    QCOMPARE(
        runStartCalls(setup.library, before),
        (QStringList{"BRD_Reset(0)", "ADC_SetDifferential(0, 0)", "ADC_SetRate(0, 0, 0.000000)"}));
    form.PollTimeTimer();
    form.PollTimeTimer();
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{2});

    form.StopButtonClick();
    verifyIdle(form);
    form.GoButtonClick();
    form.PollTimeTimer();
    // Two passes, Stop, Go and one more pass make 3: a new run goes on numbering and does not
    // begin again at 1.
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{3});
    // Counted over the library's whole life and not from the mark, so this also shows that opening
    // the window resets no board.
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), 2);
    form.StopButtonClick();

    // The trace keeps the earlier run's passes.
    const QString trace = storedText(*Memo2(form));
    // The line breaks on both sides make the number match whole: "PASS: 1" alone would also be
    // found in "PASS: 10".
    for (const char* header : {"\nPASS: 1\n", "\nPASS: 2\n", "\nPASS: 3\n"}) {
        QVERIFY2(trace.contains(header), header);
    }
}

void WindowRunTest::stopMakesNoBoardCallAndShowsTheTrace() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.GoButtonClick();
    form.PollTimeTimer();
    // Taken right before Stop. The same size afterwards means that Stop made no library call of
    // any kind, not just no run-start call.
    const std::size_t before = setup.library.calls.size();
    form.StopButtonClick();
    QCOMPARE(setup.library.calls.size(), before);
    QVERIFY(Memo2(form)->isVisible());
    // A pass ends with reading the FIFO, so its last read is the last line, and the pane shows the
    // trace up to its end.
    QVERIFY(Memo2(form)->documentText().endsWith("+30 >> 00010010 : Read Data from ADC FIFO"));
}

// A run of far more trace than the pane shows at once after Stop: Ctrl+Home reaches
// its introductory lines, and select-all and copy take every pass, in order.
void WindowRunTest::stopPutsTheWholeRunInReachOfTheTracePane() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.GoButtonClick();
    constexpr int passes = 80;
    for (int i = 0; i < passes; ++i) {
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    // The test rests on this: if the pane's tail could hold the whole trace, the keys below would
    // work without the pane fetching earlier lines. With a larger tail or shorter passes, the
    // number of passes above has to grow.
    QVERIFY(Memo2(form)->store().lines() > 2 * window::TextPane::tailLines);
    Memo2(form)->setFocus();

    QTest::keyClick(Memo2(form), Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(Memo2(form)->textCursor().block().text().startsWith(
        "This will show ALL register accesses, labeled with the PASS#."));

    // Emptied first, so that text left from earlier cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Memo2(form), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Memo2(form), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.startsWith("This will show ALL register accesses, labeled with the PASS#."));
    QStringList headers;
    // The headers are gathered in the order they were copied and compared as one list with 1 to
    // 80. A pass that is missing, doubled or out of place fails the comparison, which a search for
    // single headers would not show.
    for (const QString& line : copied.split(QLatin1Char('\n'))) {
        if (line.startsWith("PASS: ")) {
            headers << line;
        }
    }
    QStringList expected;
    for (int pass = 1; pass <= passes; ++pass) {
        expected << QString("PASS: %1").arg(pass);
    }
    QCOMPARE(headers, expected);
    // The first and last lines are checked as well, since the headers alone would not show a copy
    // cut off in the middle of the last pass.
    QVERIFY(copied.endsWith(storedLines(*Memo2(form)).back()));
}

void WindowRunTest::differentialToggledWhileRunningSetsModeAtOnce_data() {
    QTest::addColumn<bool>("twoAdcs");
    QTest::addColumn<int>("differentialStarts");
    // A differential channel takes two inputs, so the 8 single-ended channels of an ADC become 4.
    // Two ADCs give 2 x 4 = 8 starts in a pass and one gives 4; the test expects twice as many
    // after switching back, 16 and 8.
    QTest::newRow("two ADCs: 2 x 4 channels") << true << 8;
    QTest::newRow("one ADC: 4 channels") << false << 4;
}

void WindowRunTest::differentialToggledWhileRunningSetsModeAtOnce() {
    QFETCH(bool, twoAdcs);
    QFETCH(int, differentialStarts);
    FormSetup setup;
    // Set before the form is made, because the form identifies the board at start-up and keeps to
    // that in its passes.
    setup.library.deviceId = twoAdcs ? dualAdcId : singleAdcId;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.GoButtonClick();

    std::size_t mark = setup.library.calls.size();
    QTest::mouseClick(DifferentialCheck(form), Qt::LeftButton, {},
                      QPoint(30, DifferentialCheck(form)->height() / 2));
    QVERIFY(DifferentialCheck(form)->isChecked());
    // A checked box is passed as -1 and a cleared one as 0. The list holds this one call: a change
    // of mode in a run neither resets the board nor sets the rate again.
    QCOMPARE(runStartCalls(setup.library, mark), QStringList{"ADC_SetDifferential(0, -1)"});
    // A new mark, so that the starts counted next belong to the one pass made in the new mode.
    mark = setup.library.calls.size();
    form.PollTimeTimer();
    QCOMPARE(conversionStarts(setup.library, mark, 0), differentialStarts);
    QCOMPARE(VoltsList(form)->count(), differentialStarts);

    mark = setup.library.calls.size();
    DifferentialCheck(form)->click();  // back to single-ended
    QCOMPARE(runStartCalls(setup.library, mark), QStringList{"ADC_SetDifferential(0, 0)"});
    mark = setup.library.calls.size();
    form.PollTimeTimer();
    QCOMPARE(conversionStarts(setup.library, mark, 0), 2 * differentialStarts);
    form.StopButtonClick();
}

void WindowRunTest::differentialToggledWhileIdleWaitsForGo() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    const std::size_t before = setup.library.calls.size();
    DifferentialCheck(form)->click();
    // All library calls are compared here, not just those of the run start: while idle, the box
    // touches no board, and its state is read at the next Go.
    QCOMPARE(setup.library.calls.size(), before);
    form.GoButtonClick();
    QCOMPARE(
        runStartCalls(setup.library, before),
        (QStringList{"BRD_Reset(0)", "ADC_SetDifferential(0, -1)", "ADC_SetRate(0, 0, 0.000000)"}));
    form.StopButtonClick();
}

void WindowRunTest::clickAnywhereInCheckBoxAreaToggles_data() {
    // With doSleep at 3, 44 and 97 x 17 in size, its pixels run from x 3 to 99 and y 44 to 60. So
    // y 61 is the first row below it and x 99 its last column. DifferentialCheck ends at 0 + 209 -
    // 1 = 208 and 38 + 90 - 1 = 127, the corner used here.
    QTest::addColumn<QPoint>("point");  // in Panel1, where the form's check boxes lie
    QTest::addColumn<QString>("toggled");
    // DifferentialCheck is 0, 38, 209 x 90; doSleep, 3, 44, 97 x 17, lies in front of it.
    QTest::newRow("Differential, middle of its area") << QPoint(104, 83) << "DifferentialCheck";
    QTest::newRow("Differential, bottom right corner") << QPoint(208, 127) << "DifferentialCheck";
    QTest::newRow("Differential, right of doSleep") << QPoint(150, 50) << "DifferentialCheck";
    QTest::newRow("Differential, just below doSleep") << QPoint(10, 61) << "DifferentialCheck";
    QTest::newRow("doSleep, right end past its caption") << QPoint(99, 52) << "doSleep";
}

void WindowRunTest::clickAnywhereInCheckBoxAreaToggles() {
    QFETCH(QPoint, point);
    QFETCH(QString, toggled);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.GoButtonClick();
    // Both states are noted before the click, so the checks below do not rest on how the boxes
    // start out.
    const bool differential = DifferentialCheck(form)->isChecked();
    const bool sleep = doSleep(form)->isChecked();
    const std::size_t mark = setup.library.calls.size();

    // The click goes to the control the operator sees at that point.
    QWidget* hit = Panel1(form)->childAt(point);
    QVERIFY(hit != nullptr);
    QCOMPARE(hit->objectName(), toggled);
    // The point is given in Panel1's coordinates and the click needs the hit control's own, hence
    // mapFrom.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(Panel1(form), point));

    const bool differentialToggled = toggled == "DifferentialCheck";
    // One box must flip and the other stay. If Differential was clicked, differentialToggled is
    // true: this line expects the opposite of its old state, and the next, sleep == true, expects
    // sleep as it was. If doSleep was clicked the value is false, and the two lines change roles.
    QCOMPARE(DifferentialCheck(form)->isChecked(), differential != differentialToggled);
    QCOMPARE(doSleep(form)->isChecked(), sleep == differentialToggled);
    QCOMPARE(runStartCalls(setup.library, mark),
             differentialToggled ? QStringList{"ADC_SetDifferential(0, -1)"} : QStringList{});
    form.StopButtonClick();
}

void WindowRunTest::pickingAnotherDeviceDuringRun() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.GoButtonClick();
    // Picked in the middle of the run, without a new Go. Later passes and mode changes follow the
    // selection, while the new board gets no reset and no rate.
    DeviceCombo(form)->setCurrentIndex(1);
    std::size_t mark = setup.library.calls.size();
    form.PollTimeTimer();
    // Board 1 gets the starts on both ADCs, as identified for board 0 at start-up.
    QCOMPARE(conversionStarts(setup.library, mark, 1), 16);
    QCOMPARE(conversionStarts(setup.library, mark, 0), 0);
    // The run start went to board 0 only.
    for (const auto& c : setup.library.calls) {
        // This looks at all calls since start-up. ADC_SetDifferential is left out because it may
        // go to another board in the same run, as the check below shows.
        if (c.function == LibraryFunction::BRD_Reset ||
            c.function == LibraryFunction::ADC_SetRate) {
            QCOMPARE(c.board, std::int64_t{0});
        }
    }
    // A mode change now goes to the board selected now.
    mark = setup.library.calls.size();
    DifferentialCheck(form)->click();
    QCOMPARE(runStartCalls(setup.library, mark), QStringList{"ADC_SetDifferential(1, -1)"});
    form.StopButtonClick();
}

void WindowRunTest::goWithNoBoardStillRuns() {
    FormSetup setup;
    // With no board there is no index to select, and -1 is passed on as the board in every call.
    // Go does not refuse; it is left to the library to answer.
    setup.library.highestIndex = -1;
    window::TMainForm& form = setup.make();
    const std::size_t before = setup.library.calls.size();
    form.GoButtonClick();
    verifyRunning(form);
    QCOMPARE(runStartCalls(setup.library, before),
             (QStringList{"BRD_Reset(-1)", "ADC_SetDifferential(-1, 0)",
                          "ADC_SetRate(-1, 0, 0.000000)"}));
    const std::size_t mark = setup.library.calls.size();
    form.PollTimeTimer();
    // Only some starts are asked for. Their exact number depends on which ADCs the form assumes
    // without an identified board, and this test does not fix that.
    QVERIFY(conversionStarts(setup.library, mark, -1) > 0);
    form.StopButtonClick();
}

void WindowRunTest::passReportsDepth_data() {
    QTest::addColumn<int>("depth");  // -1: the FIFO's own count
    QTest::addColumn<QStringList>("resultsAfterStartup");
    QTest::addColumn<int>("voltsLines");

    QTest::newRow("good pass: nothing in the results") << -1 << QStringList{} << 16;
    // The 5 is the depth the FIFO reports and the 16 the number of conversions started, 2 ADCs x 8
    // channels. The empty first entry is the blank line that sets the report off from the text
    // before it.
    QStringList depth5 = {"", "PASS: 1", "Error, FIFO has wrong amount of data: 5 != 16"};
    for (int j = 0; j < 5; ++j) {
        // Words of range code 1 counting from 1; the voltage is not compared.
        depth5 << QString("entry %1: ... V %2")
                      .arg(j, 2)
                      .arg(QString::number(0x10001 + j, 16).toUpper(), 8);
    }
    QTest::newRow("depth 5 of 16: header, error, five entries") << 5 << depth5 << 16;
}

void WindowRunTest::passReportsDepth() {
    QFETCH(int, depth);
    QFETCH(QStringList, resultsAfterStartup);
    QFETCH(int, voltsLines);
    FormSetup setup;
    // For -1 the library's depth stays unset, and the FIFO then reports as many words as it holds.
    if (depth >= 0) {
        setup.library.depth = static_cast<std::uint32_t>(depth);
    }
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.GoButtonClick();
    form.PollTimeTimer();
    QStringList results = Memo1(form)->documentText().split('\n');
    // The revision line comes from start-up and not from the pass. Once it is taken off, a good
    // pass leaves an empty list, which is what the first row expects.
    QCOMPARE(results.takeFirst(), QStringLiteral("FPGA Rev code: 00031507"));
    // The voltages depend on the volts table; the report's shape and words do not.
    QCOMPARE(results.size(), resultsAfterStartup.size());
    for (int i = 0; i < results.size(); ++i) {
        // The first 10 characters are "entry", a space, the number in two places, a colon and a
        // space; the last 8 are the padded word. The voltage between them is left out of the
        // comparison.
        if (resultsAfterStartup[i].startsWith("entry")) {
            QCOMPARE(results[i].left(10), resultsAfterStartup[i].left(10));
            QCOMPARE(results[i].right(8), resultsAfterStartup[i].right(8));
        } else {
            QCOMPARE(results[i], resultsAfterStartup[i]);
        }
    }
    // Both rows expect 16 lines: readings beyond the reported depth are listed too, marked as
    // such, so a depth of 5 does not shorten the list.
    QCOMPARE(VoltsList(form)->count(), voltsLines);
    form.StopButtonClick();
}

void WindowRunTest::readingsListIsReplacedEachPass() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.GoButtonClick();
    form.PollTimeTimer();
    QCOMPARE(VoltsList(form)->count(), 16);
    QVERIFY(VoltsList(form)->item(0)->text().startsWith("entry  0: "));
    QVERIFY(VoltsList(form)->item(15)->text().startsWith("entry 15: "));
    // A short pass leaves no line of the longer one behind.
    setup.library.depth = 2;
    form.PollTimeTimer();
    const QStringList lines = VoltsList(form)->lines();
    QCOMPARE(lines.size(), 16);  // two entries, fourteen beyond-depth lines
    QVERIFY(lines[1].startsWith("entry  1: "));
    // The numbering runs on past the depth: with a depth of 2, entries 0 and 1 are plain, and 2 to
    // 15 carry the mark.
    QVERIFY(lines[2].startsWith("--- beyond Depth: entry  2: "));
    QVERIFY(lines[15].startsWith("--- beyond Depth: entry 15: "));
    form.StopButtonClick();
}

void WindowRunTest::readingsListKeepsNoSelectionOrScrollAcrossPasses() {
    FormSetup setup;
    setup.library.depth = 40;  // more lines than the list shows at once
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.GoButtonClick();
    form.PollTimeTimer();
    QScrollBar* scroll = VoltsList(form)->verticalScrollBar();
    // The list lays itself out later, from the event loop, so its scroll range is polled. Without
    // a range the value would be 0 from the start, and the last check would prove nothing.
    QTRY_VERIFY2(scroll->maximum() > 0, "the list needs to scroll for this test");

    VoltsList(form)->setCurrentRow(35);
    VoltsList(form)->scrollToBottom();
    // Makes sure that there is a scroll position to lose before the next pass replaces the lines.
    QVERIFY(scroll->value() > 0);
    form.PollTimeTimer();
    // What the list's deferred layout would do, which could restore the scroll.
    VoltsList(form)->doItemsLayout();
    // Lets queued work of the list run before the checks, as a selection or scroll position could
    // also come back late.
    QCoreApplication::processEvents();
    QVERIFY(VoltsList(form)->selectedItems().isEmpty());
    QCOMPARE(VoltsList(form)->currentRow(), -1);
    QCOMPARE(scroll->value(), 0);
    form.StopButtonClick();
}

namespace {
// The first two differ in what is thrown, and so in the reason shown. The third comes once the
// pass has already written its header and depth error, and the message about the fault must not
// write the header again.
enum class Fault { StdException, OtherException, AfterDepthReport };
}
Q_DECLARE_METATYPE(Fault)

void WindowRunTest::exceptionEndsThePassAndTheRunGoesOn_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("report");
    QTest::newRow("std::exception at the third start")
        << Fault::StdException << QStringList{"", "PASS: 1", "Error, pass ended early: bus fault"};
    QTest::newRow("other exception at the third start")
        << Fault::OtherException
        << QStringList{"", "PASS: 1", "Error, pass ended early: unknown error"};
    QTest::newRow("exception after the depth report: header once")
        << Fault::AfterDepthReport
        << QStringList{"", "PASS: 1", "Error, FIFO has wrong amount of data: 5 != 16",
                       "Error, pass ended early: bus fault"};
}

void WindowRunTest::exceptionEndsThePassAndTheRunGoesOn() {
    QFETCH(Fault, fault);
    QFETCH(QStringList, report);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    int starts = 0;
    // The hooks hold this by reference, so clearing it ends the fault for the next pass without
    // taking the hooks out.
    bool armed = true;
    if (fault == Fault::AfterDepthReport) {
        setup.library.depth = 5;
        setup.library.onIn32 = [&](std::int64_t,
                                   std::uint32_t offset) -> std::optional<std::uint32_t> {
            // The FIFO's depth is read at 0x28 before its data at 0x30, so the fault strikes on
            // the first data read, just after the wrong depth was reported.
            if (armed && offset == 0x30) {
                throw std::runtime_error("bus fault");
            }
            // An empty answer leaves the read to the library's script, so the depth read still
            // gives 5.
            return std::nullopt;
        };
    } else {
        setup.library.onOut32 = [&](std::int64_t, std::uint32_t offset, std::uint32_t) {
            // The count moves on only for writes to 0x38 while the fault is armed. The third of
            // these throws, when the pass has started conversions but has not yet reached the
            // FIFO.
            if (armed && offset == 0x38 && ++starts == 3) {
                if (fault == Fault::StdException) {
                    throw std::runtime_error("bus fault");
                }
                // An int is no std::exception and carries no text, so the window can only report
                // an unknown error. Were it not caught in the pass, it would leave PollTimeTimer()
                // and end the test.
                throw 42;
            }
        };
    }
    form.GoButtonClick();
    form.PollTimeTimer();  // must not throw

    QStringList results = Memo1(form)->documentText().split('\n');
    results.removeFirst();  // the revision line
    QCOMPARE(results, report);
    // What the pass traced before the fault is in the trace.
    const QString trace = storedText(*Memo2(form));
    // In the depth case the last line is the depth read: the data read after it threw and so left
    // no line.
    QVERIFY(trace.endsWith(fault == Fault::AfterDepthReport
                               ? "+28 >> 00000005 : Check ADC FIFO Depth"
                               : "+38 << 00032880 : Start one conversion"));
    QVERIFY(PollTime(form)->isEnabled());

    // The next pass runs normally and reports nothing.
    armed = false;
    // Without this, the depth of 5 would make the next pass report an error as well, though no
    // fault is armed any more.
    setup.library.depth.reset();
    form.PollTimeTimer();
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{2});
    // The count is the revision line plus the report of the first pass, for example 1 + 3 = 4. The
    // second pass must not have added a line.
    QCOMPARE(Memo1(form)->documentText().split('\n').size(), report.size() + 1);
    QCOMPARE(VoltsList(form)->count(), 16);
    form.StopButtonClick();
}

namespace {
class FailingStartLibrary final : public ScriptedLibrary {
  public:
    // Throws in the first of Go's library calls. By then Stop is already enabled and the trace
    // hidden, so the form has to take both back to be idle again.
    std::uint32_t BRD_Reset(std::int64_t) override { throw std::runtime_error("no device"); }
};
}  // namespace

void WindowRunTest::failingRunStartLeavesWindowIdle() {
    FailingStartLibrary library;
    FakeCounter counter(10'000'000, 100);
    window::TMainForm form(library, counter);
    QVERIFY(showExposed(form));
    form.GoButtonClick();
    verifyIdle(form);
    QVERIFY(Memo1(form)->documentText().endsWith("\nError, run not started: no device"));
}

namespace {
// Throws what is no standard exception when asked to identify any board but the first:
// a window that read board 1's identity for the record of a run on it would count no
// pass.
class ThrowingIdentityLibrary final : public ScriptedLibrary {
  public:
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) override {
        if (armed && board != 0) {
            throw 42;
        }
        return ScriptedLibrary::BRD_GetDeviceID(board, id);
    }

    // Off while the form starts up, when asking for identities is allowed. The test turns it on
    // after picking board 1, so that it covers Go and the pass.
    bool armed = false;
};
}  // namespace

// Go on board 1, with a record: the record describes the board by its device list
// entry, Go identifies no board, and after Go nothing but the pass reaches the library.
void WindowRunTest::goOnAnotherBoardIdentifiesNoOtherBoard() {
    ThrowingIdentityLibrary library;
    listTwoBoards(library);
    FakeCounter counter(10'000'000, 100);
    window::TMainForm form(library, counter);
    QVERIFY(showExposed(form));
    RecordRunsItem(form)->setChecked(true);
    DeviceCombo(form)->setCurrentIndex(1);
    library.armed = true;
    goWithoutClock(form);  // must not throw
    // Taken after Go, so in spite of its name it also counts Go's own calls. What the loop below
    // looks at is the single pass.
    const std::size_t startUpCalls = library.calls.size();
    form.PollTimeTimer();  // must not throw
    QVERIFY(!Memo1(form)->documentText().contains(QStringLiteral("Error")));
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{1});
    QVERIFY(storedText(*Memo2(form)).contains("\nPASS: 1\n"));
    QCOMPARE(VoltsList(form)->count(), 16);
    for (std::size_t i = startUpCalls; i < library.calls.size(); ++i) {
        const ScriptedLibrary::Call& call = library.calls[i];
        // A pass may use just these two register calls. Asking for a board's identity, name or
        // anything else during the pass would fail here, with the call named in the message.
        QVERIFY2(call.function == LibraryFunction::PIO_In32 ||
                     call.function == LibraryFunction::PIO_Out32,
                 ScriptedLibrary::describe(call).c_str());
        QVERIFY2(call.a != 0x68, ScriptedLibrary::describe(call).c_str());
    }
    form.StopButtonClick();
}

void WindowRunTest::pollTimeDrivesPassesUntilStop() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    QTest::mouseClick(GoButton(form), Qt::LeftButton);
    verifyRunning(form);
    // Go makes no pass of its own, and no events have been handled since the click, so the count
    // must still be 0.
    QCOMPARE(form.windowOps().passCount(), std::uint64_t{0});  // the first tick comes later
    // A lower bound, because the clock may tick more often before the condition is looked at
    // again. The 5 seconds are a limit for slow machines and are not waited out.
    QTRY_VERIFY_WITH_TIMEOUT(form.windowOps().passCount() >= 2, 5000);
    QTest::mouseClick(StopButton(form), Qt::LeftButton);
    verifyIdle(form);
    // Read after Stop, as more than two passes may have been made. The checks below compare with
    // this number and not with 2.
    const std::uint64_t passes = form.windowOps().passCount();
    // Three intervals without a tick; a tick would end the wait at once.
    QSignalSpy ticks(PollTime(form), &window::TickTimer::timeout);
    // wait() returns true at the first tick and false when the time has passed without one, so
    // false is the good result here.
    QVERIFY2(!ticks.wait(300), "the clock ticked after Stop");
    QCOMPARE(form.windowOps().passCount(), passes);
    QVERIFY(Memo2(form)->documentText().contains(QString("\nPASS: %1\n").arg(passes)));
}

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
