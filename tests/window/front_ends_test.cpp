// The window and fifo-depth-cli run the same settings against the same scripted driver
// library and make the same library calls, call for call: the start-up's, the run
// start's and the passes', and nothing else, with records on and off.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "cli/console_run.h"
#include "fakes/fake_counter.h"
#include "fakes/scripted_library.h"
#include "form_controls.h"
#include "window/MainUnit.h"
#include "window/run_details.h"
#include "window/startup.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// Both sides take their pass count from here: the window is ticked this many times and the console
// is given it as an option. Different counts would make the call lists differ in length.
constexpr int passes = 3;

// Two boards, board 0 with two ADCs; a conversion stays busy for two polls.
void setUp(ScriptedLibrary& library) {
    // The highest index is inclusive, so 1 means boards 0 and 1, and each needs its entry in
    // names.
    library.highestIndex = 1;
    library.names[0] = {0, "Board A", {}};
    library.names[1] = {0, "Board B", {}};
    library.deviceId = 0x4230;
    library.revision = 0x31507;
    library.busyReads = 2;
}

// The test fills this by position, so the order of the members is part of its use: two bools
// swapped here would still compile and would silently run other settings.
struct Settings {
    int board = 0;
    int range = 1;
    bool differential = false;
    bool sleep = true;
    bool record = false;
    bool details = false;  // an operator, a lot and a serial number given
};

// Drives a form through one run by calling its handlers directly and returns the library's log of
// calls. The log covers the form's construction too, since the library is passed to the
// constructor. It is taken before the locals are destroyed, so nothing the form does in its
// destructor can appear in it.
std::vector<std::string> windowCalls(const Settings& s) {
    ScriptedLibrary library;
    setUp(library);
    FakeCounter counter(10'000'000, 100);
    window::TMainForm form(library, counter);
    RecordRunsItem(form)->setChecked(s.record);
    DeviceCombo(form)->setCurrentIndex(s.board);
    form.rangeItem(s.range)->setChecked(true);
    doSleep(form)->setChecked(s.sleep);
    if (s.details) {
        // The dialog is fetched after openRunDetails, and the texts are entered before accept.
        // They are the same three that consoleCalls puts in its options.
        form.openRunDetails();
        window::RunDetailsDialog* dialog = form.runDetailsDialog();
        dialog->edit(window::RunDetailTexts::operatorName)->setText(QStringLiteral("Ann"));
        dialog->edit(window::RunDetailTexts::lot)->setText(QStringLiteral("L-7"));
        dialog->edit(window::RunDetailTexts::serial)->setText(QStringLiteral("SN-1"));
        dialog->accept();
    }
    if (s.differential) {
        // A click toggles the box and emits clicked, which setChecked would not. It gives a
        // checked box only when starting from an unchecked one.
        DifferentialCheck(form)->click();  // while idle: no board call
    }
    form.GoButtonClick();
    for (int i = 0; i < passes; ++i) {
        // The tick handler is called by hand, so the number of passes does not depend on real
        // time.
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    return library.describeCalls();
}

// Runs the console program's code in-process on a library and counter set up exactly as in
// windowCalls. An empty list stands for a run that did not end with exitAllGood.
std::vector<std::string> consoleCalls(const Settings& s, const std::filesystem::path& record) {
    ScriptedLibrary library;
    setUp(library);
    FakeCounter counter(10'000'000, 100);
    cli::Options options;
    options.board = s.board;
    options.boardGiven = true;
    options.range = s.range;
    options.differential = s.differential;
    // The option has the opposite sense to the setting: sleep true becomes noSleep false.
    options.noSleep = !s.sleep;
    options.passes = passes;
    options.intervalMs = 0;
    // An empty path goes with recording off.
    options.record = s.record ? record.string() : std::string();
    if (s.details) {
        options.header.operatorName = "Ann";
        options.header.lot = "L-7";
        options.serials = cli::SerialList{"SN-1", {}};
    }
    run::StopRequests stops;
    // The program's output goes to temporary files, which keeps it out of the test's own output;
    // they vanish when closed.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::ConsoleContext context{library, "scripted", counter, out, err, stops, false};
    const int status = cli::runConsole(options, context);
    std::fclose(out);
    std::fclose(err);
    return status == cli::exitAllGood ? library.describeCalls() : std::vector<std::string>{};
}

}  // namespace

class FrontEndsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void sameCallsAsTheWindow_data();
    void sameCallsAsTheWindow();

  private:
    // A member, so that the directory outlasts all rows; it is removed with the test object.
    QTemporaryDir settings_;
};

void FrontEndsTest::initTestCase() {
    // The window's Run Details are kept in a settings file of the test's own.
    QVERIFY(settings_.isValid());
    // Names and paths are set before the first form exists, because setPath has no effect on
    // QSettings objects already made.
    window::nameProgram();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings_.filePath("system"));
}

void FrontEndsTest::sameCallsAsTheWindow_data() {
    // The values streamed into a row must follow this column order and these types, and QFETCH
    // finds them by the same names.
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("differential");
    QTest::addColumn<bool>("sleep");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("details");
    QTest::newRow("board 0") << 0 << 1 << false << true << false << false;
    QTest::newRow("board 0, recorded") << 0 << 1 << false << true << true << false;
    QTest::newRow("board 0, run details, recorded") << 0 << 1 << false << true << true << true;
    QTest::newRow("board 1, differential, range 3") << 1 << 3 << true << true << false << false;
    QTest::newRow("board 1, differential, range 3, recorded")
        << 1 << 3 << true << true << true << false;
    QTest::newRow("board 1, no sleep, recorded") << 1 << 7 << false << false << true << false;
    QTest::newRow("board 1, run details") << 1 << 1 << false << true << false << true;
}

void FrontEndsTest::sameCallsAsTheWindow() {
    QFETCH(int, board);
    QFETCH(int, range);
    QFETCH(bool, differential);
    QFETCH(bool, sleep);
    QFETCH(bool, record);
    QFETCH(bool, details);
    const Settings settings{board, range, differential, sleep, record, details};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<std::string> window = windowCalls(settings);
    const std::vector<std::string> console =
        consoleCalls(settings, std::filesystem::path(dir.filePath("run.jsonl").toStdString()));
    // Checked first, so that a failed console run is reported as such and not as a difference in
    // length.
    QVERIFY2(!console.empty(), "the console run failed");
    // Equal sizes are needed before the loop, which indexes both lists by the window's length; a
    // failed QCOMPARE leaves the function here.
    QCOMPARE(console.size(), window.size());
    for (std::size_t i = 0; i < window.size(); ++i) {
        // The two call texts go in through one arg call, which replaces %2 and %3 together, so a
        // percent sign inside a call's text cannot be taken for a place marker.
        QVERIFY2(console[i] == window[i], qPrintable(QString("call %1: console %2, window %3")
                                                         .arg(i)
                                                         .arg(QString::fromStdString(console[i]),
                                                              QString::fromStdString(window[i]))));
    }
    // Start-up identifies board 0 once; after it, Go's three calls and the passes'
    // register accesses only.
    const auto identification =
        std::count_if(window.begin(), window.end(), [](const std::string& call) {
            // The comma and closing bracket tie the match to a whole last argument: ", 0x680)"
            // would not count. A call that fits both conditions counts once.
            return call.starts_with("BRD_GetDeviceID") || call.find(", 0x68)") != std::string::npos;
        });
    // Counting the window's list is enough, as the console's has just been shown equal to it. A
    // second identification during Go or a pass would raise the count above 2.
    QCOMPARE(identification, 2);
}

// Supplies main with the application object, which must exist before any widget is made.
QTEST_MAIN(FrontEndsTest)
#include "front_ends_test.moc"
