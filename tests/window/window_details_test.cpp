// Run > Run Details…: the details reach each run's record and come back after a restart
// (a settings file of the test's own), texts the run core refuses are refused in the
// dialog, which stays open and says why, nothing is stored unless the operator confirms,
// an administrator's preset is read and never written back, the status bar shows the
// serial number beside the board, and the dialog leaves Enter, Esc and the focus to the
// form as they were.

#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "run/run_description.h"
#include "window/run_details.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"
#include "window_records.h"

using namespace fifo;
using namespace fifo::test;
using Json = nlohmann::json;
using Field = window::RunDetailTexts::Field;

namespace {

// Go, `passes` passes and Stop, without the event loop; the run's run_start line.
Json runStartOfARun(window::TMainForm& form, int passes = 2) {
    // The handlers are called directly, in the order the button, the timer and the button would
    // call them, so the passes asked for here do not depend on timing.
    form.GoButtonClick();
    for (int i = 0; i < passes; ++i) {
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    // No record file means the run was not recorded. The null Json returned then is what
    // nothingIsStoredUnlessConfirmed() checks for, so it must stay distinct from a run_start line.
    if (!form.recordFile()) {
        return {};
    }
    // Read after Stop, when the run has ended. The first line is the run_start; a file without
    // lines gives null as well.
    const std::vector<Json> record = readRecord(*form.recordFile());
    return record.empty() ? Json() : record.front();
}

// The station a form shows when neither settings file names one. It is empty when the run core has
// no default to offer, so comparisons with it hold on such a host too.
QString hostStation() {
    const auto station = run::defaultStation();
    return station ? QString::fromStdString(*station) : QString();
}

// Kept by hand: a field added to the enum but not here would be passed over by the check after the
// restart. Each field listed also needs an entry in that test's `given`, as at() throws on a
// missing key.
const Field allFields[] = {window::RunDetailTexts::operatorName, window::RunDetailTexts::station,
                           window::RunDetailTexts::lot, window::RunDetailTexts::serial,
                           window::RunDetailTexts::note};

}  // namespace

// Each test makes a real form on settings folders that the whole class shares. Qt Test calls
// initTestCase() once and init() before each test function and each data row, so a settings file
// written by one row is gone before the next, while the temporary folders themselves last as long
// as the object.
class WindowDetailsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void detailsReachTheRecordAndSurviveARestart();
    void badTextIsRefusedAndTheDialogStaysOpen_data();
    void badTextIsRefusedAndTheDialogStaysOpen();
    void nothingIsStoredUnlessConfirmed_data();
    void nothingIsStoredUnlessConfirmed();
    void presetIsReadNeverWrittenBack();
    void presetThatNoRunCanRecordIsSaidAndLeftOut();
    void settingThatIsNoTextAsWrittenIsSaidAndLeftOut_data();
    void settingThatIsNoTextAsWrittenIsSaidAndLeftOut();
    void serialBelongsToTheBoardBeingRun();
    void dialogLeavesEnterEscAndTheFocusToTheForm_data();
    void dialogLeavesEnterEscAndTheFocusToTheForm();
    void captionsTakeNoGOrS();

  private:
    // Opens the dialog and fills in `texts` (a field left out keeps what it shows).
    window::RunDetailsDialog* fill(window::TMainForm& form, const std::map<Field, QString>& texts);
    // Where QSettings keeps the operator's values once initTestCase() has set the path: scope
    // folder, organization, application. Both names here must match those in force after
    // nameProgram(), or the checks that the file is absent would pass without looking in the right
    // place.
    QString userFile() const {
        return user_.filePath(QStringLiteral("Mirvak/fifo-depth-test.ini"));
    }
    // The system-wide counterpart, which QSettings consults for keys that the user's file lacks.
    // It plays the administrator's preset.
    QString presetFile() const {
        return system_.filePath(QStringLiteral("Mirvak/fifo-depth-test.ini"));
    }
    void writePreset(const QByteArray& text);
    void writeSettings(const QString& file, const QByteArray& text);

