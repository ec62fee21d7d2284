// The verdict of a pass's readings: which words are readings, which row applies, and
// what each reading counts as.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "board/registers.h"
#include "depth_check/depth_pass.h"
#include "limits/limits.h"
#include "run/readings_check.h"

namespace fifo {
namespace {

constexpr std::uint32_t range5V = 1;  // 0.3125 mV a count
constexpr std::uint32_t reservedRange = 6;

std::uint32_t word(std::int16_t count, std::uint32_t range = range5V) {
    return (range << 16) | static_cast<std::uint16_t>(count);
}

double volts(std::int16_t count) {
    return board::SampleToVolts(word(count));
}

// Entry 0 for both modes: limits 960..1040 counts, marginal band 990..1010; entry 1 per
// mode; entry 2 without a row. The limits are the readings' own volts, so that a reading
// on a limit is exactly on it.
limits::Limits fixtureLimits() {
    limits::Limits l;
    l.path = "lim.csv";
    limits::Row e0;
    e0.entry = 0;
    e0.low = volts(960);
    e0.high = volts(1040);
    e0.marginalLow = volts(990);
    e0.marginalHigh = volts(1010);
    limits::Row e1se;
    e1se.entry = 1;
    e1se.mode = limits::Mode::singleEnded;
    e1se.low = volts(1900);
    e1se.high = volts(2100);
    limits::Row e1diff = e1se;
    e1diff.mode = limits::Mode::differential;
    e1diff.low = volts(-2100);
    e1diff.high = volts(-1900);
    l.rows = {e0, e1se, e1diff};
    return l;
}

struct ReadingsCase {
    const char* name;
    std::vector<std::uint32_t> words;  // entry i is word i
    std::uint32_t depth;
    bool depthRead = true;
    bool differential = false;
    std::uint32_t out;
    std::uint32_t marginal;
    std::vector<int> lineEntries;  // the entries of the Limit lines, in order
};

void PrintTo(const ReadingsCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadingsVerdict : public ::testing::TestWithParam<ReadingsCase> {};

TEST_P(ReadingsVerdict, CountsAndLinesOfTheReadingsWithinTheDepth) {
    const ReadingsCase& c = GetParam();
    depth_check::PassOutcome outcome;
    outcome.depth = c.depth;
    outcome.depthRead = c.depthRead;
    outcome.expected = 16;
    for (const std::uint32_t w : c.words) {
        outcome.words[outcome.wordCount++] = w;
    }
    std::vector<std::string> lines;
    const run::ReadingsVerdict v =
        run::checkReadings(fixtureLimits(), outcome, c.differential, lines);
    EXPECT_EQ(v.outOfLimits, c.out);
    EXPECT_EQ(v.marginal, c.marginal);
    ASSERT_EQ(lines.size(), c.lineEntries.size());
    const limits::Limits l = fixtureLimits();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int entry = c.lineEntries[i];
        const limits::Row* row = l.find(entry, c.differential);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(lines[i],
                  limits::limitLine(entry, board::SampleToVolts(outcome.words[entry]), *row));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ReadingsVerdict,
    ::testing::Values(
        ReadingsCase{"in_limits", {word(1000)}, 1, true, false, 0, 0, {}},
        ReadingsCase{"marginal_below_the_band", {word(970)}, 1, true, false, 0, 1, {}},
        ReadingsCase{"marginal_above_the_band", {word(1030)}, 1, true, false, 0, 1, {}},
        ReadingsCase{"on_the_band_is_in", {word(990)}, 1, true, false, 0, 0, {}},
        ReadingsCase{"out_below", {word(959)}, 1, true, false, 1, 0, {0}},
        ReadingsCase{"out_above", {word(1041)}, 1, true, false, 1, 0, {0}},
        ReadingsCase{"exactly_on_low_is_in", {word(960)}, 1, true, false, 0, 1, {}},
        ReadingsCase{"exactly_on_high_is_in", {word(1040)}, 1, true, false, 0, 1, {}},
        // The reserved range code reads as NaN: out of limits while the entry has a row.
        ReadingsCase{"nan_is_out", {word(1000, reservedRange)}, 1, true, false, 1, 0, {0}},
        ReadingsCase{"entry_without_row_unchecked",
                     {word(1000), word(2000), word(-32768), word(5, reservedRange)},
                     4,
                     true,
                     false,
                     0,
                     0,
                     {}},
        ReadingsCase{"single_ended_row", {word(1000), word(2000)}, 2, true, false, 0, 0, {}},
        ReadingsCase{"differential_row", {word(1000), word(-2000)}, 2, true, true, 0, 0, {}},
        ReadingsCase{
            "other_modes_row_not_used", {word(1000), word(-2000)}, 2, true, false, 1, 0, {1}},
        ReadingsCase{
            "several_out_in_entry_order", {word(0), word(0)}, 2, true, false, 2, 0, {0, 1}},
        // A short depth: the words read beyond it are not readings.
        ReadingsCase{
            "beyond_depth_words_not_readings", {word(1000), word(0)}, 1, true, false, 0, 0, {}},
        // A high depth (a duplicated word): every word read within it is a reading.
        ReadingsCase{"high_depth_words_are_readings",
                     {word(1000), word(0), word(5)},
                     17,
                     true,
                     false,
                     1,
                     0,
                     {1}},
        ReadingsCase{"depth_never_read", {word(0)}, 0, false, false, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo
