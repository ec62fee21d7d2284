// The record's times: UTC to the millisecond, truncated when written, and read back
// only in the form written.

#include <gtest/gtest.h>

#include <chrono>

#include "record/utc_time.h"

namespace fifo {
namespace {

TEST(UtcTimeTest, WritesAndReadsMilliseconds) {
    const auto t = record::parseUtc("2026-12-15T09:30:00.123Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(record::formatUtc(*t), "2026-12-15T09:30:00.123Z");
    EXPECT_EQ(record::formatUtc(*t + std::chrono::microseconds(999)), "2026-12-15T09:30:00.123Z")
        << "truncated, never rounded up";
    EXPECT_FALSE(record::parseUtc("2026-02-30T09:30:00.123Z"));
    EXPECT_FALSE(record::parseUtc("2026-12-15 09:30:00Z"));
}

// The clock holds nanoseconds in 64 bits: a time beyond its years is refused, not
// wrapped round into another century.
TEST(UtcTimeTest, RefusesYearsBeyondTheClock) {
    EXPECT_EQ(record::formatUtc(*record::parseUtc("2261-12-31T23:59:59.999Z")),
              "2261-12-31T23:59:59.999Z");
    EXPECT_EQ(record::formatUtc(*record::parseUtc("1678-01-01T00:00:00.000Z")),
              "1678-01-01T00:00:00.000Z");
    EXPECT_FALSE(record::parseUtc("2999-01-01T00:00:00Z"));
    EXPECT_FALSE(record::parseUtc("1600-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace fifo