    QTemporaryDir user_;
    QTemporaryDir data_;
    QTemporaryDir system_;
};

void WindowDetailsTest::initTestCase() {
    // A failure in initTestCase() makes Qt Test skip all the tests, so none of them runs on
    // settings folders that could not be made.
    QVERIFY(user_.isValid());
    QVERIFY(system_.isValid());
    // Records in a folder of the test's own, also when run outside ctest (XDG, as Qt
    // reads it on Linux; Windows has its own, the Wine prefix's under Wine).
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    // Has to come before the first form and the first QSettings without arguments, since those
    // find their file by the program's names.
    window::nameProgram();
    // The settings files of the test's own, on every system.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user_.path());
    // Redirecting the system scope as well keeps a preset installed on the host from showing up as
    // a default in these tests. setPath() does not affect QSettings objects that exist already, so
    // both calls come before any is made.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system_.path());
}

void WindowDetailsTest::init() {
    // Only the two settings folders are emptied. Records of earlier tests stay in data_, which
    // does no harm because each test reads the file its own form names.
    for (QTemporaryDir* dir : {&user_, &system_}) {
        QDir(dir->filePath(QStringLiteral("Mirvak"))).removeRecursively();
    }
}

// Leaves the dialog open and unconfirmed: the caller decides between accept(), reject() and a key.
// An entry with an empty text clears its field, which is not the same as leaving the field out of
// the map.
window::RunDetailsDialog* WindowDetailsTest::fill(window::TMainForm& form,
                                                  const std::map<Field, QString>& texts) {
    form.openRunDetails();
    window::RunDetailsDialog* dialog = form.runDetailsDialog();
    // QVERIFY returns without a value and so cannot be used in a function that returns a pointer.
    // Null reports the failure instead, and the callers check it before they touch the dialog.
    if (dialog == nullptr || !dialog->isVisible()) {
        return nullptr;
    }
    for (const auto& [field, text] : texts) {
        dialog->edit(field)->setText(text);
    }
    return dialog;
}

void WindowDetailsTest::writePreset(const QByteArray& text) {
    writeSettings(presetFile(), text);
}

// Writes raw bytes rather than going through QSettings, which would quote and escape them. The
// tests need the file exactly as a person might have typed it, with an unquoted comma or bytes
// that are not UTF-8. It has to be called before the form is made, as the form takes its details
// from the file when it starts.
void WindowDetailsTest::writeSettings(const QString& file, const QByteArray& text) {
    // init() has removed the folder, so it is made again for each file. A QVERIFY that fails in
    // here marks the test as failed but leaves only this helper; the caller goes on.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes reach the disk when `out` is closed at the end of this function, which is before
    // the caller makes its form.
    out.write(text);
}

