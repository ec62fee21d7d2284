// End to end: the built simulated board, loaded through the real binding, driven by
// the real pass on the system's performance counter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/BRAXEL.h"
#include "depth_check/depth_pass.h"
#include "fakes/recording_window.h"
#include "fakes/sim_copy.h"

namespace fifo {
namespace {

using test::loadSimulator;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Volts of the simulator's single-ended word for ADC a, channel c on range code 1.
std::string entry(unsigned index, unsigned adc, unsigned channel) {
    // Each channel gets its own count, so a misplaced word is visible. ADC 1 channel 2 gives 1000
    // * 11 = 11000, shown as 3.4375000 V and 12AF8. The largest count, 16000, stays below bit 16
    // and leaves the range code alone.
    const unsigned count = 1000 * (8 * adc + channel + 1);
    char line[64];
    std::snprintf(line, sizeof line, "entry %2u: %10.7f V %8X", index, count * 0.0003125,
                  0x10000 | count);
    return line;
}

class SimulatedBoardPass : public ::testing::Test {
  protected:
    std::vector<depth_check::PassOutcome> run(board::LoadedLibrary& library, int passes) {
        // The board is reset and configured once, before the first pass, so that faults tied to a
        // later pass keep their count.
        depth_check::startRun(library, window.selected, window.differential);
        std::vector<depth_check::PassOutcome> outcomes;
        for (int i = 0; i < passes; ++i) {
            outcomes.push_back(depth_check::runPass(window, library, board::systemPerfCounter()));
        }
        return outcomes;
    }
    test::RecordingWindow window;
};

TEST_F(SimulatedBoardPass, HealthyTwoAdcBoardPassesWithEveryWordInOrder) {
    auto library = loadSimulator("");
    window.twoAdcs = true;
    for (const depth_check::PassOutcome& o : run(*library, 3)) {
        EXPECT_FALSE(o.failed()) << "pass " << o.pass;
        EXPECT_EQ(o.depth, 16u);
    }
    std::vector<std::string> want;
    for (unsigned i = 0; i < 16; ++i) {
        // The FIFO holds all of ADC 0 before ADC 1: word 11 is ADC 1, channel 3. The readings
        // compared below are those of the last pass, since each pass clears them.
        want.push_back(entry(i, i / 8, i % 8));
    }
    EXPECT_THAT(window.volts, ElementsAreArray(want));
    EXPECT_THAT(window.results, IsEmpty());
    EXPECT_EQ(window.passes, 3u);
}

TEST_F(SimulatedBoardPass, LostWordIsReportedInThePassItHappened) {
    // The fault hits the second pass, at the start numbered 3 counting from zero.
    auto library = loadSimulator("fault.lost=@2;fault.lost.at=3;report=0");
    window.twoAdcs = true;
    const auto outcomes = run(*library, 3);
    EXPECT_FALSE(outcomes[0].failed());
    EXPECT_TRUE(outcomes[1].failed());
    EXPECT_FALSE(outcomes[2].failed());
    ASSERT_GE(window.results.size(), 3u);
    EXPECT_EQ(window.results[0], "\r\nPASS: 2");
    EXPECT_EQ(window.results[1], "Error, FIFO has wrong amount of data: 15 != 16");
    // The words read are shown under the error: start 3 (ADC 0, channel 3) is missing.
    EXPECT_EQ(window.results[2], entry(0, 0, 0));
    // Two lines precede the entries, so element 5 is entry 3. It holds channel 4 because the words
    // after the lost one move up by one place.
    EXPECT_EQ(window.results[5], entry(3, 0, 4));
    // Heading, error and 15 words; the two good passes add nothing.
    EXPECT_EQ(window.results.size(), 2u + 15u);
}

TEST_F(SimulatedBoardPass, StuckBusyBitEndsThePollAndFailsThePass) {
    // Starts are numbered across both ADCs, so 9 is 8 + 1, which is ADC 1 channel 1.
    auto library = loadSimulator("fault.stuck=@1;fault.stuck.at=9;report=0");
    window.twoAdcs = true;
    const auto outcomes = run(*library, 2);
    EXPECT_EQ(outcomes[0].stuckConversions, 1u);
    EXPECT_TRUE(outcomes[0].failed());
    EXPECT_FALSE(outcomes[1].failed());
    // The stuck conversion delivers no word either, so the same pass also reports a depth of 15.
    // Its entry lines follow and are not compared here.
    EXPECT_THAT(std::vector<std::string>(window.results.begin(), window.results.begin() + 3),
                ElementsAre("\r\nPASS: 1", "Error, ADC # 1 channel 1 still busy after 5 ms",
                            "Error, FIFO has wrong amount of data: 15 != 16"));
}

}  // namespace
}  // namespace fifo
