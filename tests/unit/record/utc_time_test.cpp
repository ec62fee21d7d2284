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

}  // namespace
}  // namespace fifo
