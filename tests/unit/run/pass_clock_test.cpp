// The pass clock of both front ends: when the next tick is due, and which ticks are late.

#include "run/pass_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace fifo::run {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

SteadyClock::time_point at(long long ms) {
    return SteadyClock::time_point(milliseconds(ms));
}

long long msOf(SteadyClock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// One tick: when it began and when its passes ended, in ms on the test's time line.
struct Tick {
    long long fired;
    long long done;
};

struct ClockCase {
    const char* name;
    long long intervalMs;
    long long firstMs;
    std::vector<Tick> ticks;
    std::vector<long long> nextMs;  // when the next tick is due after each
    std::vector<bool> late;         // whether that next tick is late
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

class PassClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(PassClockTest, NextTick) {
    const ClockCase& c = GetParam();
    ASSERT_EQ(c.ticks.size(), c.nextMs.size()) << c.name;
    ASSERT_EQ(c.ticks.size(), c.late.size()) << c.name;
    PassClock clock(milliseconds(c.intervalMs), at(c.firstMs));
    EXPECT_FALSE(clock.nextIsLate()) << c.name << ": the first tick";
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
        const auto next = clock.next(at(c.ticks[i].fired), at(c.ticks[i].done));
        EXPECT_EQ(msOf(next), c.nextMs[i]) << c.name << ": after tick " << i;
        EXPECT_EQ(msOf(clock.deadline()), c.nextMs[i]) << c.name << ": after tick " << i;
        EXPECT_EQ(clock.nextIsLate(), c.late[i]) << c.name << ": after tick " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassClockTest,
    ::testing::Values(
        // Deadlines stay on the cadence whatever the timer's latency, so waits never drift.
        ClockCase{"OnTimeKeepsTheCadence",
                  100,
                  0,
                  {{0, 5}, {103, 108}, {240, 245}},
                  {100, 200, 300},
                  {false, false, false}},
        // Begun more than half an interval late: the cadence starts afresh from that tick.
        ClockCase{
            "BegunLateStartsAfresh", 100, 0, {{60, 65}, {160, 165}}, {160, 260}, {true, false}},
        // Passes that end before the next deadline, however shortly before: that tick
        // starts on time and is not late; ending exactly at it is in time too.
        ClockCase{"EndedJustInTimeStartsOnTime",
                  100,
                  0,
                  {{0, 95}, {100, 200}, {200, 201}},
                  {100, 200, 300},
                  {false, false, false}},
        // Intervals below the gap with passes that end in time: every tick on its cadence
        // (1 ms passes, as on the simulated board).
        ClockCase{"IntervalBelowTheGapInTime",
                  5,
                  0,
                  {{0, 1}, {5, 6}, {10, 11}, {15, 16}},
                  {5, 10, 15, 20},
                  {false, false, false, false}},
        ClockCase{"OneMsIntervalInTime", 1, 0, {{0, 1}, {1, 2}}, {1, 2}, {false, false}},
        ClockCase{"ElevenMsIntervalInTime",
                  11,
                  0,
                  {{0, 2}, {11, 13}, {22, 24}},
                  {11, 22, 33},
                  {false, false, false}},
        // The gap follows a late pass only: 1 ms past the deadline, then in time again.
        ClockCase{"GapOnlyAfterALatePass",
                  5,
                  0,
                  {{0, 6}, {11, 12}, {16, 17}},
                  {11, 16, 21},
                  {true, false, false}},
        // An overrun gets one tick soon after, never a burst of the missed ones.
        ClockCase{"OverrunGetsOneTickNoBurst",
                  100,
                  0,
                  {{0, 350}, {360, 365}, {460, 470}},
                  {360, 460, 560},
                  {true, false, false}},
        ClockCase{"LateAndOverrunning", 100, 0, {{70, 400}}, {410}, {true}},
        // The gap is never longer than the interval.
        ClockCase{"ShortIntervalShortGap", 4, 0, {{0, 9}, {13, 13}}, {13, 17}, {true, false}},
        // Interval 0: back to back, never late.
        ClockCase{"BackToBack", 0, 5, {{5, 7}, {7, 9}, {9, 9}}, {7, 9, 9}, {false, false, false}},
        ClockCase{"FirstTickNotAtZero",
                  50,
                  1000,
                  {{1000, 1010}, {1050, 1060}},
                  {1050, 1100},
                  {false, false}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// Whatever a tick's lateness and its passes' length, the next tick comes no sooner than
// half an interval after it began and never before its passes ended; passes that ended
// after the tick due next was due are followed by the gap, and passes that ended in time
// by a tick on time.
TEST(PassClockTest, TicksAreNeverCloserThanHalfAnIntervalNorTheGapAfterALatePass) {
    for (int late = 0; late <= 300; late += 7) {
        for (int work = 0; work <= 300; work += 11) {
            const auto fired = at(late);
            const auto done = fired + milliseconds(work);
            const auto next = nextTickDeadline(at(0), fired, done, 100ms);
            const auto onTime = late <= 50 ? at(100) : fired + 100ms;
            EXPECT_GE(next - fired, 50ms) << "late " << late << " work " << work;
            if (done <= onTime) {
                EXPECT_EQ(next, onTime) << "late " << late << " work " << work;
            } else {
                EXPECT_EQ(next - done, minTickGap) << "late " << late << " work " << work;
            }
        }
    }
}

}  // namespace
}  // namespace fifo::run
