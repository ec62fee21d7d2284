// The end of the Windows session (log-off, shutdown) ends the window's run before the
// system ends the process: WM_ENDSESSION with wParam TRUE, which Windows sends to every
// top-level window, reaches StopSignals' call once, with the reason terminated; a session
// end that was called off (wParam FALSE) and a message after the watch ended do not. The
// suite runs on the windows platform, so that the window is a real one and the message
// goes the way it goes in the program. The row that ends the session comes last: Qt
// quits the application on it.
#include <windows.h>

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "window/stop_signals.h"

using namespace fifo;

class StopSignalsWinTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void sessionEnd_data();
    void sessionEnd();
};

void StopSignalsWinTest::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
}

void StopSignalsWinTest::sessionEnd_data() {
    QTest::addColumn<bool>("watching");
    QTest::addColumn<bool>("ends");  // wParam
    QTest::addColumn<int>("calls");
    QTest::newRow("called off") << true << false << 0;
    QTest::newRow("after the watch ended") << false << true << 0;
    QTest::newRow("ended, sent twice") << true << true << 1;
}

void StopSignalsWinTest::sessionEnd() {
    QFETCH(bool, watching);
    QFETCH(bool, ends);
    QFETCH(int, calls);

    std::vector<record::EndReason> stops;
    auto watch = std::make_unique<window::StopSignals>(
        [&stops](record::EndReason reason, int) { stops.push_back(reason); });
    if (!watching) {
        watch.reset();
    }
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    for (int i = 0; i < 2; ++i) {
        ::SendMessageW(hwnd, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF);
    }
    QCOMPARE(static_cast<int>(stops.size()), calls);
    for (const record::EndReason reason : stops) {
        QCOMPARE(reason, record::EndReason::terminated);
    }
}

QTEST_MAIN(StopSignalsWinTest)
#include "stop_signals_win_test.moc"
