// The window's keys: Enter for Go (the default button), Esc for Stop (the cancel
// button), a focused push button taking Enter, the text panes keeping both keys, the
// modifier rule, Alt+G / Alt+S from any control, the focus that Go and Stop leave where
// it was, and menus that leave Enter and Esc to the form.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "window/readings_chart.h"
#include "window/readings_list.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// Sends keys, and for some rows mouse clicks, to a form on a scripted library and judges the
// result by the run clock, the count of BRD_Reset calls and the focus. Tables name the control,
// the key and the expected outcome; the test functions put the form into the idle or running
// state, set the focus, send the input and compare. The helpers further down play an operator
// working with menus, choosing for each key the widget that would receive it. The window must be
// active before keys are sent. The widget style is shared by the process, so cleanup() restores it
// after each row.
enum class Outcome { Go, Stop, Nothing };

// Presses of Go and Stop from now on. Every way a key clicks a button (the default and
// cancel keys, a focused button, a mnemonic) presses it first, at once; a key that
// pressed neither has no click to come.
class ButtonPresses {
  public:
    // The spies count from their construction on, so an object is made after the run has been
    // started and just before the key is sent.
    explicit ButtonPresses(window::TMainForm& form)
        : go_(GoButton(form), &QAbstractButton::pressed),
          stop_(StopButton(form), &QAbstractButton::pressed) {}
    // Meant to be asked right after the key: since a press comes at once, no waiting is needed to
    // be sure that nothing happened.
    bool none() const { return go_.isEmpty() && stop_.isEmpty(); }

  private:
    QSignalSpy go_;
    QSignalSpy stop_;
};

}  // namespace
// Lets Outcome be a column type of a test table. The macro has to stand outside any namespace and
// before the first addColumn<Outcome>().
Q_DECLARE_METATYPE(Outcome)

class WindowKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase();
    // Qt Test calls this after every row, a failed one included.
    void cleanup();
    void key_data();
    void key();
    void chartWindowKeepsTheRunKeys_data();
    void chartWindowKeepsTheRunKeys();
    void textPaneKeepsEnterAsNewLine();
    void altChordIsNoTextInPane_data();
    void altChordIsNoTextInPane();
    void goAndStopKeepTheFocus_data();
    void goAndStopKeepTheFocus();
    void menusLeaveEnterAndEscToTheForm_data();
    void menusLeaveEnterAndEscToTheForm();

  private:
    // Name of the style the program started with, the one cleanup() goes back to.
    QString startStyle_;
};