void WindowDetailsTest::detailsReachTheRecordAndSurviveARestart() {
    // The letters outside ASCII go through both the settings file and the JSON record, and the
    // note holds a comma, quotes and a semicolon, which have a meaning of their own in INI syntax.
    // A missing escape on either way would change the text.
    const std::map<Field, QString> given = {
        {window::RunDetailTexts::operatorName, QStringLiteral("Zoë Ångström")},
        {window::RunDetailTexts::station, QStringLiteral("Bench 7")},
        {window::RunDetailTexts::lot, QStringLiteral("L-2026-42")},
        {window::RunDetailTexts::serial, QStringLiteral("SN-0815")},
        {window::RunDetailTexts::note, QStringLiteral("after repair, \"new\" FIFO; 100% checked")},
    };
    // Used on the record before and after the restart. The serial is looked up under the run's
    // first board, the other four in the header. contains() goes first because reading a missing
    // key of a const Json is undefined. A failed check returns from the lambda only, though the
    // test is marked as failed.
    const auto checkRecord = [&](const Json& start) {
        QVERIFY(start.contains("header"));
        const Json& header = start["header"];
        QCOMPARE(QString::fromStdString(header["operator"]),
                 given.at(window::RunDetailTexts::operatorName));
        QCOMPARE(QString::fromStdString(header["station"]),
                 given.at(window::RunDetailTexts::station));
        QCOMPARE(QString::fromStdString(header["lot"]), given.at(window::RunDetailTexts::lot));
        QCOMPARE(QString::fromStdString(header["note"]), given.at(window::RunDetailTexts::note));
        QCOMPARE(QString::fromStdString(start["boards"][0]["serial"]),
                 given.at(window::RunDetailTexts::serial));
    };
    {
        // The inner block is the first session: its form is destroyed at the closing brace, so the
        // second form can know the details only from the settings file.
        FormSetup setup;
        window::TMainForm& form = setup.make();
        RecordRunsItem(form)->setChecked(true);  // for this session only
        QVERIFY(showExposed(form));
        window::RunDetailsDialog* dialog = fill(form, given);
        QVERIFY(dialog != nullptr);
        // Either kind of modality will do; what matters is that the form cannot be operated while
        // the dialog is open.
        QVERIFY(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
        dialog->accept();
        QVERIFY(!dialog->isVisible());
        // The status bar follows the confirmation at once, before any run has started.
        QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 0, serial SN-0815"));
        checkRecord(runStartOfARun(form));
    }
    QVERIFY(QFileInfo::exists(userFile()));
    QSettings kept;
    QCOMPARE(kept.value(QStringLiteral("RunDetails/serial")).toString(), QStringLiteral("SN-0815"));
    QCOMPARE(kept.value(QStringLiteral("RunDetails/operator")).toString(),
             given.at(window::RunDetailTexts::operatorName));
    // Checking the menu item programmatically must not turn recording on for later sessions. This
    // is also why the second form has to have the item checked again.
    QVERIFY(!kept.contains(QStringLiteral("records/enabled")));

    // A restart: the dialog shows them, and the next record has them again.
    FormSetup again;
    window::TMainForm& form = again.make();
    RecordRunsItem(form)->setChecked(true);
    // Compared before the dialog is opened, so the values come from start-up and not from anything
    // the dialog does.
    for (Field field : allFields) {
        QCOMPARE(form.runDetails().text[field], given.at(field));
    }
    QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 0, serial SN-0815"));
    window::RunDetailsDialog* dialog = fill(form, {});
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->edit(window::RunDetailTexts::note)->text(),
             given.at(window::RunDetailTexts::note));
    // Cancelling must leave the loaded details in force: the record checked next still has all
    // five.
    dialog->reject();
    checkRecord(runStartOfARun(form));
}

// Each problem starts with the field's caption. Byte positions count from 1 in the UTF-8 form of
// the text, and the lengths are bytes as well, not characters.
void WindowDetailsTest::badTextIsRefusedAndTheDialogStaysOpen_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");  // empty: accepted
    // The field travels as an int, a type Qt Test knows without registration; the test casts it
    // back.
    const auto row = [](const char* name, Field field, const QString& text, const char* problem) {
        QTest::newRow(name) << static_cast<int>(field) << text << QString::fromUtf8(problem);
    };
    // "Ann" fills bytes 1 to 3, so the tab is byte 4.
    row("operator with a tab", window::RunDetailTexts::operatorName, QStringLiteral("Ann\tBell"),
        "Operator: the text holds a control character (byte 4).");
    row("station with a line break", window::RunDetailTexts::station, QStringLiteral("Bench\n7"),
        "Station: the text holds a control character (byte 6).");
    row("lot with a C1 control", window::RunDetailTexts::lot, QStringLiteral("L\u00857"),
        "Lot: the text holds a control character (byte 2).");
    row("serial of 201 bytes", window::RunDetailTexts::serial, QString(201, QLatin1Char('9')),
        "Serial: the text is 201 bytes long, at most 200 are allowed.");
    // 101 characters would pass a limit counted in characters. U+00D6 takes two bytes in UTF-8, so
    // the text is 202 bytes long and is refused.
    row("serial of 101 two-byte letters", window::RunDetailTexts::serial,
        QString(101, QChar(0x00D6)),
        "Serial: the text is 202 bytes long, at most 200 are allowed.");
    row("note of 2001 bytes", window::RunDetailTexts::note, QString(2001, QLatin1Char('n')),
        "Note: the text is 2001 bytes long, at most 2000 are allowed.");
    // The longest text that still fits: 100 letters of two bytes make exactly 200. With the
    // 201-byte row it pins the limit from both sides.
    row("serial of 100 two-byte letters", window::RunDetailTexts::serial,
        QString(100, QChar(0x00D6)), "");
    row("note of 2000 bytes", window::RunDetailTexts::note, QString(2000, QLatin1Char('n')), "");
    row("lot with a blank in it", window::RunDetailTexts::lot, QStringLiteral("L 7 / B"), "");
}

