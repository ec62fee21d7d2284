// The window program ended from outside or from within during a recorded run: a signal
// (SIGTERM, SIGHUP, SIGINT) ends the run with its reason and run_end before the program
// ends with 128 + the signal; a driver library that calls exit(0) or quick_exit(0) leaves
// run_end with library_exit and status 70, never 0. Each case runs this program again
// as a child (FIFO_WINDOW_CHILD set): the window program as main() runs it, with a run
// started at once, Record Each Run on.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "board/perf_counter.h"
#include "form_controls.h"
#include "run/exit_guard.h"
#include "window/MainUnit.h"
#include "window/startup.h"
#include "window_records.h"

namespace fifo::test {
namespace {

const char* const childFlag = "FIFO_WINDOW_CHILD";
const char* const childLibrary = "FIFO_WINDOW_CHILD_LIBRARY";

// The window program's main(), on the library that the parent names, with Go pressed
// as soon as the event loop runs.
int childMain(int argc, char** argv) {
    run::installExitGuard();
    QApplication app(argc, argv);
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<window::TMainForm*>(widget)) {
                RecordRunsItem(*form)->setChecked(true);
                form->GoButtonClick();
            }
        }
    });
    const std::filesystem::path library = qEnvironmentVariable(childLibrary).toStdString();
    return window::runProgram(
        app,
        [&library] {
            return std::unique_ptr<board::BoardLibrary>(board::LoadedLibrary::load(library));
        },
        board::systemPerfCounter());
}

}  // namespace

class WindowExitTest : public QObject {
    Q_OBJECT

  private slots:
    void runEndsWithItsRecord_data();
    void runEndsWithItsRecord();
};

void WindowExitTest::runEndsWithItsRecord_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("signal");  // sent once the run has passes; 0: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    const QString exiting = QStringLiteral(FIFO_EXITING_LIBRARY);
    const QString sim = QStringLiteral(FIFO_SIM_LIBRARY);
    QTest::newRow("exit") << exiting << QStringList{QStringLiteral("FIFO_EXIT_AT_WRITE=300")} << 0
                          << 70 << QStringLiteral("library_exit");
    QTest::newRow("quick_exit") << exiting
                                << QStringList{QStringLiteral("FIFO_EXIT_AT_WRITE=300"),
                                               QStringLiteral("FIFO_EXIT_CALL=quick_exit")}
                                << 0 << 70 << QStringLiteral("library_exit");
    QTest::newRow("SIGTERM") << sim << QStringList{} << SIGTERM << 143
                             << QStringLiteral("terminated");
    QTest::newRow("SIGHUP") << sim << QStringList{} << SIGHUP << 129 << QStringLiteral("hangup");
    QTest::newRow("SIGINT") << sim << QStringList{} << SIGINT << 130
                            << QStringLiteral("interrupted");
}

void WindowExitTest::runEndsWithItsRecord() {
    QFETCH(QString, library);
    QFETCH(QStringList, env);
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(QString, reason);
    // Under the suite's own data folder, a home of each case's own.
    const QString home = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/child-") +
                         QString::fromLatin1(QTest::currentDataTag());
    QDir(home).removeRecursively();
    const QString records = home + QStringLiteral("/data/Mirvak/fifo-depth-test/records");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(childLibrary), library);
    environment.insert(QStringLiteral("BRAXEL_SIM"), QStringLiteral("report=0"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& entry : env) {
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    }
    QProcess child;
    // A case that fails leaves no child behind.
    const auto killChild = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    });
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    // The record, once the run has made a few passes.
    const auto recordFile = [&records]() -> std::filesystem::path {
        const QStringList files = QDir(records).entryList({QStringLiteral("*.jsonl")});
        if (files.size() != 1) {
            return {};
        }
        return (records + QLatin1Char('/') + files[0]).toStdString();
    };
    if (signal != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!recordFile().empty() && readRecord(recordFile()).size() >= 4,
                                 30000);
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signal), 0);
    }
    QVERIFY2(child.waitForFinished(60000), "the window program ended");
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == status,
             qPrintable(QString::number(child.exitCode()) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(err)));

    const std::filesystem::path file = recordFile();
    QVERIFY2(!file.empty(), qPrintable(QDir(records).entryList().join(QLatin1Char(' '))));
    const std::vector<nlohmann::json> lines = readRecord(file);
    QVERIFY(lines.size() >= 2);
    const nlohmann::json& end = lines.back();
    QCOMPARE(QString::fromStdString(end.value("type", std::string())), QStringLiteral("run_end"));
    QCOMPARE(QString::fromStdString(end.value("reason", std::string())), reason);
    QCOMPARE(end.value("passes", std::uint64_t{0}), static_cast<std::uint64_t>(lines.size() - 2));
    if (status == 70) {
        QVERIFY2(err.contains("fifo-depth-test: the driver library ended the program during "
                              "the run; exit status 70\n"),
                 err.constData());
    }
}

}  // namespace fifo::test

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(fifo::test::childFlag)) {
        return fifo::test::childMain(argc, argv);
    }
    QApplication app(argc, argv);
    fifo::test::WindowExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_exit_test.moc"
