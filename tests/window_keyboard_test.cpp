// The window's keys: Enter for Go (the default button), Esc for Stop (the cancel
// button), a focused push button taking Enter, the text panes keeping both keys, the
// modifier rule, and Alt+G / Alt+S from any control.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "window/readings_list.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// What a key press is expected to lead to. key() checks Go as exactly one new run, Stop as the run
// ended with Go enabled again, and Nothing as no button pressed and the run state unchanged.
enum class Outcome { Go, Stop, Nothing };

// Presses of Go and Stop from now on. Every way a key clicks a button (the default and
// cancel keys, a focused button, a mnemonic) presses it first, at once; a key that
// pressed neither has no click to come.
class ButtonPresses {
  public:
    // The spies count from construction, so an object must be made after the test has set up its
    // run and focus, and before the key under test is sent.
    explicit ButtonPresses(TMainForm& form)
        : go_(form.GoButton, &QAbstractButton::pressed),
          stop_(form.StopButton, &QAbstractButton::pressed) {}
    bool none() const { return go_.isEmpty() && stop_.isEmpty(); }

  private:
    QSignalSpy go_;
    QSignalSpy stop_;
};

}  // namespace
// Lets Outcome pass through the QVariant behind addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class WindowKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void key_data();
    void key();
    void textPaneKeepsEnterAsNewLine();
    void altChordIsNoTextInPane_data();
    void altChordIsNoTextInPane();
    void goAndStopLeaveFocusOnSelectedRangeItem_data();
    void goAndStopLeaveFocusOnSelectedRangeItem();
};

// Each row streams its values in the order of the columns, and each value must have its column's
// type. That is why the key enumerators are cast to int.
void WindowKeyboardTest::key_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Outcome>("outcome");

    // Held as int to match the modifiers column; key() turns them back into Qt::KeyboardModifiers.
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int keypad = Qt::KeypadModifier;

    // Enter while idle.
    QTest::newRow("idle, Enter on range item: Go")
        << false << "RangeItem1" << int(Qt::Key_Return) << none << Outcome::Go;
    // The keypad's Enter is a different key code and carries KeypadModifier, so the rule that a
    // modifier cancels Enter has to let this one through.
    QTest::newRow("idle, keypad Enter on range item: Go")
        << false << "RangeItem1" << int(Qt::Key_Enter) << keypad << Outcome::Go;
    QTest::newRow("idle, Enter on device list: Go")
        << false << "DeviceCombo" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, Enter on readings list: Go")
        << false << "VoltsList" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, Enter on doSleep: Go")
        << false << "doSleep" << int(Qt::Key_Return) << none << Outcome::Go;
    QTest::newRow("idle, Enter on Go button: Go")
        << false << "GoButton" << int(Qt::Key_Return) << none << Outcome::Go;
    // This row shows only that no button is pressed; textPaneKeepsEnterAsNewLine checks the text
    // that results.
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
    // The modifier rule also holds when the button itself has the focus, not just when Enter
    // reaches it as the default button.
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
    QTest::newRow("running, Esc in Memo1: kept by the pane")
        << true << "Memo1" << int(Qt::Key_Escape) << none << Outcome::Nothing;
    QTest::newRow("running, Shift+Esc: nothing")
        << true << "RangeItem1" << int(Qt::Key_Escape) << shift << Outcome::Nothing;
    QTest::newRow("running, Ctrl+Esc: nothing")
        << true << "VoltsList" << int(Qt::Key_Escape) << ctrl << Outcome::Nothing;
    QTest::newRow("running, Enter: Go is disabled, nothing")
        << true << "RangeItem1" << int(Qt::Key_Return) << none << Outcome::Nothing;
    // Differs from the row above only in focus: there Enter would go to the default button, which
    // is disabled, while here the focused button takes the key itself.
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
    QTest::newRow("idle, Alt+S: Stop is disabled, nothing")
        << false << "RangeItem1" << int(Qt::Key_S) << alt << Outcome::Nothing;
    QTest::newRow("running, Alt+G: Go is disabled, nothing")
        << true << "RangeItem1" << int(Qt::Key_G) << alt << Outcome::Nothing;
}