void WindowDetailsTest::badTextIsRefusedAndTheDialogStaysOpen() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    const auto f = static_cast<Field>(field);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // The form must be the active window before the dialog opens, since the focus checks below
    // mean nothing without an active window.
    QVERIFY(showActive(form));
    const window::RunDetailTexts before = form.runDetails();
    window::RunDetailsDialog* dialog = fill(form, {{f, text}});
    QVERIFY(dialog != nullptr);
    // Activation arrives through the event loop, hence the wait; until then
    // QApplication::focusWidget() need not be the dialog's field.
    QTRY_VERIFY(dialog->isActiveWindow());
    dialog->accept();
    // Accepted texts end here: the dialog is closed, the form has the text unchanged, and the
    // settings file has been written.
    if (problem.isEmpty()) {
        QVERIFY(!dialog->isVisible());
        QCOMPARE(form.runDetails().text[f], text);
        QVERIFY(QFileInfo::exists(userFile()));
        return;
    }
    QVERIFY2(dialog->isVisible(), "the dialog closed on a text that cannot be recorded");
    QVERIFY(dialog->problemLabel()->isVisible());
    QCOMPARE(dialog->problemLabel()->text(), problem);
    // The refused field has the focus with its whole text selected, so the operator can type over
    // it straight away.
    QCOMPARE(QApplication::focusWidget(), dialog->edit(f));
    QCOMPARE(dialog->edit(f)->selectedText(), text);
    // A refusal changes nothing halfway: the form keeps all its former details and no settings
    // file comes into being.
    QCOMPARE(form.runDetails().text, before.text);
    QVERIFY(!QFileInfo::exists(userFile()));
    // Mended, it is taken.
    dialog->edit(f)->setText(QStringLiteral("ok"));
    // The same dialog is confirmed a second time, which shows that a refusal does not leave it
    // stuck.
    dialog->accept();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(form.runDetails().text[f], QStringLiteral("ok"));
}

// The strings choose the branches in the test below, so a new row needs a branch of its own there.
// "close" has none: it types and then does nothing more.
void WindowDetailsTest::nothingIsStoredUnlessConfirmed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("never opened") << "never";
    QTest::newRow("typed in, then Cancel") << "cancel";
    QTest::newRow("typed in, then Esc") << "esc";
    QTest::newRow("typed in, then the window closed") << "close";
    QTest::newRow("confirmed as shown") << "unchanged";
    QTest::newRow("an empty station confirmed") << "empty station";
}

