#include "chart/readings_history.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fifo::chart {
namespace {

constexpr Micros passInterval = 100ms;
constexpr int rangeCode = 1;  // 0.0003125 V a count
constexpr double voltsPerCount = 0.0003125;
constexpr std::uint32_t nanRange = 6;

std::uint32_t word(int count, std::uint32_t range = rangeCode) {
    return (static_cast<std::uint32_t>(count) & 0xFFFF) | (range << 16);
}

float volts(int count) {
    return static_cast<float>(count * voltsPerCount);
}

// Adds passes 1, 2, ... every passInterval from time 0, each with `entries` entries.
class Feeder {
  public:
    explicit Feeder(ReadingsHistory& history, std::size_t entries = 16)
        : history_(history), words_(entries, word(1000)) {}

    // Sets every entry of the following passes to `count`.
    void setAll(int count, std::uint32_t range = rangeCode) {
        std::fill(words_.begin(), words_.end(), word(count, range));
    }
    std::vector<std::uint32_t>& words() { return words_; }

    // One pass; returns its number.
    std::uint64_t pass(bool failed = false) {
        ++pass_;
        history_.add(
            {passInterval * static_cast<std::int64_t>(pass_ - 1), pass_, failed, setting, words_});
        return pass_;
    }
    void passes(std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            pass();
        }
    }

    Setting setting;  // of the following passes

  private:
    ReadingsHistory& history_;
    std::vector<std::uint32_t> words_;
    std::uint64_t pass_ = 0;
};

std::vector<std::uint64_t> failureMarks(const ColumnView& v) {
    std::vector<std::uint64_t> passes;
    for (const Mark& m : v.marks) {
        if (m.kind == Mark::Kind::failure) {
            passes.push_back(m.pass);
        }
    }
    return passes;
}

