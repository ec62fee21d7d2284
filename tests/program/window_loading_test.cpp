// The window program with a driver library that cannot be used, found as the program
// finds it: by its standard name, through LD_LIBRARY_PATH or, on Windows, in the
// program's own folder. Each row runs in a process of its own (ctest registers one per
// row, with its LD_LIBRARY_PATH, since the loader reads the variable only at process
// start, or started from a copy of the program in the row's folder): the program shows
// the critical error box with the binding's message, creates no window, and ends with
// exit status 2.

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "window/MainUnit.h"
#include "window/startup.h"

using namespace fifo;

class WindowLoadingTest : public QObject {
    Q_OBJECT

  private slots:
    void errorBoxAndExitStatusTwo_data();
    void errorBoxAndExitStatusTwo();
};

void WindowLoadingTest::errorBoxAndExitStatusTwo_data() {
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<QStringList>("message");
    const QString dir = QStringLiteral(FIFO_LOADING_DIR);
    const QString name = QString::fromLatin1(board::LoadedLibrary::standardName());
    QTest::newRow("lacks_one") << dir + "/lacks_one"
                               << QStringList{"The driver library " + name +
                                              " lacks the function PIO_Out32"};
    QTest::newRow("lacks_three") << dir + "/lacks_three"
                                 << QStringList{"The driver library " + name +
                                                " lacks the functions ADC_SetDifferential, "
                                                "ADC_SetRate, PIO_In32"};
    // The loader's own reason follows: the file named (POSIX), the error code (Windows).
    QTest::newRow("not_a_library") << dir + "/not_a_library"
                                   << QStringList{"Cannot load the driver library " + name + ": ",
                                                  QStringLiteral(FIFO_NOT_A_LIBRARY_DETAIL)};
    QTest::newRow("none") << dir + "/none"
                          << QStringList{"Cannot load the driver library " + name + ": "};
}

void WindowLoadingTest::errorBoxAndExitStatusTwo() {
    QFETCH(QString, libraryDir);
    QFETCH(QStringList, message);
    const QString searched = qEnvironmentVariable("LD_LIBRARY_PATH");
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString canonicalDir = QFileInfo(libraryDir).canonicalFilePath();
    QVERIFY2(searched == libraryDir || QFileInfo(programDir).canonicalFilePath() == canonicalDir,
             qPrintable("run this row in a process started with LD_LIBRARY_PATH=" + libraryDir +
                        " or from a copy of the program in that folder (ctest does), not with " +
                        searched + " from " + programDir));

    QString boxText;
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    bool windowExisted = false;
    int boxes = 0;
    // Answers the box once it is up, noting what it says and whether a window exists.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            windowExisted = windowExisted || qobject_cast<window::TMainForm*>(w) != nullptr;
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            boxText = box->text();
            boxIcon = box->icon();
            box->accept();
        }
    });
    closer.start();
    // As the program's main does: the standard name, the system's counter, the error box.
    const int status = window::runProgram(
        *qApp, [] { return std::unique_ptr<board::BoardLibrary>(board::LoadedLibrary::load()); },
        board::systemPerfCounter());
    closer.stop();

    QCOMPARE(status, 2);
    QCOMPARE(boxes, 1);
    QCOMPARE(boxIcon, QMessageBox::Critical);
    for (const QString& part : message) {
        QVERIFY2(boxText.contains(part),
                 qPrintable("the box says \"" + boxText + "\", not \"" + part + "\""));
    }
    QVERIFY2(!windowExisted, "the window was created although the library did not load");
}

QTEST_MAIN(WindowLoadingTest)
#include "window_loading_test.moc"