void WindowDetailsTest::nothingIsStoredUnlessConfirmed() {
    QFETCH(QString, how);
    {
        FormSetup setup;
        window::TMainForm& form = setup.make();
        QVERIFY(showActive(form));
        const window::RunDetailTexts before = form.runDetails();
        // With both settings folders empty, the station comes from the host and the operator is
        // empty. The later comparisons with `before` rest on this starting point.
        QCOMPARE(before.text[window::RunDetailTexts::station], hostStation());
        QCOMPARE(before.text[window::RunDetailTexts::operatorName], QString());
        if (how != QLatin1String("never")) {
            window::RunDetailsDialog* dialog = fill(form, {});
            QVERIFY(dialog != nullptr);
            QTRY_VERIFY(dialog->isActiveWindow());
            // Clearing the station means "use the default", so after the confirmation the form
            // shows the host's station again and the comparison with `before` holds for this row
            // too.
            if (how == QLatin1String("empty station")) {
                dialog->edit(window::RunDetailTexts::station)->clear();
                dialog->accept();
            } else if (how == QLatin1String("unchanged")) {
                // The field shows the host's station, which the operator never typed. Storing it
                // on confirmation would pin it in the settings file; the check at the end finds no
                // file.
                dialog->accept();
            } else {
                // Shared by Cancel, Esc and close. For "close" the dialog stays open with these
                // texts in it until the form is destroyed at the end of the outer block.
                dialog->edit(window::RunDetailTexts::serial)->setText(QStringLiteral("SN-1"));
                dialog->edit(window::RunDetailTexts::operatorName)->setText(QStringLiteral("Ann"));
                if (how == QLatin1String("cancel")) {
                    dialog->findChild<QDialogButtonBox*>()
                        ->button(QDialogButtonBox::Cancel)
                        ->click();
                } else if (how == QLatin1String("esc")) {
                    QTest::keyClick(dialog, Qt::Key_Escape);
                }
            }
            if (how != QLatin1String("close")) {
                QVERIFY(!dialog->isVisible());
            }
        }
        if (how != QLatin1String("close")) {
            QCOMPARE(form.runDetails().text, before.text);
            QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 0"));
        }
        // A run, which records nothing either with Record Each Run off.
        const Json start = runStartOfARun(form);
        // Null because recordFile() is empty: Record Each Run was not turned on in this test.
        QVERIFY(start.is_null());
    }
    // Looked at only after the form is gone, so anything it might write while closing would be
    // found as well.
    QCOMPARE(entriesUnder(user_.path()), QStringList());
    QCOMPARE(entriesUnder(system_.path()), QStringList());
}

