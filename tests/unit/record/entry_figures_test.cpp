// Which readings an entry's figures count, and how they are judged against the run's
// limits: only words within the depth, of completed passes, each against the row for its
// entry and the pass's input mode; a NaN reading out of limits where checked and in no
// mean.

#include "record/entry_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/sample_volts.h"

namespace {

using fifo::limits::Mode;
using fifo::limits::Row;
using fifo::record::BoardEntries;
using fifo::record::PassLine;
using fifo::record::PassVerdict;

constexpr std::uint32_t word(unsigned rangeCode, int count) {
    return (rangeCode << 16) | (static_cast<std::uint32_t>(count) & 0xFFFFu);
}

// Entry 0 checked in both modes: 0.30 to 0.34 V, marginal outside 0.31 to 0.33 V; on
// range code 1 a count is 0.3125 mV.
fifo::limits::Limits entryZeroLimits(Mode mode = Mode::both) {
    Row row;
    row.entry = 0;
    row.mode = mode;
    row.low = fifo::common::sampleToVolts(word(1, 960));  // 0.3 V, as the pass reads it
    row.high = 0.34;
    row.marginalLow = 0.31;
    row.marginalHigh = 0.33;
    return fifo::limits::Limits{"lim.csv", "", {row}};
}

PassLine passOf(std::vector<std::uint32_t> words, std::optional<std::uint32_t> depth) {
    PassLine p;
    p.words = std::move(words);
    p.depth = depth;
    p.expected = 16;
    return p;
}

struct ReadingCase {
    std::string name;
    PassLine pass;
    bool withLimits;
    std::size_t entries;  // entries with readings
    // Entry 0's figures, when it has readings.
    std::uint64_t readings, count, out, marginal, nan;
};

class EntryReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(EntryReadings, AreCountedAndJudged) {
    const ReadingCase& c = GetParam();
    const fifo::limits::Limits limits = entryZeroLimits();
    BoardEntries entries;
    fifo::record::addReadings(entries, c.pass, c.withLimits ? &limits : nullptr, false);
    ASSERT_EQ(entries.size(), c.entries) << c.name;
    if (c.entries == 0) {
        return;
    }
    const fifo::record::EntryFigures& e = entries[0];
    EXPECT_EQ(e.readings, c.readings) << c.name;
    EXPECT_EQ(e.moments.count, c.count) << c.name;
    EXPECT_EQ(e.outOfLimits, c.out) << c.name;
    EXPECT_EQ(e.marginal, c.marginal) << c.name;
    EXPECT_EQ(e.nan, c.nan) << c.name;
    EXPECT_EQ(e.limits.has_value(), c.withLimits) << c.name;
}

PassLine notCompleted() {
    PassLine p = passOf({word(1, 1024)}, 1);
    p.verdict = PassVerdict::notCompleted;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, EntryReadings,
    ::testing::Values(
        ReadingCase{"in_limits", passOf({word(1, 1024)}, 1), true, 1, 1, 1, 0, 0, 0},
        ReadingCase{"marginal_below", passOf({word(1, 976)}, 1), true, 1, 1, 1, 0, 1, 0},
        ReadingCase{"marginal_above", passOf({word(1, 1072)}, 1), true, 1, 1, 1, 0, 1, 0},
        ReadingCase{"out_below", passOf({word(1, 928)}, 1), true, 1, 1, 1, 1, 0, 0},
        ReadingCase{"out_above", passOf({word(1, 1120)}, 1), true, 1, 1, 1, 1, 0, 0},
        ReadingCase{"on_the_low_limit", passOf({word(1, 960)}, 1), true, 1, 1, 1, 0, 1, 0},
        ReadingCase{"nan_where_checked", passOf({word(6, 1024)}, 1), true, 1, 1, 0, 1, 0, 1},
        ReadingCase{"nan_unchecked", passOf({word(6, 1024)}, 1), false, 1, 1, 0, 0, 0, 1},
        ReadingCase{"without_limits", passOf({word(1, 1120)}, 1), false, 1, 1, 1, 0, 0, 0},
        ReadingCase{"entry_without_a_row", passOf({word(1, 1024), word(1, 9000)}, 2), true, 2,
                    1, 1, 0, 0, 0},
        ReadingCase{"beyond_the_depth", passOf({word(1, 1024), word(1, 1120)}, 1), true, 1, 1, 1,
                    0, 0, 0},
        ReadingCase{"depth_above_the_words", passOf({word(1, 1120)}, 16), true, 1, 1, 1, 1, 0, 0},
        ReadingCase{"no_depth_read", passOf({word(1, 1120)}, std::nullopt), true, 0, 0, 0, 0, 0, 0},
        ReadingCase{"depth_beyond_belief", passOf({word(1, 1120)}, 0x80000001u), true, 0, 0, 0, 0, 0,
                    0},
        ReadingCase{"not_completed", notCompleted(), true, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(EntryReadings, TheModeInForcePicksTheRow) {
    const fifo::limits::Limits differentialOnly = entryZeroLimits(Mode::differential);
    const PassLine out = passOf({word(1, 1120)}, 1);
    BoardEntries singleEnded;
    fifo::record::addReadings(singleEnded, out, &differentialOnly, false);
    EXPECT_EQ(singleEnded[0].outOfLimits, 0u);
    EXPECT_FALSE(singleEnded[0].limits);
    BoardEntries differential;
    fifo::record::addReadings(differential, out, &differentialOnly, true);
    EXPECT_EQ(differential[0].outOfLimits, 1u);
    ASSERT_TRUE(differential[0].limits);
    EXPECT_EQ(differential[0].limits->high, 0.34);
}

// A mode change in the run that moves an entry to another row, or to none: no one pair of
// limits judges its readings, so it has none and no Cpk, but each reading was still
// judged against its own row.
TEST(EntryReadings, ReadingsUnderDifferentRowsHaveNoLimits) {
    const fifo::limits::Limits differentialOnly = entryZeroLimits(Mode::differential);
    BoardEntries entries;
    fifo::record::addReadings(entries, passOf({word(1, 1120)}, 1), &differentialOnly, true);
    fifo::record::addReadings(entries, passOf({word(1, 1000)}, 1), &differentialOnly, true);
    ASSERT_TRUE(entries[0].cpk());
    fifo::record::addReadings(entries, passOf({word(1, 1120)}, 1), &differentialOnly, false);
    EXPECT_TRUE(entries[0].mixed);
    EXPECT_FALSE(entries[0].limits);
    EXPECT_FALSE(entries[0].cpk());
    EXPECT_EQ(entries[0].outOfLimits, 1u);
    EXPECT_EQ(entries[0].readings, 3u);
}

TEST(EntryReadings, PoolingKeepsLimitsOnlyWhenTheyAgree) {
    const fifo::limits::Limits a = entryZeroLimits();
    fifo::limits::Limits b = a;
    b.rows[0].high = 0.35;
    const auto figures = [](const fifo::limits::Limits& l, int count) {
        BoardEntries e;
        fifo::record::addReadings(e, passOf({word(1, count)}, 1), &l, false);
        return e[0];
    };
    fifo::record::EntryFigures same = figures(a, 1000);
    same.merge(figures(a, 1100));
    ASSERT_TRUE(same.limits);
    EXPECT_EQ(same.readings, 2u);
    EXPECT_EQ(same.outOfLimits, 1u);
    ASSERT_TRUE(same.cpk());
    fifo::record::EntryFigures other = figures(a, 1000);
    other.merge(figures(b, 1100));
    EXPECT_FALSE(other.limits);
    EXPECT_TRUE(other.mixed);
    fifo::record::EntryFigures empty;
    empty.merge(figures(a, 1000));
    EXPECT_TRUE(empty.limits) << "pooling into no readings takes the other's limits";
}

}  // namespace
