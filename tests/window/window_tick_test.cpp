// The window's pass clock on the event loop: ticks that start on their deadline, neither
// overlap the work nor pile up behind it, and say when they are late. When the next
// tick is due is the run core's rule (pass_clock_test).

#include <chrono>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "window/tick_timer.h"

using namespace fifo;
using namespace std::chrono_literals;
using Clock = window::TickTimer::Clock;

class WindowTickTest : public QObject {
    Q_OBJECT

  private slots:
    void timerWakesEarly_data();
    void timerWakesEarly();
    void ticksNeverStartBeforeTheirDeadline();
    void firstTickComesOneIntervalAfterEnabling();
    void slowWorkGetsOneTickAfterItNeverABurst();
    void nestedEventLoopInTheWorkGetsNoSecondTick();
    void disablingInTheWorkStopsTheClock();
    void enablingTwiceChangesNothing();
};

void WindowTickTest::timerWakesEarly_data() {
    // Time from now to the deadline in us, and the single-shot timer's wait in ms.
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("wait");
    QTest::newRow("a whole interval ahead: wakes earlyWake before") << 100'000 << 97;
    QTest::newRow("a fraction of a ms is dropped, never added") << 100'999 << 97;
    QTest::newRow("a ms beyond earlyWake ahead") << 4'000 << 1;
    QTest::newRow("within earlyWake: at once") << 2'999 << 0;
    QTest::newRow("deadline now") << 0 << 0;
    QTest::newRow("deadline passed") << -5'000 << 0;
}

void WindowTickTest::timerWakesEarly() {
    QFETCH(int, ahead);
    QFETCH(int, wait);
    const Clock::time_point now{std::chrono::hours(1)};
    QCOMPARE(window::timerWait(now + std::chrono::microseconds(ahead), now).count(),
             static_cast<long long>(wait));
}

void WindowTickTest::ticksNeverStartBeforeTheirDeadline() {
    // Deadlines only ever move later than the steady cadence, so tick k is due no
    // earlier than k intervals after enabling. The timer wakes early on purpose; the
    // tick must wait out the rest. A plain event loop, because QTest::qWait sleeps in
    // steps of 10 ms and would make every tick late.
    constexpr auto interval = 20ms;
    constexpr std::size_t ticks = 15;
    window::TickTimer clock(interval);
    QEventLoop loop;
    std::vector<Clock::time_point> starts;
    connect(&clock, &window::TickTimer::timeout, this, [&] {
        starts.push_back(Clock::now());
        if (starts.size() == ticks) {
            clock.setEnabled(false);
            loop.quit();
        }
    });
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    const Clock::time_point enabled = Clock::now();
    clock.setEnabled(true);
    loop.exec();
    QCOMPARE(starts.size(), ticks);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto due = enabled + interval * static_cast<int>(k + 1);
        QVERIFY2(starts[k] >= due,
                 qPrintable(
                     QString("tick %1 started %2 us before it was due")
                         .arg(k + 1)
                         .arg(std::chrono::duration_cast<std::chrono::microseconds>(due - starts[k])
                                  .count())));
    }
}

void WindowTickTest::firstTickComesOneIntervalAfterEnabling() {
    window::TickTimer clock(30ms);
    QElapsedTimer since;
    qint64 firstAt = -1;
    connect(&clock, &window::TickTimer::timeout, this, [&] {
        if (firstAt < 0) {
            firstAt = since.elapsed();
        }
    });
    since.start();
    clock.setEnabled(true);
    QVERIFY(clock.isEnabled());
    QTRY_VERIFY(firstAt >= 0);
    QVERIFY2(firstAt >= 30, qPrintable(QString::number(firstAt)));
    clock.setEnabled(false);
}

void WindowTickTest::slowWorkGetsOneTickAfterItNeverABurst() {
    // Work of 60 ms on a 20 ms clock: each tick starts only after the previous work
    // ended plus the short gap, so there is exactly one tick per piece of work.
    window::TickTimer clock(20ms);
    std::vector<Clock::time_point> starts;
    std::vector<Clock::time_point> ends;
    std::vector<bool> late;
    connect(&clock, &window::TickTimer::timeout, this, [&] {
        starts.push_back(Clock::now());
        late.push_back(clock.lateTick());
        std::this_thread::sleep_for(60ms);
        ends.push_back(Clock::now());
    });
    clock.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 6, 5000);
    clock.setEnabled(false);
    QVERIFY2(!late[0], "the first tick is on time");
    for (std::size_t i = 1; i < starts.size(); ++i) {
        QVERIFY2(late[i], qPrintable(QString("tick %1 after overrunning work is late").arg(i)));
        QVERIFY2(starts[i] - ends[i - 1] >= run::minTickGap - 1ms,
                 qPrintable(QString("tick %1 came %2 us after the work")
                                .arg(i)
                                .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                         starts[i] - ends[i - 1])
                                         .count())));
    }
}

void WindowTickTest::nestedEventLoopInTheWorkGetsNoSecondTick() {
    window::TickTimer clock(10ms);
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    connect(&clock, &window::TickTimer::timeout, this, [&] {
        ++depth;
        ++ticks;
        deepest = std::max(deepest, depth);
        QTest::qWait(50);  // an event loop inside the work, five intervals long
        --depth;
    });
    clock.setEnabled(true);
    QTRY_VERIFY(ticks >= 3);
    clock.setEnabled(false);
    QCOMPARE(deepest, 1);
}

void WindowTickTest::disablingInTheWorkStopsTheClock() {
    window::TickTimer clock(10ms);
    int ticks = 0;
    connect(&clock, &window::TickTimer::timeout, this, [&] {
        ++ticks;
        clock.setEnabled(false);
    });
    clock.setEnabled(true);
    QTRY_COMPARE(ticks, 1);
    // Six intervals without a second tick; one would end the wait at once.
    QSignalSpy later(&clock, &window::TickTimer::timeout);
    QVERIFY2(!later.wait(60), "the clock ticked after it was disabled");
    QCOMPARE(ticks, 1);
    QVERIFY(!clock.isEnabled());
}

void WindowTickTest::enablingTwiceChangesNothing() {
    // Enabling again every 5 ms: were each enabling to restart the 20 ms wait, no tick
    // would ever come.
    window::TickTimer clock(20ms);
    int ticks = 0;
    connect(&clock, &window::TickTimer::timeout, this, [&] { ++ticks; });
    clock.setEnabled(true);
    QElapsedTimer since;
    since.start();
    while (ticks == 0 && since.elapsed() < 2000) {
        QTest::qWait(5);
        clock.setEnabled(true);
    }
    clock.setEnabled(false);
    QVERIFY(ticks > 0);
}

QTEST_GUILESS_MAIN(WindowTickTest)
#include "window_tick_test.moc"