void WindowDetailsTest::presetIsReadNeverWrittenBack() {
    // Three ways to write a value: plain, quoted with a comma, and unquoted with a comma.
    // QSettings returns the last as a list of strings, which the form has to join again into "as,
    // written".
    writePreset("[RunDetails]\nstation=Rack 3\nlot=\"L-9, second batch\"\nnote=as, written\n");
    // Taken before the form exists and compared at the very end, so a write at start-up, on
    // confirmation or on closing would show.
    const QDateTime written = QFileInfo(presetFile()).lastModified();
    {
        FormSetup setup;
        window::TMainForm& form = setup.make();
        RecordRunsItem(form)->setChecked(true);
        QCOMPARE(form.runDetails().text[window::RunDetailTexts::station], QStringLiteral("Rack 3"));
        QCOMPARE(form.runDetails().text[window::RunDetailTexts::lot],
                 QStringLiteral("L-9, second batch"));
        // An unquoted comma makes a list in the file's syntax; it reads as written.
        QCOMPARE(form.runDetails().text[window::RunDetailTexts::note],
                 QStringLiteral("as, written"));
        const Json start = runStartOfARun(form);
        QCOMPARE(QString::fromStdString(start["header"]["station"]), QStringLiteral("Rack 3"));
        QCOMPARE(QString::fromStdString(start["header"]["lot"]),
                 QStringLiteral("L-9, second batch"));
        // Neither file names an operator, and the record says so with null rather than an empty
        // text.
        QVERIFY(start["header"]["operator"].is_null());

        // Confirmed as shown, nothing of the operator's is stored; a station of the
        // operator's own wins over the preset, and an empty one brings the preset back.
        QVERIFY(showExposed(form));
        window::RunDetailsDialog* dialog = fill(form, {});
        QVERIFY(dialog != nullptr);
        // The placeholder tells the operator what applies when the field is left empty.
        QCOMPARE(dialog->edit(window::RunDetailTexts::station)->placeholderText(),
                 QStringLiteral("Rack 3"));
        dialog->accept();
        QVERIFY(!QFileInfo::exists(userFile()));
        dialog = fill(form, {{window::RunDetailTexts::station, QStringLiteral("Bench 1")}});
        QVERIFY(dialog != nullptr);
        dialog->accept();
        // QSettings looks in the user's file before the system's, so "Bench 1" here means that the
        // operator's value was stored and hides "Rack 3".
        QCOMPARE(QSettings().value(QStringLiteral("RunDetails/station")).toString(),
                 QStringLiteral("Bench 1"));
        QCOMPARE(QString::fromStdString(runStartOfARun(form)["header"]["station"]),
                 QStringLiteral("Bench 1"));
        // An empty text is confirmed over "Bench 1". The operator's key has to go rather than be
        // stored as empty, or it would go on hiding the preset.
        dialog = fill(form, {{window::RunDetailTexts::station, QString()}});
        QVERIFY(dialog != nullptr);
        dialog->accept();
        QCOMPARE(form.runDetails().text[window::RunDetailTexts::station], QStringLiteral("Rack 3"));
        QCOMPARE(QString::fromStdString(runStartOfARun(form)["header"]["station"]),
                 QStringLiteral("Rack 3"));
    }
    QSettings own(QSettings::UserScope);
    // Without this, contains() would find the station of the preset through the fallback to the
    // system file, and the check could never pass.
    own.setFallbacksEnabled(false);
    QVERIFY2(!own.contains(QStringLiteral("RunDetails/station")), "no station of the operator's");
    QCOMPARE(QFileInfo(presetFile()).lastModified(), written);
}

void WindowDetailsTest::presetThatNoRunCanRecordIsSaidAndLeftOut() {
    // 201 digits, one byte over the limit for a serial. The operator beside it is valid and must
    // survive.
    writePreset(QByteArray("[RunDetails]\noperator=Ann\nserial=") + QByteArray(201, '7') + "\n");
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    const QStringList results = storedLines(*Memo1(form));
    // Read right after the form is made, so the message comes from start-up. Exactly one match: it
    // is said once, not once for each place that uses the serial.
    QCOMPARE(results
                 .filter(QStringLiteral("Error, run details: the serial in the settings file is "
                                        "left out of the records: the text is 201 bytes long, "
                                        "at most 200 are allowed"))
                 .size(),
             1);
    // A serial that no record will carry is not shown on the status bar either.
    QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 0"));
    const Json start = runStartOfARun(form);
    QVERIFY(start["boards"][0]["serial"].is_null());
    QCOMPARE(QString::fromStdString(start["header"]["operator"]), QStringLiteral("Ann"));
}

void WindowDetailsTest::settingThatIsNoTextAsWrittenIsSaidAndLeftOut_data() {
    QTest::addColumn<bool>("preset");  // the administrator's file, else the operator's
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("problem");  // empty: recorded as it stands
    QTest::addColumn<QString>("recorded");
    // L is byte 1 and 0xFF, which occurs nowhere in UTF-8, is byte 2.
    QTest::newRow("bytes that are not UTF-8, preset")
        << true << QByteArray("L\xFF\xFE-7")
        << QStringLiteral("the text is not valid UTF-8 (byte 2)") << QString();
    // 0xC3 opens a two-byte sequence, but "(" cannot continue it. The position given is that of
    // the opening byte, 4.
    QTest::newRow("bytes that are not UTF-8, the operator's")
        << false << QByteArray("Ann\xC3(") << QStringLiteral("the text is not valid UTF-8 (byte 4)")
        << QString();
    // QSettings turns this notation into a QRect when it reads the file, so the value is no longer
    // the text that was typed and is refused by its type.
    QTest::newRow("a rectangle") << true << QByteArray("@Rect(1 2 3 4)")
                                 << QStringLiteral("the value is not a text but a QRect")
                                 << QString();
    // The doubled backslash puts the escape \xff itself into the file. QSettings decodes it to the
    // bytes a, b and 0xFF, so the bad one is byte 3.
    QTest::newRow("bytes escaped, not UTF-8")
        << true << QByteArray("@ByteArray(ab\\xff)")
        << QStringLiteral("the text is not valid UTF-8 (byte 3)") << QString();
    // These three bytes are the valid encoding of U+FFFD, the character decoders also put in place
    // of bad bytes. Looking for it in the decoded text would refuse this row wrongly. The literal
    // is split because a B right after \xBD would be read as another hex digit.
    QTest::newRow("U+FFFD as written") << true
                                       << QByteArray(
                                              "A\xEF\xBF\xBD"
                                              "B")
                                       << QString() << QStringLiteral("A\uFFFDB");
}

