// File > Open Report (Ctrl+R) and Open Record…: the HTML report of the current or last
// run's record, or of any record, written next to it by the report's own code and handed
// to the desktop's browser (replaced here by a handler of the test's own), also while the
// run is still being written; and every error in a message box that names the file and
// the reason, with nothing handed to the browser.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QAccessible>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "fakes/record_fixture.h"
#include "run/run.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;
namespace fs = std::filesystem;

namespace {

// The path goes through UTF-16, so a name outside ASCII, such as the Ö of a record below, does not
// depend on the platform's narrow encoding. Native separators make the result comparable with what
// the window shows: backslashes on Windows, the path unchanged elsewhere.
QString shown(const fs::path& file) {
    return QDir::toNativeSeparators(QString::fromStdU16String(file.u16string()));
}

// Binary mode keeps line ends and compressed bytes as they are on the disk. A file that cannot be
// opened gives an empty string, so a search in it fails the calling test instead of throwing.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks Qt's accessibility interface for the name a screen reader is given, which need not be the
// text painted on the widget. The interface is looked up from a non-const object, hence the cast.
// A widget without one gives an empty string, which then fails the comparison.
QString spoken(const QWidget* widget) {
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// The way back from a QString to a path, through UTF-16 for the same reason as in shown().
fs::path pathOf(const QString& file) {
    return fs::path(file.toStdU16String());
}

}  // namespace

// The three folders and the list of opened pages belong to the test object and are shared by its
// cases, while each case that needs a window makes a form of its own. Cases must therefore use
// file names that do not clash in files_, and put back any setting or URL handler they change.
class WindowReportTest : public QObject {
    Q_OBJECT

  public slots:
    // QDesktopServices finds this slot by its name, so the name and the QUrl argument must fit the
    // string given to setUrlHandler. It is kept out of the private slots because Qt Test takes its
    // test functions from those.
    void openUrl(const QUrl& url) { opened_ << url; }

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void reportFileIsBesideTheRecord_data();
    void reportFileIsBesideTheRecord();
    void ctrlRHandsTheLastRunsReportToTheBrowser();
    void recordStillBeingWrittenIsReportedInProgress();
    void compressedRecordsAreWrittenAndReported();
    void anyRecordCanBeOpened();
    void errorsAreShownAndNothingIsOpened_data();
    void errorsAreShownAndNothingIsOpened();
    void pageNotOpenedIsNamedToOpenByHand();