// Keys and modifiers travel as int. The type of a value has to match its column exactly, which is
// why each key is cast.
void WindowKeyboardTest::key_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Outcome>("outcome");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;

    // Enter while idle.
    QTest::newRow("idle, Enter on range item: Go")
        << false << "RangeItem1" << int(Qt::Key_Return) << none << Outcome::Go;
    // The keypad's Enter is a key of its own and carries KeypadModifier. That modifier must not
    // count under the rule that refuses Shift, Ctrl and Alt.
    QTest::newRow("idle, keypad Enter on range item: Go")
        << false << "RangeItem1" << int(Qt::Key_Enter) << keypad << Outcome::Go;
    QTest::newRow("idle, Enter on device list: Go")
        << false << "DeviceCombo" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, Enter on readings list: Go")
        << false << "VoltsList" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, Enter on doSleep: Go")
        << false << "doSleep" << int(Qt::Key_Return) << none << Outcome::Go;
    // Go is both the focused and the default button here; the test asks for exactly one new run,
    // so the key must not count twice.
    QTest::newRow("idle, Enter on Go button: Go")
        << false << "GoButton" << int(Qt::Key_Return) << none << Outcome::Go;
    // An editable pane uses Enter itself, so the default button does not get it.
    QTest::newRow("idle, Enter in Memo1: new line, no Go")
        << false << "Memo1" << int(Qt::Key_Return) << none << Outcome::Nothing;
    QTest::newRow("idle, Enter in Memo2: new line, no Go")
        << false << "Memo2" << int(Qt::Key_Return) << none << Outcome::Nothing;
    QTest::newRow("idle, Shift+Enter: nothing")
        << false << "RangeItem1" << int(Qt::Key_Return) << shift << Outcome::Nothing;
    QTest::newRow("idle, Ctrl+Enter: nothing")
        << false << "DeviceCombo" << int(Qt::Key_Return) << ctrl << Outcome::Nothing;
    QTest::newRow("idle, Alt+Enter: nothing")
        << false << "VoltsList" << int(Qt::Key_Return) << alt << Outcome::Nothing;
    // The modifier rule holds for a focused button as well, not only for the default one.
    QTest::newRow("idle, Shift+Enter on Go button: nothing")
        << false << "GoButton" << int(Qt::Key_Return) << shift << Outcome::Nothing;
    QTest::newRow("idle, Esc: Stop is disabled, nothing")
        << false << "RangeItem1" << int(Qt::Key_Escape) << none << Outcome::Nothing;

    // Esc while running.
    QTest::newRow("running, Esc on range item: Stop")
        << true << "RangeItem1" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("running, Esc on device list: Stop")
        << true << "DeviceCombo" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("running, Esc on readings list: Stop")
        << true << "VoltsList" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("running, Esc on Differential box: Stop")
        << true << "DifferentialCheck" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("running, Esc on Stop button: Stop")
        << true << "StopButton" << int(Qt::Key_Escape) << none << Outcome::Stop;
    // The pane keeps Esc as it keeps Enter, so the run goes on.
    QTest::newRow("running, Esc in Memo1: kept by the pane")
        << true << "Memo1" << int(Qt::Key_Escape) << none << Outcome::Nothing;
    QTest::newRow("running, Shift+Esc: nothing")
        << true << "RangeItem1" << int(Qt::Key_Escape) << shift << Outcome::Nothing;
    QTest::newRow("running, Ctrl+Esc: nothing")
        << true << "VoltsList" << int(Qt::Key_Escape) << ctrl << Outcome::Nothing;
    // Go being disabled, Enter has no default button to press, and it does not fall through to
    // Stop either.
    QTest::newRow("running, Enter: Go is disabled, nothing")
        << true << "RangeItem1" << int(Qt::Key_Return) << none << Outcome::Nothing;
    // A focused push button takes Enter before the default button does; this is how Enter can end
    // a run.
    QTest::newRow("running, Enter on focused Stop button: Stop")
        << true << "StopButton" << int(Qt::Key_Return) << none << Outcome::Stop;

    // Mnemonics work from any control, the text panes included.
    QTest::newRow("idle, Alt+G in Memo1: Go")
        << false << "Memo1" << int(Qt::Key_G) << alt << Outcome::Go;
    QTest::newRow("idle, Alt+G on readings list: Go")
        << false << "VoltsList" << int(Qt::Key_G) << alt << Outcome::Go;
    QTest::newRow("running, Alt+S in Memo1: Stop")
        << true << "Memo1" << int(Qt::Key_S) << alt << Outcome::Stop;
    QTest::newRow("running, Alt+S on device list: Stop")
        << true << "DeviceCombo" << int(Qt::Key_S) << alt << Outcome::Stop;
    // A disabled button does not answer to its mnemonic.
    QTest::newRow("idle, Alt+S: Stop is disabled, nothing")
        << false << "RangeItem1" << int(Qt::Key_S) << alt << Outcome::Nothing;
    QTest::newRow("running, Alt+G: Go is disabled, nothing")
        << true << "RangeItem1" << int(Qt::Key_G) << alt << Outcome::Nothing;
}