void WindowDetailsTest::settingThatIsNoTextAsWrittenIsSaidAndLeftOut() {
    QFETCH(bool, preset);
    QFETCH(QByteArray, value);
    QFETCH(QString, problem);
    QFETCH(QString, recorded);
    // The same value goes into one file or the other, and the message is the same for both. A
    // valid operator is written before it to show that the rest of the section is still read.
    writeSettings(preset ? presetFile() : userFile(),
                  "[RunDetails]\noperator=Ann\nlot=" + value + "\n");
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    const QStringList said = storedLines(*Memo1(form)).filter(QStringLiteral("Error, run details"));
    if (problem.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    } else {
        // Comparing the whole list also rules out a second message about the run details.
        QCOMPARE(said, QStringList{QStringLiteral("Error, run details: the lot in the settings "
                                                  "file is left out of the records: ") +
                                   problem});
    }
    QCOMPARE(form.runDetails().text[window::RunDetailTexts::lot], recorded);
    const Json start = runStartOfARun(form);
    if (recorded.isEmpty()) {
        QVERIFY2(start["header"]["lot"].is_null(), start.dump().c_str());
    } else {
        QCOMPARE(QString::fromStdString(start["header"]["lot"]), recorded);
    }
    QCOMPARE(QString::fromStdString(start["header"]["operator"]), QStringLiteral("Ann"));
}

void WindowDetailsTest::serialBelongsToTheBoardBeingRun() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    // Entered while board 0 is selected. The serial is not tied to that index: it goes with
    // whichever board is picked, as the next check shows for board 1.
    window::RunDetailsDialog* dialog =
        fill(form, {{window::RunDetailTexts::serial, QStringLiteral("SN-B")}});
    QVERIFY(dialog != nullptr);
    dialog->accept();
    DeviceCombo(form)->setCurrentIndex(1);
    QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 1, serial SN-B"));
    form.GoButtonClick();
    form.PollTimeTimer();
    // The board picked during a run is not the run's: the status bar keeps the run's.
    DeviceCombo(form)->setCurrentIndex(0);
    QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 1, serial SN-B"));
    form.StopButtonClick();
    // Once the run is over, the bar shows the board picked meanwhile, with the serial unchanged.
    QCOMPARE(StatusBar(form)->boardLabel()->text(), QStringLiteral("Board 0, serial SN-B"));
    QVERIFY(form.recordFile().has_value());
    const std::vector<Json> record = readRecord(*form.recordFile());
    QVERIFY(!record.empty());
    const Json& start = record.front();
    // The record agrees with what the bar showed during the run: one board, index 1, although the
    // list stood at 0 when Stop was pressed.
    QCOMPARE(start["boards"].size(), std::size_t{1});
    QCOMPARE(start["boards"][0]["index"].get<int>(), 1);
    QCOMPARE(QString::fromStdString(start["boards"][0]["serial"]), QStringLiteral("SN-B"));
    // Run Details make no board call: Go's three and the passes' register accesses only.
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_GetDeviceID), 1);  // start-up's
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_Reset), 1);
}