  private:
    // Waits for the report being written to be done.
    [[nodiscard]] static bool reportDone(const window::TMainForm& form) {
        // A null job also means that none was started, so this is called after the report has been
        // asked for. qWaitFor runs the event loop while it polls, which lets the form handle the
        // end of the job; after 20 seconds it gives up and returns false.
        return QTest::qWaitFor([&form] { return form.reportJob() == nullptr; }, 20'000);
    }

    // Each QTemporaryDir removes its folder when it is destroyed, so settings, records and pages
    // go with the test object.
    QTemporaryDir settings_;
    QTemporaryDir data_;
    QTemporaryDir files_;
    // The pages handed over, in order. openUrl() appends to it and init() empties it.
    QList<QUrl> opened_;
};

void WindowReportTest::initTestCase() {
    // A failed check in initTestCase makes Qt Test skip the test functions, so none of them runs
    // without its folders.
    QVERIFY(settings_.isValid());
    QVERIFY(files_.isValid());
    // Records in a folder of the test's own, also when run outside ctest (XDG, as Qt
    // reads it on Linux; Windows has its own, the Wine prefix's under Wine).
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    window::nameProgram();
    // setPath does not reach QSettings objects that exist already, so it comes before the first
    // form is made. With both scopes moved, INI settings of the user or the machine neither
    // influence the tests nor get changed by them.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings_.filePath("system"));
    // From here on, opening a file: URL calls this object's slot and starts no browser.
    // pageNotOpenedIsNamedToOpenByHand() swaps the handler for a while and puts this one back.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void WindowReportTest::cleanupTestCase() {
    // The handler refers to this object, so it is taken out before the object is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void WindowReportTest::init() {
    // Qt Test calls this before every test function and every data row, so checks on opened_ see
    // the pages of the current row alone.
    opened_.clear();
}

void WindowReportTest::reportFileIsBesideTheRecord_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("report");
    // The time in the name holds a dot too. Only the last extension may be replaced: a cut at the
    // first dot would give run_2026-12-15_09-30-00.html and lose the board.
    QTest::newRow("a record") << "r/run_2026-12-15_09-30-00.123Z_board0.jsonl"
                              << "r/run_2026-12-15_09-30-00.123Z_board0.html";
    // Two extensions come off here, .zst and then .jsonl, so a record has the same page name
    // whether it is compressed or not.
    QTest::newRow("a compressed record") << "r/run_2026-12-15_09-30-00.123Z_board0.jsonl.zst"
                                         << "r/run_2026-12-15_09-30-00.123Z_board0.html";
    QTest::newRow("only .zst") << "r/bench7.zst"
                               << "r/bench7.html";
    QTest::newRow("no extension") << "r/bench7"
                                  << "r/bench7.html";
    // The dot belongs to the folder: a cut at the last dot of the whole path would give r.html,
    // outside the record's folder.
    QTest::newRow("a dot in the folder") << "r.v2/run"
                                         << "r.v2/run.html";
    // Replacing the extension would give the record's own path, and writing the page would destroy
    // the record. The extension is added instead.
    QTest::newRow("already .html: never over the record") << "r/odd.html"
                                                          << "r/odd.html.html";
}

void WindowReportTest::reportFileIsBesideTheRecord() {
    QFETCH(QString, record);
    QFETCH(QString, report);
    QCOMPARE(window::TMainForm::reportFileOf(pathOf(record)), pathOf(report));
}

void WindowReportTest::ctrlRHandsTheLastRunsReportToTheBrowser() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // Whether a run is recorded is settled at its Go, so the item is checked before the click.
    RecordRunsItem(form)->setChecked(true);
    QVERIFY(showActive(form));
    form.GoButtonClick();
    // The clock's handler is called directly, so the number of passes is known and the page can be
    // searched for "3 passes" without waiting for ticks.
    for (int i = 0; i < 3; ++i) {
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    // The record's path is still known after Stop, which is what lets Ctrl+R report the last run.
    QVERIFY(form.recordFile().has_value());
    const fs::path html = window::TMainForm::reportFileOf(*form.recordFile());

    QCOMPARE(OpenReportItem(form)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // The key goes to the form and not to the menu item, so this tests the shortcut itself. A
    // shortcut needs an active window, hence showActive() above.
    QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(reportDone(form));
    QCOMPARE(opened_,
             QList<QUrl>{QUrl::fromLocalFile(QString::fromStdU16String(html.u16string()))});
    // A null message means that no error box was put up for this report.
    QVERIFY(form.reportMessage() == nullptr);
    // The status bar names the page, whole for a screen reader and in its tooltip.
    const QLabel* written = StatusBar(form)->reportPageLabel();
    QVERIFY(written != nullptr);
    QCOMPARE(spoken(written), QStringLiteral("Report written: ") + shown(html));
    QCOMPARE(written->toolTip(), shown(html));
    QVERIFY(written->isVisible());
    const std::string page = readAll(html);
    QVERIFY(page.find("<title>FIFO depth test report: " +
                      shown(*form.recordFile()).toStdString()) != std::string::npos);
    QVERIFY(page.find("PASS: every run ended cleanly") != std::string::npos);
    QVERIFY(page.find("3 passes, 0 failed") != std::string::npos);
    QVERIFY(OpenReportItem(form)->isEnabled());
    QVERIFY(OpenRecordItem(form)->isEnabled());

    // Again after more passes: the page is written anew.
    form.GoButtonClick();
    form.PollTimeTimer();
    form.StopButtonClick();
    QVERIFY(form.recordFile().has_value());
    const fs::path second = window::TMainForm::reportFileOf(*form.recordFile());
    OpenReportItem(form)->trigger();
    QVERIFY(reportDone(form));
    // opened_ is not emptied between the two reports of one test, so the first page still counts:
    // 1 + 1 = 2.
    QCOMPARE(opened_.size(), 2);
    QCOMPARE(opened_.back(), QUrl::fromLocalFile(QString::fromStdU16String(second.u16string())));
    // The second run made one pass. The page counts the passes of its own record, although the
    // window's pass numbers go on from the first run.
    QVERIFY(readAll(second).find("1 passes, 0 failed") != std::string::npos);
}

void WindowReportTest::recordStillBeingWrittenIsReportedInProgress() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    form.GoButtonClick();
    for (int i = 0; i < 4; ++i) {
        form.PollTimeTimer();
    }
    QVERIFY(form.recordFile().has_value());
    // Its start is on the disk at once, the passes follow within the writer's delay.
    QTRY_VERIFY(fs::file_size(*form.recordFile()) > 0);
    form.openReport();
    QVERIFY(reportDone(form));
    // Reporting must not stop the run: its clock is still on once the page is done.
    QVERIFY(PollTime(form)->isEnabled());
    QCOMPARE(opened_.size(), 1);
    const std::string page = readAll(window::TMainForm::reportFileOf(*form.recordFile()));
    QVERIFY2(page.find("in progress: still being written by process") != std::string::npos,
             "the run's own writer holds its record");
    // The part in brackets matters here. The first words also stand in the page of a finished run,
    // so the shorter search would not tell the two apart.
    QVERIFY(page.find("PASS: every run ended cleanly (or is still being written)") !=
            std::string::npos);
    // The run and its record go on.
    form.PollTimeTimer();
    form.StopButtonClick();
    // After one more pass and Stop there is still no word of the record having stopped, so reading
    // the file did not make its writer give up.
    QVERIFY(!form.currentRun()->recordStopped().has_value());
}

void WindowReportTest::compressedRecordsAreWrittenAndReported() {
    // The setting is stored before the form is made and the run started. It is removed again
    // below, because the settings file is shared with the cases that follow.
    QSettings().setValue(QStringLiteral("records/compressed"), true);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    form.GoButtonClick();
    for (int i = 0; i < 3; ++i) {
        form.PollTimeTimer();
    }
    // Read while the run is still written: the report decodes up to the last flush.
    QVERIFY(form.recordFile().has_value());
    const fs::path record = *form.recordFile();
    QTRY_VERIFY(fs::file_size(record) > 0);
    form.openReport();
    QVERIFY(reportDone(form));
    // The record has no end yet and its compressed stream is still open, so the page must say so
    // instead of reporting an unreadable file.
    QVERIFY(readAll(window::TMainForm::reportFileOf(record)).find("in progress") !=
            std::string::npos);
    form.StopButtonClick();
    QSettings().remove(QStringLiteral("records/compressed"));
    // For a name such as x.jsonl.zst, extension() gives .zst and stem() gives x.jsonl, whose own
    // extension is .jsonl. Together the two checks pin down both endings.
    QCOMPARE(record.extension().string(), std::string(".zst"));
    QCOMPARE(record.stem().extension().string(), std::string(".jsonl"));
    // Read after Stop, so these are the bytes of the finished record. The copy made from them
    // below is expected to report a clean end.
    const std::string bytes = readAll(record);
    // These four bytes open a Zstandard frame, so the content is compressed and not merely named
    // so.
    QCOMPARE(bytes.substr(0, 4), std::string("\x28\xB5\x2F\xFD", 4));

    // Open Record… takes it too, told by its content whatever its name.
    const fs::path renamed = pathOf(files_.filePath(QStringLiteral("renamed.jsonl")));
    // The stream is a temporary and closes at the end of the statement, so the copy is complete on
    // the disk before the report reads it.
    std::ofstream(renamed, std::ios::binary) << bytes;
    form.openReportOf(renamed);
    QVERIFY(reportDone(form));
    const std::string page = readAll(window::TMainForm::reportFileOf(renamed));
    QVERIFY(page.find("PASS: every run ended cleanly") != std::string::npos);
    QVERIFY(page.find("3 passes, 0 failed") != std::string::npos);
}

void WindowReportTest::anyRecordCanBeOpened() {
    using namespace fifo::test::fixture;
    // The space and the Ö take the name through the report's path, the URL and the page's file
    // name, where a narrow or unescaped conversion would show.
    const fs::path record = pathOf(files_.filePath(QStringLiteral("rack 3 Ö.jsonl")));
    // A record with a short pass: the run failed, but its report did not. The page must be written
    // and opened like any other, with the failure as its verdict. No Go is needed in this window
    // for that.
    std::ofstream(record, std::ios::binary)
        << runStart({fixture::board(0, "A", "SN-7")}) + shortPass(0, 1, 100) + runEnd(200, 1, 1);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.openReportOf(record);
    QVERIFY(reportDone(form));
    const fs::path html = pathOf(files_.filePath(QStringLiteral("rack 3 Ö.html")));
    QCOMPARE(opened_,
             QList<QUrl>{QUrl::fromLocalFile(QString::fromStdU16String(html.u16string()))});
    const std::string page = readAll(html);
    QVERIFY(page.find("FAIL: 1 of 1 runs failed") != std::string::npos);
    QVERIFY(page.find("SN-7") != std::string::npos);
}

void WindowReportTest::errorsAreShownAndNothingIsOpened_data() {
    QTest::addColumn<QString>("record");  // empty: the last run's, which has none
    QTest::addColumn<QString>("message");
    // Puts a folder where the page should go, so that writing it must fail.
    QTest::addColumn<bool>("htmlAFolder");
    const QString missing = files_.filePath(QStringLiteral("none.jsonl"));
    const QString notes = files_.filePath(QStringLiteral("notes.txt"));
    std::ofstream(pathOf(notes), std::ios::binary) << "bench 7 is noisy\n";
    const QString record = files_.filePath(QStringLiteral("blocked.jsonl"));
    {
        using namespace fifo::test::fixture;
        // A good record, so that the blocked page is the one thing that can go wrong in its row.
        std::ofstream(pathOf(record), std::ios::binary)
            << runStart({fixture::board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 1, 0);
    }
    // This text is a mark and not a path: the test makes a run without a record for it, then
    // clears the text and goes on as for the last run.
    QTest::newRow("a run not recorded")
        << "unrecorded run"
        << "This run is not recorded (Record Each Run was off at its Go), so there is no "
           "report to open. Run > Record Each Run records the runs from the next Go on; File > "
           "Open Record\u2026 writes the report of any record."
        << false;
    QTest::newRow("no record yet")
        << QString()
        << "There is no record of a run yet, so there is no report to open. Run > Record Each "
           "Run records the runs from the next Go on; File > Open Record\u2026 writes the report "
           "of any record."
        << false;
    QTest::newRow("a record that is not there")
        << missing
        << "No report was written: cannot open " + QDir::toNativeSeparators(missing) +
               ": No such file or directory."
        << false;
    // The expected text stops after the line number, as the reason that follows is not fixed here.
    // The test compares the start and then asks for more text after it.
    QTest::newRow("a file that is no record")
        << notes << "No report was written: " + QDir::toNativeSeparators(notes) + ":1: " << false;
    QTest::newRow("a report that cannot be written")
        << record
        << "No report was written: cannot write " +
               QDir::toNativeSeparators(files_.filePath(QStringLiteral("blocked.html"))) + ": "
        << true;
}

void WindowReportTest::errorsAreShownAndNothingIsOpened() {
    QFETCH(QString, record);
    QFETCH(QString, message);
    QFETCH(bool, htmlAFolder);
    // Worked out before the record may be cleared. Rows without a record do not use it, as the
    // check for a left-over page below ends at record.isEmpty().
    const fs::path html = window::TMainForm::reportFileOf(pathOf(record));
    if (htmlAFolder) {
        fs::create_directories(html);
    }
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    // Gives the focus a known place, to be checked once the box is closed. It is set again after
    // the run below, so the check does not depend on what Go and Stop do to the focus.
    Memo1(form)->setFocus(Qt::OtherFocusReason);
    if (record == QLatin1String("unrecorded run")) {
        form.GoButtonClick();
        form.PollTimeTimer();
        form.StopButtonClick();
        Memo1(form)->setFocus(Qt::OtherFocusReason);
        record.clear();
    }
    if (record.isEmpty()) {
        OpenReportItem(form)->trigger();
    } else {
        form.openReportOf(pathOf(record));
    }
    // An error found before any job starts leaves reportJob() null, so this returns at once. An
    // error met while writing shows up when the job has ended.
    QVERIFY(reportDone(form));
    QMessageBox* box = form.reportMessage();
    QVERIFY(box != nullptr);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().startsWith(message), qPrintable(box->text()));
    // An expected text that ends in a full stop is the whole message. One that ends in a colon and
    // a space, such as ":1: ", must be followed by a reason, so the box's text has to be longer.
    QVERIFY2(box->text().size() > message.size() || message.endsWith(QLatin1Char('.')),
             qPrintable(box->text()));  // a reason follows
    QVERIFY(opened_.isEmpty());
    // In the blocked row the path exists as the folder made above. In the other rows with a
    // record, a failed report must leave no page behind.
    if (!htmlAFolder) {
        QVERIFY(record.isEmpty() || !fs::exists(html));
    }
    // Closed, the focus is back where it was.
    QTest::keyClick(box, Qt::Key_Escape);
    // The window system hands activation back through events, so this is polled and not checked
    // once.
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    QCOMPARE(QApplication::focusWidget(), Memo1(form));
    QVERIFY(OpenReportItem(form)->isEnabled());
}

// The desktop cannot open the page (QDesktopServices::openUrl fails; here its handler
// cannot be called): a message box names the page and says to open it by hand, and the
// status bar names it too.
void WindowReportTest::pageNotOpenedIsNamedToOpenByHand() {
    // The object has no slot of this name, so the call by name fails and openUrl reports failure
    // to the form.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noSuchHandler");
    FormSetup setup;
    window::TMainForm& form = setup.make();
    RecordRunsItem(form)->setChecked(true);
    QVERIFY(showActive(form));
    form.GoButtonClick();
    form.PollTimeTimer();
    form.StopButtonClick();
    QVERIFY(form.recordFile().has_value());
    const fs::path html = window::TMainForm::reportFileOf(*form.recordFile());
    OpenReportItem(form)->trigger();
    QVERIFY(reportDone(form));
    // Put back as soon as the report is done and before the checks that follow: a failing QVERIFY
    // returns from the function, and later cases would be left with the broken handler.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");

    // Only the opening failed. The page must be there, or the advice to open it by hand would lead
    // nowhere.
    QVERIFY(fs::exists(html));
    QMessageBox* box = form.reportMessage();
    QVERIFY(box != nullptr);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("The report %1 is written, but no browser could be "
                                         "started to show it: open it by hand in a browser.")
                              .arg(shown(html)));
    QCOMPARE(spoken(StatusBar(form)->reportPageLabel()),
             QStringLiteral("Report written: ") + shown(html));
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::activeWindow(), &form);
}

QTEST_MAIN(WindowReportTest)
#include "window_report_test.moc"