// Runs once per row on a fresh form: bring it to the wanted run state and focus, note the reset
// count, send one key, then compare with the expected outcome. The number of BRD_Reset calls
// serves as the count of started runs.
void WindowKeyboardTest::key() {
    QFETCH(bool, running);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Outcome, outcome);

    FormSetup setup;
    TMainForm& form = setup.make();
    // Qt reports a focus widget only for the active window, so without this the focus check below
    // would fail.
    QVERIFY(showActive(form));
    // Starts the run through the handler, not through a key, so that the key under test is the
    // only one sent.
    if (running) {
        form.GoButtonClick();
    }
    // The lookup is by object name, so the focus column must hold the widgets' object names
    // exactly.
    auto* target = form.findChild<QWidget*>(focus);
    QVERIFY2(target != nullptr, qPrintable(focus));
    target->setFocus(Qt::OtherFocusReason);
    // A disabled or hidden control would not take the focus, and the key would then be tested from
    // the wrong place.
    QCOMPARE(QApplication::focusWidget(), target);
    // Taken after the optional start above, so that run's own reset is not counted as a result of
    // the key.
    const int resets = callCount(setup.library, LibraryFunction::BRD_Reset);
    const ButtonPresses presses(form);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // A mnemonic presses its button at once and clicks it after a short animation.
    switch (outcome) {
        case Outcome::Go:
            QTRY_VERIFY2(form.PollTime->isEnabled(), "no run started");
            // One more reset exactly: a key that started two runs would fail here even though the
            // poll timer is enabled.
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets + 1);
            break;
        case Outcome::Stop:
            QTRY_VERIFY2(!form.PollTime->isEnabled(), "the run did not stop");
            QVERIFY(form.GoButton->isEnabled());
            break;
        case Outcome::Nothing:
            // Checked before the run state because it settles the matter without waiting: with no
            // press there is no delayed click that could still change the two values below.
            QVERIFY2(presses.none(), "a button was pressed");
            QCOMPARE(form.PollTime->isEnabled(), running);
            QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), resets);
            break;
    }
    if (form.PollTime->isEnabled()) {
        form.StopButtonClick();
    }
}

void WindowKeyboardTest::textPaneKeepsEnterAsNewLine() {
    FormSetup setup;
    TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.Memo1->setFocus(Qt::OtherFocusReason);
    form.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo1, "ab");
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClicks(form.Memo1, "cd");
    // The form has already written the revision line, 0x31507 from FormSetup as eight hex digits,
    // without a line end. The typed "ab" therefore continues that line and Enter puts "cd" on the
    // next.
    QCOMPARE(form.Memo1->documentText(), QStringLiteral("FPGA Rev code: 00031507ab\ncd"));
    QVERIFY(!form.PollTime->isEnabled());
}

// The typed column is the text the pane should gain, empty where the chord must leave no trace.
void WindowKeyboardTest::altChordIsNoTextInPane_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");

    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    // A disabled button's mnemonic is not active, so the chord reaches the pane as an ordinary key
    // press, and the pane itself has to drop the letter.
    QTest::newRow("idle, Alt+S in Memo1 (Stop disabled)")
        << false << "Memo1" << int(Qt::Key_S) << alt << "";
    QTest::newRow("idle, Alt+S in Memo2 (Stop disabled)")
        << false << "Memo2" << int(Qt::Key_S) << alt << "";
    QTest::newRow("running, Alt+G in Memo1 (Go disabled)")
        << true << "Memo1" << int(Qt::Key_G) << alt << "";
    // The parentheses are needed because << binds tighter than |.
    QTest::newRow("idle, Alt+Shift+S in Memo1")
        << false << "Memo1" << int(Qt::Key_S) << (alt | shift) << "";
    QTest::newRow("idle, Alt+X, a letter no control takes")
        << false << "Memo1" << int(Qt::Key_X) << alt << "";
    // Typing otherwise stays as it is, AltGr (Ctrl+Alt on Windows) included.
    QTest::newRow("idle, plain s is typed") << false << "Memo1" << int(Qt::Key_S) << 0 << "s";
    QTest::newRow("running, plain g is typed") << true << "Memo1" << int(Qt::Key_G) << 0 << "g";
    // Alt alone marks a chord; Alt together with Ctrl has to count as typing, or characters made
    // with AltGr would be lost.
    QTest::newRow("idle, Ctrl+Alt+S (AltGr) is typed")
        << false << "Memo1" << int(Qt::Key_S) << (alt | ctrl) << "s";
}

