// Start-up: the driver library loaded before the window, the error box and exit
// status when it cannot be, the creation handler before the first show, and no board
// call at exit, also when the window is closed during a run.

#include <memory>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

QApplication& app() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

window::TMainForm* shownForm() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<window::TMainForm*>(w);
            form != nullptr && form->isVisible()) {
            return form;
        }
    }
    return nullptr;
}

// Counts the library calls made before the form's first Show event.
class ShowWatcher final : public QObject {
  public:
    explicit ShowWatcher(const ScriptedLibrary& library) : library_(library) {}
    std::size_t callsAtFirstShow = 0;
    bool shown = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !shown && qobject_cast<window::TMainForm*>(watched)) {
            shown = true;
            callsAtFirstShow = library_.calls.size();
        }
        return false;
    }

  private:
    const ScriptedLibrary& library_;
};

}  // namespace

class WindowStartupTest : public QObject {
    Q_OBJECT

  private slots:
    void loadErrorIsReportedAndGivesNoLibrary_data();
    void loadErrorIsReportedAndGivesNoLibrary();
    void missingLibraryShowsErrorBoxAndExitsWithTwo();
    void formCreateRunsBeforeFirstShowAndExitMakesNoBoardCall();
};

void WindowStartupTest::loadErrorIsReportedAndGivesNoLibrary_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("no such library")
        << "/nonexistent/libBRAXEL.so" << QStringList{"/nonexistent/libBRAXEL.so"};
    QTest::newRow("library lacking functions")
        << FIFO_PARTIAL_LIBRARY
        << QStringList{FIFO_PARTIAL_LIBRARY, "ADC_SetDifferential", "ADC_SetRate", "PIO_In32"};
}

void WindowStartupTest::loadErrorIsReportedAndGivesNoLibrary() {
    QFETCH(QString, path);
    QFETCH(QStringList, named);
    QStringList reports;
    const std::unique_ptr<board::BoardLibrary> library = window::loadDriverLibrary(
        [&]() -> std::unique_ptr<board::BoardLibrary> {
            return board::LoadedLibrary::load(path.toStdString());
        },
        [&](const QString& message) { reports << message; });
    QVERIFY(!library);
    QCOMPARE(reports.size(), 1);
    for (const QString& name : named) {
        QVERIFY2(reports[0].contains(name), qPrintable(reports[0] + " does not name " + name));
    }
}

void WindowStartupTest::missingLibraryShowsErrorBoxAndExitsWithTwo() {
    QString boxText;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    bool windowExisted = false;
    // Answers the box once it is up.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            boxIcon = box->icon();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                windowExisted = windowExisted || qobject_cast<window::TMainForm*>(w) != nullptr;
            }
            box->accept();
        }
    });
    closer.start();
    const int status = window::runProgram(
        app(),
        [&]() -> std::unique_ptr<board::BoardLibrary> {
            throw board::LibraryLoadError(
                "Cannot load the driver library libBRAXEL.so: missing PIO_In32, PIO_Out32");
        },
        board::systemPerfCounter());
    closer.stop();
    QCOMPARE(status, window::libraryErrorExitStatus);
    QCOMPARE(boxIcon, QMessageBox::Critical);
    QCOMPARE(
        boxText,
        QStringLiteral("Cannot load the driver library libBRAXEL.so: missing PIO_In32, PIO_Out32"));
    QVERIFY2(!windowExisted, "the window was created although the library did not load");
}

void WindowStartupTest::formCreateRunsBeforeFirstShowAndExitMakesNoBoardCall() {
    ScriptedLibrary board;
    listTwoBoards(board);
    FakeCounter counter(10'000'000, 100);
    ShowWatcher watcher(board);
    app().installEventFilter(&watcher);

    std::size_t callsAfterStartup = 0;
    std::size_t callsAtClose = 0;
    std::uint64_t passesAtClose = 0;
    // Once the window is up: start a run, let two passes go, close the window.
    QTimer driver;
    driver.setInterval(20);
    int step = 0;
    connect(&driver, &QTimer::timeout, this, [&] {
        window::TMainForm* form = shownForm();
        if (form == nullptr) {
            return;
        }
        if (step == 0) {
            callsAfterStartup = board.calls.size();
            GoButton(*form)->click();
            step = 1;
        } else if (step == 1 && form->windowOps().passCount() >= 2) {
            QVERIFY(PollTime(*form)->isEnabled());
            callsAtClose = board.calls.size();
            passesAtClose = form->windowOps().passCount();
            form->close();
            step = 2;
        }
    });
    driver.start();
    // The program gets a library that forwards to the scripted one the test keeps, so
    // the calls can be inspected after the program has released its library.
    const int status = window::runProgram(
        app(), [&] { return std::make_unique<board::ForwardingLibrary>(board); }, counter);
    driver.stop();
    app().removeEventFilter(&watcher);

    QCOMPARE(status, 0);
    QCOMPARE(step, 2);
    QVERIFY(watcher.shown);
    // Enumeration, identification and the revision read all came before the first show.
    QCOMPARE(watcher.callsAtFirstShow, callsAfterStartup);
    QVERIFY(callsAfterStartup >= 5);
    QVERIFY(passesAtClose >= 2);
    // Closing during the run ended it without a further board call.
    QCOMPARE(board.calls.size(), callsAtClose);
}

QTEST_MAIN(WindowStartupTest)
#include "window_startup_test.moc"
