#include "cli/pass_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace fifo::cli {
namespace {

// A clock whose time points the test writes down in milliseconds from 0.
struct TestClock {
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<TestClock>;
    static constexpr bool is_steady = true;
};

TestClock::time_point at(long long ms) {
    return TestClock::time_point(std::chrono::milliseconds(ms));
}

struct ScheduleCase {
    const char* name;
    long long intervalMs;
    long long firstStartMs;
    std::vector<long long> passEndsMs;  // when each pass ended
    std::vector<long long> dueMs;       // when the next pass is due after each
    std::vector<bool> late;             // whether that next pass starts late
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

class PassScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(PassScheduleTest, NextStarts) {
    const ScheduleCase& c = GetParam();
    ASSERT_EQ(c.passEndsMs.size(), c.dueMs.size()) << c.name;
    ASSERT_EQ(c.passEndsMs.size(), c.late.size()) << c.name;
    PassSchedule<TestClock> schedule(std::chrono::milliseconds(c.intervalMs), at(c.firstStartMs));
    EXPECT_EQ(schedule.due(), at(c.firstStartMs)) << c.name;
    for (std::size_t i = 0; i < c.passEndsMs.size(); ++i) {
        const auto due = schedule.next(at(c.passEndsMs[i]));
        EXPECT_EQ(due.time_since_epoch().count(), c.dueMs[i])
            << c.name << ": after the pass that ended at " << c.passEndsMs[i] << " ms";
        EXPECT_EQ(schedule.nextIsLate(), c.late[i])
            << c.name << ": lateness after the pass that ended at " << c.passEndsMs[i] << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassScheduleTest,
    ::testing::Values(
        // Starts stay on the grid whatever each pass took, so waits do not drift.
        ScheduleCase{"OnTimeStaysOnGrid",
                     100,
                     0,
                     {30, 105, 230, 399},
                     {100, 200, 300, 400},
                     {false, false, false, false}},
        // A pass that ends exactly when the next is due: the next starts then.
        ScheduleCase{"EndsExactlyAtDue", 100, 0, {100}, {100}, {false}},
        // An overrun starts the next pass at once, and the grid is laid anew from there
        // instead of firing the missed starts back to back.
        ScheduleCase{
            "OverrunRebases", 100, 0, {250, 280, 420}, {250, 350, 450}, {true, false, false}},
        ScheduleCase{"LongOverrunNoBurst",
                     100,
                     0,
                     {1000, 1001, 1002},
                     {1000, 1100, 1200},
                     {true, false, false}},
        // Interval 0: back to back.
        ScheduleCase{"BackToBack", 0, 5, {7, 9, 9}, {7, 9, 9}, {false, false, false}},
        ScheduleCase{"FirstStartNotAtZero", 50, 1000, {1010, 1060}, {1050, 1100}, {false, false}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo::cli