// `focus` is the object name of the control that has the focus before the dialog opens.
// `closingKey` goes to the dialog and `keyAfter` to the form once the dialog is gone; only the
// second may start or stop a run.
void WindowDetailsTest::dialogLeavesEnterEscAndTheFocusToTheForm_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("closingKey");
    QTest::addColumn<int>("keyAfter");
    QTest::addColumn<bool>("runningAfter");
    QTest::newRow("idle, range item, Enter confirms, Enter: Go")
        << false << "RangeItem1" << int(Qt::Key_Return) << int(Qt::Key_Return) << true;
    QTest::newRow("running, range item, Esc cancels, Esc: Stop")
        << true << "RangeItem1" << int(Qt::Key_Escape) << int(Qt::Key_Escape) << false;
    QTest::newRow("running, range item, Enter confirms, Esc: Stop")
        << true << "RangeItem1" << int(Qt::Key_Return) << int(Qt::Key_Escape) << false;
    // The exception among the rows: Memo1 uses Esc itself, so the run goes on. It shows that the
    // focus really returns to the pane and not just to the form.
    QTest::newRow("running, Memo1, Esc cancels, Esc kept by the pane")
        << true << "Memo1" << int(Qt::Key_Escape) << int(Qt::Key_Escape) << true;
    QTest::newRow("idle, device list, Esc cancels, Enter: Go")
        << false << "DeviceCombo" << int(Qt::Key_Escape) << int(Qt::Key_Return) << true;
}

void WindowDetailsTest::dialogLeavesEnterEscAndTheFocusToTheForm() {
    QFETCH(bool, running);
    QFETCH(QString, focus);
    QFETCH(int, closingKey);
    QFETCH(int, keyAfter);
    QFETCH(bool, runningAfter);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    QWidget* const control = form.findChild<QWidget*>(focus);
    QVERIFY(control != nullptr);
    control->setFocus(Qt::OtherFocusReason);

    // Opened through the menu item, as an operator does, not by calling openRunDetails().
    RunDetailsItem(form)->trigger();
    window::RunDetailsDialog* dialog = form.runDetailsDialog();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->isActiveWindow());
    // The dialog's keys are its own: neither reaches Go or Stop.
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(closingKey));
    // The form may delete the dialog or only hide it; either counts as closed.
    QTRY_VERIFY(form.runDetailsDialog() == nullptr || !form.runDetailsDialog()->isVisible());
    // The poll timer is enabled exactly while a run is on, so it shows whether the closing key
    // reached Go or Stop.
    QCOMPARE(PollTime(form)->isEnabled(), running);
    // The window system hands activation back through the event loop. Without the wait, the next
    // key might find no focus widget.
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    QCOMPARE(QApplication::focusWidget(), control);

    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(keyAfter));
    QCOMPARE(PollTime(form)->isEnabled(), runningAfter);
    // Ends the run that some rows leave going; in the others the run has already stopped.
    form.StopButtonClick();
}

void WindowDetailsTest::captionsTakeNoGOrS() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.openRunDetails();
    window::RunDetailsDialog* dialog = form.runDetailsDialog();
    QVERIFY(dialog != nullptr);
    QString taken;
    // Only labels are searched, so letters taken by the dialog's buttons do not count here.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        const QString text = label->text();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            // In a Qt caption an & marks the letter after it as the Alt shortcut.
            if (text[i] == QLatin1Char('&') && text[i + 1] != QLatin1Char('&')) {
                taken += text[i + 1].toUpper();
                ++i;
            }
        }
    }
    // The exact string, in the order the labels were created, checks more than the absence of G
    // and S: each letter occurs once, and a new label with a shortcut fails until this line is
    // updated.
    QCOMPARE(taken, QStringLiteral("OTLRN"));
    dialog->reject();
}

QTEST_MAIN(WindowDetailsTest)
#include "window_details_test.moc"