TEST(ReadingsHistory, RingKeepsTheLatestPassesInOrderAfterWrappingAround) {
    ReadingsHistory h;
    Feeder feed(h, 4);
    for (std::uint64_t n = 1; n <= recentCapacity + 5; ++n) {
        feed.words()[2] = word(static_cast<int>(n % 30'000));
        feed.pass();
    }
    ASSERT_EQ(h.recentPasses(), recentCapacity);
    EXPECT_EQ(h.recentPass(0), 6u);
    EXPECT_EQ(h.recentPass(recentCapacity - 1), recentCapacity + 5);
    for (std::size_t i : {std::size_t{0}, recentCapacity / 2, recentCapacity - 1}) {
        SCOPED_TRACE("ring index " + std::to_string(i));
        const std::uint64_t pass = h.recentPass(i);
        EXPECT_EQ(h.recentTime(i), passInterval * static_cast<std::int64_t>(pass - 1));
        EXPECT_FLOAT_EQ(h.recentVolts(i, 2), volts(static_cast<int>(pass % 30'000)));
        EXPECT_TRUE(std::isnan(h.recentVolts(i, 4))) << "an entry the passes did not have";
    }
}

TEST(ReadingsHistory, RecentViewShowsTheLastTenMinutesOnly) {
    ReadingsHistory h;
    Feeder feed(h, 1);
    feed.setAll(9000);
    feed.passes(2000);  // 0 to 199.9 s: before the view
    feed.setAll(-5000);
    feed.passes(5000);  // 200 to 699.9 s
    feed.setAll(5000);
    feed.passes(1001);  // 700 to 800 s
    // 1 s a column, the last holding the latest pass, at 800 s.
    const ColumnView v = h.columns(Span::recent, 600);
    EXPECT_EQ(v.to, 801s);
    EXPECT_EQ(v.from, 201s);
    float lowest = 1e9f;
    float highest = -1e9f;
    for (std::size_t c = 0; c < v.width; ++c) {
        ASSERT_TRUE(v.cell(c, 0).any) << "column " << c;
        lowest = std::min(lowest, v.cell(c, 0).min);
        highest = std::max(highest, v.cell(c, 0).max);
    }
    EXPECT_FLOAT_EQ(lowest, volts(-5000));
    EXPECT_FLOAT_EQ(highest, volts(5000));
    // A pass in the same column: the view stays put, first and last in time order.
    feed.setAll(100);
    feed.pass();
    const ColumnView after = h.columns(Span::recent, 600);
    EXPECT_EQ(after.from, v.from);
    const Cell& last = after.cell(after.width - 1, 0);
    EXPECT_FLOAT_EQ(last.first, volts(5000));
    EXPECT_FLOAT_EQ(last.last, volts(100));
    EXPECT_FLOAT_EQ(last.min, volts(100));
    EXPECT_FLOAT_EQ(last.max, volts(5000));
}

// The recent view of a run younger than ten minutes spans the run so far: from its start,
// filling at least two thirds of the plot once past the shortest axis; an older run's,
// the last ten minutes.
class RecentViewOfARun : public testing::TestWithParam<int> {};

TEST_P(RecentViewOfARun, SpansTheRunUntilItIsOlderThanTenMinutes) {
    ReadingsHistory h;
    Feeder feed(h, 2);
    feed.passes(static_cast<std::uint64_t>(GetParam()));
    const Micros latest = *h.latest();
    const ColumnView v = h.columns(Span::recent, 600);
    EXPECT_GT(v.to, latest);
    if (latest < recentSpan) {
        EXPECT_EQ(v.from, Micros{0});
        EXPECT_GE(v.to, ReadingsHistory::minimumAxis);
        if (latest >= ReadingsHistory::minimumAxis) {
            EXPECT_GE(latest * 3, v.to * 2) << "the run fills two thirds of the plot";
        }
    } else {
        EXPECT_EQ(v.to - v.from, recentSpan);
        EXPECT_LE(v.to - recentSpan / 600, latest) << "the last column holds the latest pass";
    }
    // Every pass is in view, the first in the first column.
    EXPECT_TRUE(v.cell(0, 0).any || v.from > Micros{0});
}

// Passes 100 ms apart: 0.1 s, 1 s, 10 s, 20 s, 59.9 s, 5 min, just under and over ten
// minutes, 12 minutes.
INSTANTIATE_TEST_SUITE_P(ReadingsHistory, RecentViewOfARun,
                         testing::Values(2, 11, 101, 201, 600, 3001, 6000, 6002, 7201));

// A run far longer than the buckets at their first span: they merge, and every
// column of the whole-run view still holds the extremes of its passes.
TEST(ReadingsHistory, BucketsMergeAndKeepEveryExtreme) {
    ReadingsHistory h;
    Feeder feed(h, 2);
    // 5,120 s: 4 merges, to buckets of 1.6 s; the half at 2,560 s is a bucket's edge.
    const std::uint64_t passes = 51'201;
    const std::uint64_t spikePass = 31'234;
    for (std::uint64_t n = 1; n <= passes; ++n) {
        feed.words()[0] = word(n <= 25'600 ? 1000 : -1000);
        feed.words()[1] = word(n == spikePass ? 30'000 : 0);
        feed.pass();
    }
    EXPECT_EQ(h.bucketSpan(), firstBucketSpan * 16);
    const ColumnView halves = h.columns(Span::wholeRun, 2);
    EXPECT_EQ(halves.from, Micros{0});
    EXPECT_EQ(halves.to, passInterval * static_cast<std::int64_t>(passes - 1));
    EXPECT_FLOAT_EQ(halves.cell(0, 0).min, volts(1000));
    EXPECT_FLOAT_EQ(halves.cell(0, 0).max, volts(1000));
    EXPECT_FLOAT_EQ(halves.cell(1, 0).min, volts(-1000));
    EXPECT_FLOAT_EQ(halves.cell(1, 0).max, volts(-1000));

    const ColumnView wide = h.columns(Span::wholeRun, 1000);
    std::size_t spikeColumns = 0;
    for (std::size_t c = 0; c < wide.width; ++c) {
        if (wide.cell(c, 1).any && wide.cell(c, 1).max > 0) {
            ++spikeColumns;
            const double at = (passInterval * static_cast<std::int64_t>(spikePass - 1)).count();
            EXPECT_NEAR(static_cast<double>(c),
                        at / static_cast<double>((wide.to - wide.from).count()) * 1000, 1.0);
            EXPECT_FLOAT_EQ(wide.cell(c, 1).max, volts(30'000));
            EXPECT_FLOAT_EQ(wide.cell(c, 1).min, 0.0f);
        }
    }
    EXPECT_EQ(spikeColumns, 1u) << "the one pass's spike, in one column";
}

struct GapCase {
    std::string name;
    std::vector<std::uint32_t> words;  // of the middle pass of three
};

class ReadingsHistoryGaps : public testing::TestWithParam<GapCase> {};

// Entry 1 of the middle pass of three: a NaN reading (range code 6) or a missing entry
// is a gap, in both views; a reading beside it keeps its column's value.
TEST_P(ReadingsHistoryGaps, MarkTheColumnAsAGap) {
    ReadingsHistory h;
    const std::vector<std::uint32_t> normal = {word(100), word(200), word(300)};
    const std::vector<std::uint32_t>& middle = GetParam().words;
    for (std::int64_t i = 0; i < 3; ++i) {
        h.add({passInterval * i * 100,
               static_cast<std::uint64_t>(i + 1),
               false,
               {},
               i == 1 ? middle : normal});
    }
    EXPECT_TRUE(std::isnan(h.recentVolts(1, 1)));
    for (Span span : {Span::recent, Span::wholeRun}) {
        SCOPED_TRACE(span == Span::recent ? "recent" : "whole run");
        const ColumnView v = h.columns(span, 200);  // 3 s or 0.1 s a column
        ASSERT_EQ(v.entries, 3u);
        auto columnAt = [&v](Micros t) {
            return std::min<std::size_t>(v.width - 1, (t - v.from) * v.width / (v.to - v.from));
        };
        const std::size_t middleColumn = columnAt(10s);
        ASSERT_GT(middleColumn, 0u);
        EXPECT_TRUE(v.cell(middleColumn, 1).gap);
        EXPECT_FALSE(v.cell(middleColumn, 1).any);
        EXPECT_FALSE(v.cell(0, 1).gap);
        EXPECT_FLOAT_EQ(v.cell(0, 1).max, volts(200));
        const std::size_t lastColumn = columnAt(20s);
        EXPECT_FALSE(v.cell(lastColumn, 1).gap);
        EXPECT_TRUE(v.cell(lastColumn, 1).any);
        EXPECT_FALSE(v.cell(middleColumn, 0).gap) << "entry 0 of the middle pass";
        EXPECT_FLOAT_EQ(v.cell(middleColumn, 0).min, volts(100));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadingsHistory, ReadingsHistoryGaps,
    testing::Values(GapCase{"nan_reading", {word(100), word(200, nanRange), word(300)}},
                    GapCase{"entry_missing", {word(100)}}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

TEST(ReadingsHistory, GapInAColumnWithReadingsKeepsTheirExtremes) {
    ReadingsHistory h;
    Feeder feed(h, 1);
    feed.setAll(100);
    feed.pass();
    feed.setAll(1, nanRange);
    feed.pass();
    feed.setAll(300);
    feed.pass();
    const ColumnView v = h.columns(Span::wholeRun, 1);
    EXPECT_TRUE(v.cell(0, 0).gap);
    ASSERT_TRUE(v.cell(0, 0).any);
    EXPECT_FLOAT_EQ(v.cell(0, 0).min, volts(100));
    EXPECT_FLOAT_EQ(v.cell(0, 0).max, volts(300));
}

TEST(ReadingsHistory, FailuresAndSettingChangesAreMarkedInBothViews) {
    ReadingsHistory h;
    Feeder feed(h, 4);
    feed.passes(99);
    const std::uint64_t firstFailure = feed.pass(true);
    feed.pass(true);  // in the same column: no mark of its own
    feed.passes(20);
    const Setting differential{rangeCode, true};
    feed.setting = differential;
    const std::uint64_t changed = feed.pass();
    feed.passes(10);  // same setting, no further mark
    const Setting range3{3, true};
    feed.setting = range3;
    const std::uint64_t changedAgain = feed.pass(true);
    EXPECT_EQ(h.failed(), 3u);

    // Columns of 0.3 s (recent: the run's 13.2 s on an axis of 15 s) and of 0.264 s (whole
    // run, 13.2 s).
    for (const auto& [span, width] : {std::pair{Span::recent, 50}, std::pair{Span::wholeRun, 50}}) {
        SCOPED_TRACE(span == Span::recent ? "recent" : "whole run");
        const ColumnView v = h.columns(span, width);
        EXPECT_EQ(failureMarks(v), (std::vector<std::uint64_t>{firstFailure, changedAgain}));
        std::vector<Mark> settings;
        for (const Mark& m : v.marks) {
            if (m.kind == Mark::Kind::setting) {
                settings.push_back(m);
            }
        }
        ASSERT_EQ(settings.size(), 2u) << "none for the first pass's setting";
        EXPECT_EQ(settings[0].pass, changed);
        EXPECT_EQ(settings[0].setting, differential);
        EXPECT_EQ(settings[1].pass, changedAgain);
        EXPECT_EQ(settings[1].setting, range3);
        for (std::size_t i = 1; i < v.marks.size(); ++i) {
            EXPECT_LE(v.marks[i - 1].time, v.marks[i].time) << "marks in time order";
        }
    }
}

// The recent view brought up to date pass by pass is the view made afresh: through
// passes within a column, shifts by a column and by more than the view, failures and
// changes of setting, a NaN pass, the ring giving up passes still in view (passes 20 ms
// apart), a wider pass, and a new run.
TEST(ReadingsHistory, RecentViewUpdatedEqualsTheViewMadeAfresh) {
    ReadingsHistory h;
    std::vector<std::uint32_t> words(8);
    ColumnView view;
    Micros t{0};
    std::uint64_t pass = 0;
    auto step = [&](Micros gap, std::size_t entries = 8) {
        t += gap;
        ++pass;
        for (std::size_t e = 0; e < words.size(); ++e) {
            words[e] = word(static_cast<int>((pass * 37 + e * 1000) % 20'000),
                            pass % 97 == 0 ? nanRange : rangeCode);
        }
        h.add({t,
               pass,
               pass % 50 == 0,
               {static_cast<int>(pass / 300 % 2), false},
               std::span(words).first(entries)});
    };
    auto check = [&](const char* when) {
        h.update(view, Span::recent, 333);
        ASSERT_TRUE(view == h.columns(Span::recent, 333)) << when << ", pass " << pass;
    };
    for (int i = 0; i < 9000; ++i) {
        step(100ms);
        if (i % 7 == 0) {
            check("100 ms apart");
        }
    }
    step(7min);
    check("a jump of 7 minutes");
    step(11min);
    check("a jump beyond the view");
    for (int i = 0; i < 40'000; ++i) {
        step(20ms);
        if (i % 11 == 0) {
            check("20 ms apart");
        }
    }
    step(100ms, 5);
    step(100ms);
    check("a pass with fewer entries");
    words.resize(12);
    step(100ms);
    check("a pass with more entries");
    h.clear();
    pass = 0;
    t = Micros{0};
    step(100ms);
    check("a new run");
}

// A day of passes every 100 ms: the memory stays what the constructor took, within the
// bound, and the whole-run view still reaches back to the first minute's failure.
TEST(ReadingsHistory, DayLongRunStaysWithinItsMemory) {
    ReadingsHistory h;
    const std::size_t allocated = h.bytes();
    EXPECT_LE(allocated, std::size_t{32} << 20);
    Feeder feed(h, 16);
    feed.passes(10);
    const std::uint64_t early = feed.pass(true);
    feed.passes(864'000 - 11);
    EXPECT_EQ(h.bytes(), allocated);
    EXPECT_EQ(h.passes(), 864'000u);
    const ColumnView v = h.columns(Span::wholeRun, 1920);
    ASSERT_FALSE(failureMarks(v).empty());
    EXPECT_EQ(failureMarks(v).front(), early);
    EXPECT_TRUE(v.cell(0, 15).any);
    EXPECT_TRUE(v.cell(v.width - 1, 15).any);

    h.clear();
    EXPECT_EQ(h.passes(), 0u);
    EXPECT_FALSE(h.latest().has_value());
    EXPECT_EQ(h.columns(Span::wholeRun, 10).marks.size(), 0u);
    EXPECT_EQ(h.bucketSpan(), firstBucketSpan);
}

}  // namespace
}  // namespace fifo::chart