void WindowKeyboardTest::altChordIsNoTextInPane() {
    QFETCH(bool, running);
    QFETCH(QString, pane);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);

    FormSetup setup;
    TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    auto* target = form.findChild<TextPane*>(pane);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::OtherFocusReason);
    // With the cursor at the end, typed text is appended, which makes before + typed the right
    // expectation.
    target->moveCursor(QTextCursor::End);
    // Read after the run has started, so anything the start changed in the pane is already
    // included.
    const QString before = target->documentText();
    const ButtonPresses presses(form);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(target->documentText(), before + typed);
    QVERIFY2(presses.none(), "a button was pressed");
    QCOMPARE(form.PollTime->isEnabled(), running);
    if (running) {
        form.StopButtonClick();
    }
}

namespace {
// The ways a test can work a button. Key means the button's own key, which the caller passes in:
// Return for Go and Esc for Stop.
enum class Press { Mouse, Space, Key, Mnemonic };
}
Q_DECLARE_METATYPE(Press)

void WindowKeyboardTest::goAndStopLeaveFocusOnSelectedRangeItem_data() {
    QTest::addColumn<Press>("goPress");
    QTest::addColumn<Press>("stopPress");
    QTest::newRow("mouse clicks") << Press::Mouse << Press::Mouse;
    QTest::newRow("Space on the focused button") << Press::Space << Press::Space;
    QTest::newRow("Enter on the focused Go button, Esc") << Press::Key << Press::Key;
    QTest::newRow("Alt+G, Alt+S") << Press::Mnemonic << Press::Mnemonic;
}

// Takes one form through start, stop, start and stop. After the first Go and the first Stop the
// focus must be back on the selected range item, and the keys that follow are sent to whatever has
// the focus, as a user's would be.
void WindowKeyboardTest::goAndStopLeaveFocusOnSelectedRangeItem() {
    QFETCH(Press, goPress);
    QFETCH(Press, stopPress);

    FormSetup setup;
    TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.rangeItem(3)->click();  // the focus follows the selected item, not the first one
    QAbstractButton* const selected = form.rangeItem(3);

    // Returns only once the click has happened, so callers can check the run state at once. Space
    // and Key first move the focus onto the button, so the form has to bring it back.
    auto press = [&form](QPushButton* button, Press how, Qt::Key key, Qt::Key mnemonic) {
        switch (how) {
            case Press::Mouse:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Press::Space:
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
                break;
            case Press::Key:
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, key);
                break;
            case Press::Mnemonic: {
                // A mnemonic clicks its button after a short animation.
                QSignalSpy clicked(button, &QAbstractButton::clicked);
                // Sent to the readings list without focusing it, since a mnemonic works from any
                // control in the window.
                QTest::keyClick(form.VoltsList, mnemonic, Qt::AltModifier);
                QTRY_COMPARE(clicked.count(), 1);
                break;
            }
        }
    };
    auto resets = [&setup] { return callCount(setup.library, LibraryFunction::BRD_Reset); };

    press(form.GoButton, goPress, Qt::Key_Return, Qt::Key_G);
    QVERIFY2(form.PollTime->isEnabled(), "Go did not start a run");
    // Go is disabled during a run, and Qt moves the focus on from a widget that gets disabled, so
    // staying on the selected item takes a deliberate step by the form.
    QCOMPARE(QApplication::focusWidget(), selected);
    // Enter does nothing while the run is active, Esc stops it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY2(form.PollTime->isEnabled(), "Enter after Go ended the run");
    // An absolute count: making the form resets nothing, the first Go gives 1, the ignored Enter
    // adds none, and the restart below gives 2.
    QCOMPARE(resets(), 1);

    press(form.StopButton, stopPress, Qt::Key_Escape, Qt::Key_S);
    QVERIFY2(!form.PollTime->isEnabled(), "Stop did not end the run");
    QCOMPARE(QApplication::focusWidget(), selected);
    // Enter starts the next run; Esc stops it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY2(form.PollTime->isEnabled(), "Enter after Stop started no run");
    QCOMPARE(resets(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY2(!form.PollTime->isEnabled(), "Esc did not stop the run");
}

// The form is made of widgets, so this main must create a QApplication; a guiless one would not
// do.
QTEST_MAIN(WindowKeyboardTest)
#include "window_keyboard_test.moc"
