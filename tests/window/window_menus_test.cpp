// The window's menus and what they do: Save writes every stored line or says why it
// cannot, no menu takes the letters of Go and Stop so that the Alt chords still press
// the buttons, and About names the version, the licence, Qt and the driver library.

#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "sim_form.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// Mnemonic letters of a menu text ("Save &Results" -> 'R'); "&&" is a plain '&'.
QString mnemonics(const QString& text) {
    QString out;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                out += text[i + 1].toUpper();
            }
            ++i;
        }
    }
    return out;
}

}  // namespace

class WindowMenusTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void saveWritesEveryStoredLine();
    void saveToAnUnwritablePlaceSaysSo();
    void menusTakeNoGOrSAndAltChordsStillWork();
    void aboutNamesVersionLicenceQtAndLibrary();

  private:
    QTemporaryDir config_;
    QTemporaryDir systemConfig_;
    std::unique_ptr<QTemporaryDir> home_;
};

void WindowMenusTest::initTestCase() {
    // Choices are kept in a folder of the test's own, also when run outside ctest; set
    // before the first QSettings, which fixes the folder. No system-wide settings but
    // the test's own.
    QVERIFY(config_.isValid());
    QVERIFY(systemConfig_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("XDG_CONFIG_DIRS", systemConfig_.path().toUtf8());
    window::nameProgram();
}

// Every case starts with its own empty data folder.
void WindowMenusTest::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("XDG_DATA_HOME", home_->path().toUtf8());
}

void WindowMenusTest::saveWritesEveryStoredLine() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Far more trace than the pane shows after Stop.
    form.GoButtonClick();
    for (int i = 0; i < 100; ++i) {
        form.PollTimeTimer();
    }
    form.StopButtonClick();
    QVERIFY(Memo2(form)->documentLines() < Memo2(form)->store().lines());

    QTemporaryDir dir;
    for (window::TextPane* pane : {Memo1(form), Memo2(form)}) {
        const QString path = dir.filePath(pane->objectName() + QStringLiteral(".txt"));
        const QString error = pane == Memo1(form) ? form.saveResults(path) : form.saveTrace(path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), storedText(*pane) + QLatin1Char('\n'));
    }
}

void WindowMenusTest::saveToAnUnwritablePlaceSaysSo() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    const QString path = home_->filePath(QStringLiteral("no/such/folder/trace.txt"));
    const QString error = form.saveTrace(path);
    QVERIFY2(error.contains(path), qPrintable(error));
}

void WindowMenusTest::menusTakeNoGOrSAndAltChordsStillWork() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QString taken;
    for (QAction* top : form.menuBar()->actions()) {
        taken += mnemonics(top->text());
        for (QAction* item : top->menu()->actions()) {
            taken += mnemonics(item->text());
        }
    }
    QVERIFY2(!taken.contains(QLatin1Char('G')) && !taken.contains(QLatin1Char('S')),
             qPrintable(taken));
    QCOMPARE(form.menuBar()->actions().size(), 4);  // File, View, Run, Help

    // Alt held down and let go around each chord, as on a keyboard; the button's
    // mnemonic presses it with a short animation.
    const auto chord = [&form](Qt::Key key) {
        Memo1(form)->setFocus(Qt::OtherFocusReason);
        QTest::keyPress(Memo1(form), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(Memo1(form), key, Qt::AltModifier);
        QTest::keyRelease(Memo1(form), Qt::Key_Alt);
    };
    chord(Qt::Key_G);
    QTRY_VERIFY(PollTime(form)->isEnabled());
    QVERIFY(form.menuBar()->activeAction() == nullptr);
    chord(Qt::Key_S);
    QTRY_VERIFY(!PollTime(form)->isEnabled());
    QVERIFY(GoButton(form)->isEnabled());
    QVERIFY(form.menuBar()->activeAction() == nullptr);
    QVERIFY(Memo1(form)->toPlainText().indexOf(QLatin1Char('g')) < 0);

    // The Run menu's items press the buttons.
    GoItem(form)->trigger();
    QVERIFY(PollTime(form)->isEnabled());
    StopItem(form)->trigger();
    QVERIFY(!PollTime(form)->isEnabled());
}

void WindowMenusTest::aboutNamesVersionLicenceQtAndLibrary() {
    SimForm sim("");
    const QString about = sim.form->aboutText();
    QVERIFY2(about.contains(QStringLiteral("Version " FIFO_VERSION)), qPrintable(about));
    QVERIFY2(about.contains(QStringLiteral("Licence: MIT")), qPrintable(about));
    QVERIFY2(about.contains(QString::fromLatin1(qVersion())), qPrintable(about));
    QVERIFY2(about.contains(QString::fromStdString(sim.library->filePath())), qPrintable(about));
}

QTEST_MAIN(WindowMenusTest)
#include "window_menus_test.moc"