// Brings the form into the row's state, sends one key and checks the outcome by its effects rather
// than by the button's signals, except where nothing may happen.
void WindowKeyboardTest::key() {
    QFETCH(bool, running);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Outcome, outcome);

    FormSetup setup;
    window::TMainForm& form = setup.make();
    // Without an active window setFocus() would not make the control the application's focus
    // widget.
    QVERIFY(showActive(form));
    if (running) {
        // Calls the handler directly, so no button is pressed. Unlike goWithoutClock(), this
        // leaves the clock on and passes may come during the test.
        form.GoButtonClick();
    }
    auto* target = form.findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // A running row has had its reset already, so the count is compared with this starting value
    // and not with 0.
    const int resets = callCount(setup.library, LibraryFunction::BRD_Reset);
    const ButtonPresses presses(form);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // A mnemonic presses its button at once and clicks it after a short animation.
    switch (outcome) {
        case Outcome::Go:
            // Waits for the clock, because a mnemonic's click comes later than the key.
            QTRY_VERIFY2(PollTime(form)->isEnabled(), "no run started");
            // One more reset means one run: a key handled twice would show as two.
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets + 1);
            break;
        case Outcome::Stop:
            QTRY_VERIFY2(!PollTime(form)->isEnabled(), "the run did not stop");
            QVERIFY(GoButton(form)->isEnabled());
            break;
        case Outcome::Nothing:
            // Checked without waiting: a click still to come would already have shown as a press.
            QVERIFY2(presses.none(), "a button was pressed");
            QCOMPARE(PollTime(form)->isEnabled(), running);
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets);
            break;
    }
    // Go rows and running rows without an outcome end with a run in progress; it is stopped before
    // the form is destroyed.
    if (PollTime(form)->isEnabled()) {
        form.StopButtonClick();
    }
}

// The focus column names widgets of the chart window here, not of the form.
void WindowKeyboardTest::chartWindowKeepsTheRunKeys_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Outcome>("outcome");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("idle, Enter on the span choice: Go")
        << false << "RecentButton" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, keypad Enter in the legend: Go")
        << false << "Legend" << int(Qt::Key_Enter) << keypad << Outcome::Go;
    QTest::newRow("running, Esc on the span choice: Stop")
        << true << "WholeRunButton" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("running, Esc in the legend: Stop")
        << true << "Legend" << int(Qt::Key_Escape) << none << Outcome::Stop;
    QTest::newRow("idle, Alt+G: Go") << false << "Legend" << int(Qt::Key_G) << alt << Outcome::Go;
    QTest::newRow("running, Alt+S: Stop")
        << true << "RecentButton" << int(Qt::Key_S) << alt << Outcome::Stop;
    QTest::newRow("idle, Shift+Enter: nothing")
        << false << "RecentButton" << int(Qt::Key_Return) << shift << Outcome::Nothing;
    QTest::newRow("running, Ctrl+Esc: nothing")
        << true << "Legend" << int(Qt::Key_Escape) << ctrl << Outcome::Nothing;
    QTest::newRow("idle, Esc: Stop is disabled, nothing")
        << false << "Legend" << int(Qt::Key_Escape) << none << Outcome::Nothing;
    QTest::newRow("running, Enter: Go is disabled, nothing")
        << true << "RecentButton" << int(Qt::Key_Return) << none << Outcome::Nothing;
    QTest::newRow("running, Alt+G: Go is disabled, nothing")
        << true << "Legend" << int(Qt::Key_G) << alt << Outcome::Nothing;
    QTest::newRow("idle, Alt+S: Stop is disabled, nothing")
        << false << "Legend" << int(Qt::Key_S) << alt << Outcome::Nothing;
    // One modifier more than the mnemonic has makes it a different chord, which presses nothing.
    QTest::newRow("running, Alt+Shift+S: nothing")
        << true << "Legend" << int(Qt::Key_S) << (alt | shift) << Outcome::Nothing;
}

