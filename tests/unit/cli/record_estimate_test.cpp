// The record's size told before a run: the passes a run of --passes or --duration makes
// on its boards, the bytes they take plain and compressed, the size's text, and the
// warning when the disk has less free space.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "cli/record_estimate.h"

namespace fifo::cli {
namespace {

using namespace std::chrono_literals;

struct EstimateCase {
    const char* name;
    std::uint64_t boards;
    // Passes for each board, not for the rack; 0 sets no limit, as in the cases bounded by
    // duration alone.
    std::uint64_t passes;
    std::optional<std::chrono::seconds> duration;
    // With 0 the passes run back to back and are counted as one a millisecond: 10 s on 2 boards
    // gives 2 * 10,000 = 20,000.
    std::uint64_t intervalMs;
    bool compressed;
    std::optional<std::uint64_t> total;  // every board's passes; none: no estimate
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
    *os << c.name;
}

class EstimateTest : public ::testing::TestWithParam<EstimateCase> {};

// Covers both limits: when passes and duration are given together, the one reached first sets the
// count.
TEST_P(EstimateTest, CountsEveryBoardsPasses) {
    const EstimateCase& c = GetParam();
    const auto estimate =
        estimateRecord(c.boards, c.passes, c.duration, c.intervalMs, c.compressed);
    ASSERT_EQ(estimate.has_value(), c.total.has_value());
    // Both sides are empty here, as for a run that goes on until stopped, so there are no figures
    // to compare.
    if (!estimate) {
        return;
    }
    EXPECT_EQ(estimate->passes, *c.total);
    const std::uint64_t perPass = c.compressed ? compressedBytesPerPass : plainBytesPerPass;
    // Built from the header's own constants, so new sizes need no change here. The per-board part
    // is added once a board: 8 boards of 50 passes take 400 passes' bytes plus 8 times
    // bytesPerBoardRun.
    EXPECT_EQ(estimate->bytes, *c.total * perPass + c.boards * bytesPerBoardRun);
    EXPECT_EQ(estimate->compressed, c.compressed);
}

// 24 h at 100 ms is 864,000 passes a board. 1 s at 5000 ms is less than one interval but still
// counts as 1 pass.
INSTANTIATE_TEST_SUITE_P(
    Runs, EstimateTest,
    ::testing::Values(EstimateCase{"passes", 1, 50, std::nullopt, 100, false, 50},
                      EstimateCase{"passes_of_a_rack", 8, 50, std::nullopt, 100, true, 400},
                      EstimateCase{"duration_at_the_interval", 64, 0, 24h, 100, true, 64 * 864'000},
                      EstimateCase{"duration_back_to_back_a_ms_a_pass", 2, 0, 10s, 0, false,
                                   20'000},
                      EstimateCase{"passes_reached_first", 1, 10, 1h, 100, false, 10},
                      EstimateCase{"duration_reached_first", 1, 1'000'000, 60s, 100, false, 600},
                      EstimateCase{"duration_shorter_than_a_pass", 1, 0, 1s, 5000, false, 1},
                      EstimateCase{"until_stopped", 4, 0, std::nullopt, 100, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Rounding can move a size into the next unit: 999,499 stays 999 KB, while 999,500 would round to
// 1000 KB and so becomes 1.00 MB.
TEST(SizeTextTest, ThreeFiguresInUnitsOfAThousand) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.00 KB"},
        {1'300, "1.30 KB"},
        {13'600, "13.6 KB"},
        {999'499, "999 KB"},
        {999'500, "1.00 MB"},
        {15'000'000'000, "15.0 GB"},
        {2'500'000'000'000, "2.50 TB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(sizeText(bytes), text) << bytes;
    }
}

// Free space equal to the estimate is enough; one byte less brings the warning. Both figures then
// read 2.00 MB, because 1,999,999 rounds to the same three figures, while the comparison uses the
// exact bytes.
TEST(SpaceWarningTest, OnlyWhenLessIsFree) {
    RecordEstimate estimate;
    estimate.passes = 1000;
    estimate.bytes = 2'000'000;
    EXPECT_EQ(spaceWarning(estimate, 2'000'000, "r.jsonl"), "");
    EXPECT_EQ(spaceWarning(estimate, 1'999'999, "r.jsonl"),
              "warning: only 2.00 MB free where r.jsonl is written, less than its 2.00 MB: the "
              "record may stop with a full disk");
    EXPECT_EQ(estimateText(estimate, "r.jsonl"),
              "the record r.jsonl will take about 2.00 MB (1000 passes)");
}

}  // namespace
}  // namespace fifo::cli