// The Readings Chart, opened with Ctrl+T, takes the focus; the run keys still start and
// stop runs from there as from the form's controls, and leave the chart active.
void WindowKeyboardTest::chartWindowKeepsTheRunKeys() {
    QFETCH(bool, running);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Outcome, outcome);

    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    // The chart is opened the way an operator does it, by the shortcut sent to the form, after the
    // run has started if the row asks for one.
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    window::ReadingsChart* chart = form.readingsChart();
    QVERIFY(chart != nullptr);
    // A new window becomes active through the event loop, so this has to be waited for before the
    // focus can be set in it.
    QTRY_COMPARE(QApplication::activeWindow(), chart);
    // Searched for below the chart, as the form's own search is not what is being tested.
    auto* target = chart->findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    const int resets = callCount(setup.library, LibraryFunction::BRD_Reset);
    const ButtonPresses presses(form);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    switch (outcome) {
        case Outcome::Go:
            QTRY_VERIFY2(PollTime(form)->isEnabled(), "no run started");
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets + 1);
            break;
        case Outcome::Stop: {
            QTRY_VERIFY2(!PollTime(form)->isEnabled(), "the run did not stop");
            QVERIFY(GoButton(form)->isEnabled());
            // No pass after Stop: the library hears nothing more.
            const std::size_t calls = setup.library.calls.size();
            // More than three periods of the 100 ms clock, long enough for a pass to show itself.
            QTest::qWait(350);
            QCOMPARE(setup.library.calls.size(), calls);
            break;
        }
        case Outcome::Nothing:
            QVERIFY2(presses.none(), "a button was pressed");
            QCOMPARE(PollTime(form)->isEnabled(), running);
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets);
            break;
    }
    // Checked before the clean-up below, so that the key alone answers for where the focus is.
    QCOMPARE(QApplication::activeWindow(), chart);
    QCOMPARE(QApplication::focusWidget(), target);
    if (PollTime(form)->isEnabled()) {
        form.StopButtonClick();
    }
}

void WindowKeyboardTest::textPaneKeepsEnterAsNewLine() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    Memo1(form)->setFocus(Qt::OtherFocusReason);
    // The pane already holds the revision line; typing starts behind it.
    Memo1(form)->moveCursor(QTextCursor::End);
    QTest::keyClicks(Memo1(form), "ab");
    QTest::keyClick(Memo1(form), Qt::Key_Return);
    QTest::keyClicks(Memo1(form), "cd");
    // The fixture's revision 0x31507 is shown as 00031507. "ab" follows on the same line, and
    // Enter puts "cd" on the next.
    QCOMPARE(Memo1(form)->documentText(), QStringLiteral("FPGA Rev code: 00031507ab\ncd"));
    QVERIFY(!PollTime(form)->isEnabled());
}

// The last column is the text the key adds to the pane, empty where the chord must leave no trace.
void WindowKeyboardTest::altChordIsNoTextInPane_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");

    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    QTest::newRow("idle, Alt+S in Memo1 (Stop disabled)")
        << false << "Memo1" << int(Qt::Key_S) << alt << "";
    // There is no running row for Memo2, since the pane is hidden during a run and cannot have the
    // focus.
    QTest::newRow("idle, Alt+S in Memo2 (Stop disabled)")
        << false << "Memo2" << int(Qt::Key_S) << alt << "";
    QTest::newRow("running, Alt+G in Memo1 (Go disabled)")
        << true << "Memo1" << int(Qt::Key_G) << alt << "";
    QTest::newRow("idle, Alt+Shift+S in Memo1")
        << false << "Memo1" << int(Qt::Key_S) << (alt | shift) << "";
    QTest::newRow("idle, Alt+X, a letter no control takes")
        << false << "Memo1" << int(Qt::Key_X) << alt << "";
    // Typing otherwise stays as it is, AltGr (Ctrl+Alt on Windows) included.
    QTest::newRow("idle, plain s is typed") << false << "Memo1" << int(Qt::Key_S) << 0 << "s";
    QTest::newRow("running, plain g is typed") << true << "Memo1" << int(Qt::Key_G) << 0 << "g";
    // On Windows AltGr arrives as Ctrl and Alt together and is needed to type some characters, so
    // Alt counts as a chord only without Ctrl.
    QTest::newRow("idle, Ctrl+Alt+S (AltGr) is typed")
        << false << "Memo1" << int(Qt::Key_S) << (alt | ctrl) << "s";
}

// The chords tested have no enabled button to go to, so the key reaches the pane, which has to
// drop the letter itself.
void WindowKeyboardTest::altChordIsNoTextInPane() {
    QFETCH(bool, running);
    QFETCH(QString, pane);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);

    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    auto* target = form.findChild<window::TextPane*>(pane);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::OtherFocusReason);
    // With the cursor at the end whatever is typed is appended, and the expected text is simply
    // the old one plus the new.
    target->moveCursor(QTextCursor::End);
    const QString before = target->documentText();
    const ButtonPresses presses(form);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(target->documentText(), before + typed);
    QVERIFY2(presses.none(), "a button was pressed");
    // A chord that types nothing must not start or stop a run either.
    QCOMPARE(PollTime(form)->isEnabled(), running);
    if (running) {
        form.StopButtonClick();
    }
}

namespace {

// How a row works the buttons in goAndStopKeepTheFocus(). Key stands for Enter on Go and Esc on
// Stop, Menu for the items of the Run menu.
enum class Press { Mouse, Space, Key, Mnemonic, Menu };

// Where a key goes: into the open menu, else to the focused control.
QWidget* keyTarget() {
    // QTest hands a key to exactly the widget it is given, so the choice the window system would
    // make is made here. Null when neither a popup nor a focused control exists.
    QWidget* popup = QApplication::activePopupWidget();
    return popup != nullptr ? popup : QApplication::focusWidget();
}

// Lets the event loop run. On a desktop the window stays active while its menus open and
// close; the offscreen platform makes each menu the active window as it opens and leaves
// it so once it has closed. The window is made active again, as it was, once no menu is
// open; its controls' focus is its own.
[[nodiscard]] bool settle(QWidget& window) {
    // Menus opening and closing, and the activation that follows, are handled here, so the next
    // step starts from a settled state.
    QCoreApplication::processEvents();
    // With a menu still open the window is left alone, since activating it could close the menu
    // the next step needs.
    if (QApplication::activePopupWidget() == nullptr && QApplication::activeWindow() != &window) {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    return true;
}

// One step typed or clicked by the operator: "Alt" (Alt pressed and let go alone),
// "Alt+<letter>" (Alt held down around the letter), "click:<menu>" (a mouse click on that
// menu's title), or a plain key ("Return", "Esc", "F").
[[nodiscard]] bool operate(window::TMainForm& form, const QString& step) {
    if (step.startsWith(QStringLiteral("click:"))) {
        // 6 is the length of "click:"; "click:Run" leaves "Run".
        const QString title = step.mid(6);
        for (QAction* menu : form.menuBar()->actions()) {
            // The title carries its mnemonic mark, "&Run", which the step leaves out.
            if (menu->text().remove(QLatin1Char('&')) == title) {
                QTest::mouseClick(form.menuBar(), Qt::LeftButton, {},
                                  form.menuBar()->actionGeometry(menu).center());
                return settle(form);
            }
        }
        // No menu has that title: the step fails and the caller reports it by name.
        return false;
    }
    if (keyTarget() == nullptr) {
        return false;  // no key would reach the program
    }
    if (step == QStringLiteral("Alt")) {
        QTest::keyPress(keyTarget(), Qt::Key_Alt, Qt::AltModifier);
        // The target is looked up again for the release, as the press may have moved the focus or
        // opened something.
        QTest::keyRelease(keyTarget(), Qt::Key_Alt);
    } else if (step.startsWith(QStringLiteral("Alt+"))) {
        // "Alt+F" without its first four characters is "F", and QKeySequence turns the name into a
        // key code.
        const auto key = Qt::Key(QKeySequence(step.mid(4))[0].key());
        QTest::keyPress(keyTarget(), Qt::Key_Alt, Qt::AltModifier);
        // This may open a menu, in which case the release of Alt on the next line goes to that
        // menu.
        QTest::keyClick(keyTarget(), key, Qt::AltModifier);
        QTest::keyRelease(keyTarget(), Qt::Key_Alt);
    } else {
        // QKeySequence understands names as well as letters, so "Return", "Esc" and "F" all work
        // as steps.
        QTest::keyClick(keyTarget(), Qt::Key(QKeySequence(step)[0].key()));
    }
    return settle(form);
}

// The title of the open menu, none when no menu is open.
QString openMenu() {
    // A popup that is not a menu, such as a combo box's list, counts as no open menu. The title is
    // returned with its '&', as in "&File".
    const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr ? menu->title() : QString();
}

}  // namespace
// Makes Press usable as a table column, as was done for Outcome above.
Q_DECLARE_METATYPE(Press)

void WindowKeyboardTest::initTestCase() {
    // Read before any test has changed the style.
    startStyle_ = QApplication::style()->name();
}

void WindowKeyboardTest::cleanup() {
    // A popup left open would receive the keys of the next row. The loop also closes a menu that
    // lies beneath another.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    // menusLeaveEnterAndEscToTheForm() sets the style for the whole application; without this line
    // the tests after it would run in the last style tried.
    QApplication::setStyle(startStyle_);
}

void WindowKeyboardTest::goAndStopKeepTheFocus_data() {
    // The control focused before Go (none: the button pressed); where the focus is after
    // Go and after Stop (none: where it was).
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Press>("press");
    QTest::addColumn<QString>("afterGo");
    QTest::addColumn<QString>("afterStop");
    // An empty name in the last two columns means that the focus does not move.
    const QString kept;
    const QString range = QStringLiteral("RangeItem3");
    QTest::newRow("device list, Enter and Esc") << "DeviceCombo" << Press::Key << kept << kept;
    QTest::newRow("readings list, Alt+G and Alt+S")
        << "VoltsList" << Press::Mnemonic << kept << kept;
    QTest::newRow("Memo1, Alt+G and Alt+S") << "Memo1" << Press::Mnemonic << kept << kept;
    QTest::newRow("Memo1, the Run menu's Go and Stop") << "Memo1" << Press::Menu << kept << kept;
    // Go hides the focused pane, so the focus goes to the selected range item. Stop leaves it
    // there; it does not return to Memo2.
    QTest::newRow("Memo2, Alt+G hides it") << "Memo2" << Press::Mnemonic << range << kept;
    // The focused control disabled: a click focuses the button it presses.
    QTest::newRow("Differential box, mouse clicks")
        << "DifferentialCheck" << Press::Mouse << range << range;
    // No control is named, so the focus starts on the button itself. The button is disabled by its
    // own click, and the focus has to go elsewhere.
    QTest::newRow("the buttons, Space") << "" << Press::Space << range << range;
    QTest::newRow("the buttons, Enter on Go, Esc on Stop") << "" << Press::Key << range << range;
}

// Goes through Go and Stop once each by the row's way, and after both sends Enter and Esc to
// wherever the focus is, to show that the keys still mean what they should.
void WindowKeyboardTest::goAndStopKeepTheFocus() {
    QFETCH(QString, focus);
    QFETCH(Press, press);
    QFETCH(QString, afterGo);
    QFETCH(QString, afterStop);

    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.rangeItem(3)->click();  // the focus goes to the selected item, not the first one
    const auto control = [&form](const QString& name) { return form.findChild<QWidget*>(name); };
    const auto running = [&form] { return PollTime(form)->isEnabled(); };
    const auto resets = [&setup] { return callCount(setup.library, LibraryFunction::BRD_Reset); };
    // Presses `button` by the row's way from the focused control; true when it was clicked.
    const auto pressButton = [&](QPushButton* button, Qt::Key key, Qt::Key mnemonic) {
        // Watching starts before the press, because most ways click the button at once.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        switch (press) {
            case Press::Mouse:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Press::Space:
                QTest::keyClick(button, Qt::Key_Space);
                break;
            case Press::Key:
                // Sent to the focused control and not to the button: the form has to pass it on to
                // the default or cancel button.
                QTest::keyClick(keyTarget(), key);
                break;
            case Press::Mnemonic:
                // For Qt::Key_G this makes the step "Alt+G".
                if (!operate(form, QStringLiteral("Alt+") + QKeySequence(mnemonic).toString())) {
                    return false;
                }
                break;
            case Press::Menu: {
                // The menu item must lead to a click of the button itself, since that is the
                // signal counted.
                QAction* item = button == GoButton(form) ? GoItem(form) : StopItem(form);
                // Without the Run menu open the click below would have nothing to hit, so the
                // attempt is given up.
                if (!operate(form, QStringLiteral("Alt+R")) ||
                    openMenu() != RunMenu(form)->title()) {
                    return false;
                }
                QTest::mouseClick(RunMenu(form), Qt::LeftButton, {},
                                  RunMenu(form)->actionGeometry(item).center());
                // The menu has closed by now; the window has to be active again before the focus
                // is compared.
                if (!settle(form)) {
                    return false;
                }
                break;
            }
        }
        // A mnemonic clicks its button after a short animation.
        return clicked.count() == 1 || clicked.wait(1000);
    };

    // Go, then Enter (never a second run) and Esc (Stop, unless a text pane takes it).
    QWidget* const start = focus.isEmpty() ? GoButton(form) : control(focus);
    start->setFocus(Qt::TabFocusReason);
    QVERIFY2(pressButton(GoButton(form), Qt::Key_Return, Qt::Key_G), "Go was not pressed");
    QVERIFY(running());
    // The control expected to have the focus after Go: the one it started on, or the one the row
    // names.
    QWidget* const goFocus = afterGo.isEmpty() ? start : control(afterGo);
    QCOMPARE(QApplication::focusWidget(), goFocus);
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    // One reset in total: Enter neither started a second run nor, by landing on Stop, ended the
    // first.
    QVERIFY2(running() && resets() == 1, "Enter after Go ended the run or started another");
    const bool inPane = qobject_cast<window::TextPane*>(goFocus) != nullptr;
    QTest::keyClick(keyTarget(), Qt::Key_Escape);
    // Esc ends the run unless a text pane keeps it, so the run is still going exactly when the
    // focus is in a pane.
    QCOMPARE(running(), inPane);

    // Stop from a run, then Enter (Go, unless a text pane takes it) and Esc.
    if (!running()) {
        // Esc has ended the run in the rows without a pane, and Stop needs one to end. In the pane
        // rows the first run is still going.
        form.GoButtonClick();
        QCOMPARE(QApplication::focusWidget(), goFocus);
    }
    // Begins where Go left the focus, which for the Memo2 row is the range item, as the pane is
    // hidden.
    QWidget* const stopStart = focus.isEmpty() ? StopButton(form) : goFocus;
    stopStart->setFocus(Qt::TabFocusReason);
    QVERIFY2(pressButton(StopButton(form), Qt::Key_Escape, Qt::Key_S), "Stop was not pressed");
    QVERIFY(!running());
    QWidget* const stopFocus = afterStop.isEmpty() ? stopStart : control(afterStop);
    QCOMPARE(QApplication::focusWidget(), stopFocus);
    // Counted anew, as the row may have started one run or two by now.
    const int before = resets();
    const bool stopInPane = qobject_cast<window::TextPane*>(stopFocus) != nullptr;
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    // Enter starts the next run from any control but a pane, where it is only a new line.
    QCOMPARE(running(), !stopInPane);
    QCOMPARE(resets(), before + (stopInPane ? 0 : 1));
    // Ends the run Enter has just started. In a pane none was started, and the check below holds
    // without the key doing anything.
    QTest::keyClick(keyTarget(), Qt::Key_Escape);
    QVERIFY2(!running(), "Esc did not stop the run");
}

// A row is a list of steps for operate(), separated by single spaces, with the state of the run
// and of the menus that must follow.
void WindowKeyboardTest::menusLeaveEnterAndEscToTheForm_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("runningAfter");
    QTest::addColumn<QString>("menuAfter");  // the menu left open, none when all are closed

    // The cases are written once as plain literals and repeated for every style below; a table row
    // turns the character pointers into QStrings.
    struct Case {
        const char* name;
        bool running;
        const char* focus;
        const char* steps;
        bool runningAfter;
        const char* menuAfter;
    };
    // In "Alt+F Esc Esc" the first Esc closes the menu and only the second reaches the form and
    // stops the run. In Memo1 that second Esc goes to the pane, and the run goes on.
    const Case cases[] = {
        {"idle, Alt alone, Enter: Go", false, "RangeItem1", "Alt Return", true, ""},
        {"running, Alt alone, Esc: Stop", true, "RangeItem1", "Alt Esc", false, ""},
        {"running, Alt+F Esc Esc: Stop", true, "RangeItem1", "Alt+F Esc Esc", false, ""},
        {"running, Alt+F Esc Alt+R Esc Esc: Stop", true, "DeviceCombo", "Alt+F Esc Alt+R Esc Esc",
         false, ""},
        {"idle, Alt+F Esc Enter: Go", false, "RangeItem1", "Alt+F Esc Return", true, ""},
        {"running, Run menu by mouse, Esc Esc: Stop", true, "VoltsList", "click:Run Esc Esc", false,
         ""},
        {"running, a choice in the Run menu, Esc: Stop", true, "VoltsList", "Alt+R F Esc", false,
         ""},
        {"running, Esc in Memo1 after a menu: kept by the pane", true, "Memo1", "Alt+H Esc Esc",
         true, ""},
        {"Alt+F opens File", false, "Memo1", "Alt+F", false, "&File"},
        {"Alt+R opens Run", false, "DeviceCombo", "Alt+R", false, "&Run"},
        {"Alt+H opens Help", true, "RangeItem1", "Alt+H", true, "&Help"},
        {"mouse opens File", false, "VoltsList", "click:File", false, "&File"},
    };
    // Every style the toolkit offers here: the Windows styles under Windows.
    for (const QString& style : QStyleFactory::keys()) {
        for (const Case& c : cases) {
            // The style becomes part of the row's name, which keeps the names distinct and lets a
            // failure tell the style.
            QTest::addRow("%s: %s", qPrintable(style), c.name)
                << style << c.running << c.focus << c.steps << c.runningAfter << c.menuAfter;
        }
    }
}

void WindowKeyboardTest::menusLeaveEnterAndEscToTheForm() {
    QFETCH(QString, style);
    QFETCH(bool, running);
    QFETCH(QString, focus);
    QFETCH(QString, steps);
    QFETCH(bool, runningAfter);
    QFETCH(QString, menuAfter);

    // Set before the form is built, so that its menu bar and menus have the row's style from the
    // start.
    QApplication::setStyle(style);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    QWidget* const control = form.findChild<QWidget*>(focus);
    control->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), control);

    // The steps follow one another without a reset between them, so each meets the menus and the
    // focus the one before has left.
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        QVERIFY2(operate(form, step), qPrintable(step));
    }

    // Compared first: with the wrong menu open the checks below would tell little.
    QCOMPARE(openMenu(), menuAfter);
    QCOMPARE(PollTime(form)->isEnabled(), runningAfter);
    // A run that was on before or is on after means one reset; a row that only opens a menu while
    // idle means none. A second run started by mistake would give 2.
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), running || runningAfter ? 1 : 0);
    // Only for closed menus: an open one has a title lit, and the state it leaves behind cannot be
    // judged yet.
    if (menuAfter.isEmpty()) {
        // The menu bar left as it was: the focus back where it was, no menu title lit.
        QCOMPARE(QApplication::focusWidget(), control);
        // A title still lit would mean that the menu bar goes on taking keys meant for the form.
        QVERIFY(form.menuBar()->activeAction() == nullptr);
    }
}

// Supplies main() with the QApplication that the focus, the popups and the styles above belong to.
QTEST_MAIN(WindowKeyboardTest)
#include "window_keyboard_test.moc"
