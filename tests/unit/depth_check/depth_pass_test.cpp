/*
 * Runs the depth-check pass against fakes: a window that supplies the settings and keeps the text
 * lines, a library that answers register reads and logs its calls, and a counter that stands in
 * for time. Tests set up the fakes, call run(), then compare what the fakes kept with lines and
 * words worked out here. The cases follow the order of a pass: conversion starts, busy polling,
 * the depth comparison and the read-back of words. The last group checks the calls made by
 * startRun, which comes before a series of passes.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/decimal_separator.h"
#include "depth_check/depth_pass.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"

namespace fifo {
namespace {

using test::LibraryFunction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// GoogleTest builds a new fixture for each test, so the window's pass count, the call log and the
// clock start afresh. That is why the expected headings say PASS: 1 wherever a test runs one pass
// without setting the count.
class DepthPassTest : public ::testing::Test {
  protected:
    depth_check::PassOutcome run() { return depth_check::runPass(window, library, counter); }

    // Control words written to start conversions, as (offset, value) pairs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> starts() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& c : library.callsOf(LibraryFunction::PIO_Out32)) {
            // 0x38 is the control register of ADC 0 and 0x3C that of ADC 1. Other writes, such as
            // the FIFO reset at 0x00, are left out, so the position in the list is the position of
            // the start within the pass.
            if (c.a == 0x38 || c.a == 0x3C) {
                out.emplace_back(c.a, c.b);
            }
        }
        return out;
    }
    // For 0x38 the count includes the one read of the existing control value as well as the busy
    // polls. For 0x30 it is the number of words taken from the FIFO.
    std::size_t readsOf(std::uint32_t offset) const {
        std::size_t n = 0;
        for (const auto& c : library.callsOf(LibraryFunction::PIO_In32)) {
            n += c.a == offset ? 1 : 0;
        }
        return n;
    }

    test::RecordingWindow window;
    test::ScriptedLibrary library;
    test::FakeCounter counter;
};

// --- Conversion starts -------------------------------------------------------------

struct SequenceCase {
    const char* name;
    bool twoAdcs;
    bool differential;
    bool sleep;
    // Conversions in the pass, and so the depth that counts as right: ADCs times channels, for
    // example 2 * 4 = 8 for two differential ADCs.
    std::uint32_t expected;
};

class PassSequence : public DepthPassTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PassSequence, StartsOneConversionPerChannelAndPollsItsOwnAdc) {
    const SequenceCase& c = GetParam();
    window.twoAdcs = c.twoAdcs;
    window.differential = c.differential;
    window.sleep = c.sleep;
    // Range 0 leaves the range bits clear, so the expected words below depend on mode and channel
    // alone.
    window.range = 0;
    library.busyReads = 2;

    const depth_check::PassOutcome outcome = run();

    // Differential mode has half the channels, its channel number starts one bit higher, and bit
    // 11 (0x800) is clear. Channel 3 is therefore 0x30000 | 3 << 13 = 0x36000 in differential mode
    // and 0x30800 | 3 << 12 = 0x33800 in single-ended mode.
    const unsigned channels = c.differential ? 4 : 8;
    const unsigned shift = c.differential ? 13 : 12;
    const std::uint32_t base = c.differential ? 0x30000 : 0x30800;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
    std::vector<std::string> wantTrace = {"\r\nPASS: 1",
                                          "+38 >> 00000000 : Read existing ADC Control Value",
                                          "+00 << 00000040 : Reset ADC FIFO"};
    for (unsigned adc = 0; adc < (c.twoAdcs ? 2u : 1u); ++adc) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            const std::uint32_t offset = 0x38 + 4 * adc;
            const std::uint32_t value = base | (ch << shift);
            want.emplace_back(offset, value);
            char line[64];
            std::snprintf(line, sizeof line, "+%02X << %08X : Start one conversion", offset, value);
            wantTrace.emplace_back(line);
            // Busy twice, then done: three polls of the ADC that was started.
            const std::string adcName = adc == 0 ? "+38 >> 00010000 : Check Busy ADC # 0"
                                                 : "+3C >> 00010000 : Check Busy ADC # 1";
            const std::string idle = adc == 0 ? "+38 >> 00000000 : Check Busy ADC # 0"
                                              : "+3C >> 00000000 : Check Busy ADC # 1";
            wantTrace.insert(wantTrace.end(), {adcName, adcName, idle});
        }
    }
    EXPECT_THAT(starts(), ElementsAreArray(want)) << c.name;
    // This has to stop the test when the trace is too short, since the next check forms an
    // iterator at begin() + wantTrace.size(). Only the front of the trace is compared, as the
    // depth and word reads come after the conversions.
    ASSERT_GE(window.trace.size(), wantTrace.size()) << c.name;
    EXPECT_THAT(
        std::vector<std::string>(window.trace.begin(), window.trace.begin() + wantTrace.size()),
        ElementsAreArray(wantTrace))
        << c.name;
    EXPECT_EQ(outcome.expected, c.expected) << c.name;
    EXPECT_FALSE(outcome.failed()) << c.name;
    EXPECT_THAT(window.results, IsEmpty()) << c.name;

    // Every wait is 30 us on a 10 MHz counter: the FIFO reset, the depth read, each
    // word read, and with doSleep each start.
    const std::int64_t waits = 2 + c.expected + (c.sleep ? c.expected : 0);
    // 30 us at 10 MHz is 300 ticks. Two single-ended ADCs with sleep make 2 + 16 + 16 = 34 waits,
    // so at least 10,200 ticks. The upper bound allows under 10 more ticks for each library call,
    // so one extra wait per conversion would exceed it.
    EXPECT_GE(counter.ticks, 300 * waits) << c.name;
    EXPECT_LT(counter.ticks, 300 * waits + 10 * static_cast<std::int64_t>(library.calls.size()))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, PassSequence,
    ::testing::Values(SequenceCase{"oneAdcSingleEnded", false, false, true, 8},
                      SequenceCase{"oneAdcDifferential", false, true, true, 4},
                      SequenceCase{"twoAdcsSingleEnded", true, false, true, 16},
                      SequenceCase{"twoAdcsDifferential", true, true, true, 8},
                      SequenceCase{"oneAdcSingleEndedNoSleep", false, false, false, 8},
                      SequenceCase{"twoAdcsDifferentialNoSleep", true, true, false, 8}),
    [](const auto& info) { return std::string(info.param.name); });

struct ControlCase {
    const char* name;
    // The control value the pass finds on the board before it starts any conversion; the bits it
    // does not own must survive into each start word.
    std::uint32_t base;
    bool differential;
    int range;
    unsigned channel;
    std::uint32_t word;
};

class ControlWord : public DepthPassTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlWord, KeepsTheBaseBitsAndSetsModeRangeChannelAndStart) {
    const ControlCase& c = GetParam();
    library.baseControl = c.base;
    window.differential = c.differential;
    window.range = c.range;
    run();
    const auto s = starts();
    // Guards the index below. With one ADC the starts run in channel order, so element c.channel
    // is the start of that channel.
    ASSERT_GT(s.size(), c.channel) << c.name;
    EXPECT_EQ(s[c.channel].second, c.word)
        << c.name << std::hex << ": got 0x" << s[c.channel].second;
}

// The all-ones rows show which bits the pass replaces. Single-ended with range 0 and channel 0
// clears bits 5, 7 to 9 and 12 to 14; differential clears bit 11 too. Range 7 on channel 3 then
// adds 7 << 7 = 0x380 and 3 << 13 = 0x6000, which turns 0xFFFF845F into 0xFFFFE7DF.
INSTANTIATE_TEST_SUITE_P(
    Words, ControlWord,
    ::testing::Values(
        // Bits 7, 11, 12, 16 and 17.
        ControlCase{"zeroBaseRange1Channel1", 0, false, 1, 1, 0x31880},
        ControlCase{"allOnesBaseSingleEnded", 0xFFFFFFFF, false, 0, 0, 0xFFFF8C5F},
        ControlCase{"allOnesBaseDifferential", 0xFFFFFFFF, true, 0, 0, 0xFFFF845F},
        ControlCase{"allOnesBaseDifferentialRange7Channel3", 0xFFFFFFFF, true, 7, 3, 0xFFFFE7DF},
        ControlCase{"startBitsAlwaysSet", 0x00000820, true, 2, 2, 0x34100},
        ControlCase{"singleEndedChannel7Range6", 0, false, 6, 7, 0x37B00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DepthPassTest, EveryAccessGoesToTheSelectedBoardEvenWhenNoneIsSelected) {
    window.selected = -1;
    run();
    for (const auto& c : library.calls) {
        EXPECT_EQ(c.board, -1) << test::ScriptedLibrary::describe(c);
    }
    // Without this the loop above would also succeed on a pass that made no calls.
    EXPECT_FALSE(library.calls.empty());
}

TEST_F(DepthPassTest, CountsPassesAndClearsTheReadingsEachTime) {
    // The count goes up before the heading is written, so two passes from 41 are headed 42 and 43.
    window.passes = 41;
    run();
    run();
    EXPECT_EQ(window.passes, 43u);
    EXPECT_EQ(window.voltsClears, 2);
    // Eight lines rather than sixteen: the second pass cleared the readings of the first before
    // adding its own.
    EXPECT_EQ(window.volts.size(), 8u);
    EXPECT_EQ(std::count(window.trace.begin(), window.trace.end(), "\r\nPASS: 42"), 1);
    EXPECT_EQ(std::count(window.trace.begin(), window.trace.end(), "\r\nPASS: 43"), 1);
}

// --- Depth check and read-back -----------------------------------------------------

std::vector<std::uint32_t> rangeOneWords(std::uint32_t n) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The range code sits above the 16-bit count, so 0x10000 means code 1. Each count differs,
        // which makes a skipped, repeated or reordered word show up in the comparison.
        words.push_back(0x10000 | (i + 1));
    }
    return words;
}

// Formats the line independently of the pass, so a change of width, precision or scale there shows
// as a mismatch. For i = 0 the result is "entry  0:  0.0003125 V    10001".
std::string entry(std::uint32_t i) {
    // Word 0x1000n (range code 1, count i + 1) as the pass shows it.
    char volts[32];
    std::snprintf(volts, sizeof volts, "%10.7f", (i + 1) * 0.0003125);
    char line[80];
    std::snprintf(line, sizeof line, "entry %2u: %s V %8X", i, volts, 0x10000 | (i + 1));
    return line;
}

// The rows fix how much is read for a given depth. Up to 32 of the reported words become entries,
// and a depth below the expected one is followed by reads up to the expected count: 5 of 8 gives 5
// entries and 3 lines beyond the depth.
struct DepthCase {
    const char* name;
    bool twoAdcs;
    std::uint32_t depth;
    std::uint32_t entries;     // entry lines (depth phase)
    std::uint32_t beyond;      // beyond-depth lines
    const char* errorLine;     // nullptr when the depth is right
    const char* skippingLine;  // nullptr when none
};

class DepthCheck : public DepthPassTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthCheck, ReportsWrongDepthsAndReadsTheRightWords) {
    const DepthCase& c = GetParam();
    window.twoAdcs = c.twoAdcs;
    library.depth = c.depth;
    // Forty words are more than the 32 reads that the largest case makes, however big the reported
    // depth is.
    for (std::uint32_t w : rangeOneWords(40)) {
        library.scriptedWords.push_back(w);
    }

    const depth_check::PassOutcome outcome = run();

    std::vector<std::string> wantVolts;
    for (std::uint32_t i = 0; i < c.entries; ++i) {
        wantVolts.push_back(entry(i));
    }
    for (std::uint32_t i = 0; i < c.beyond; ++i) {
        // Numbering carries on from the entries, so with 5 of 8 these lines are entries 5, 6 and
        // 7.
        wantVolts.push_back("--- beyond Depth: " + entry(c.entries + i));
    }
    EXPECT_THAT(window.volts, ElementsAreArray(wantVolts)) << c.name;

    // A right depth leaves the results empty. A wrong one writes the heading, the error and a copy
    // of the entry lines; the lines beyond the depth go to the readings only.
    std::vector<std::string> wantResults;
    if (c.errorLine != nullptr) {
        wantResults = {"\r\nPASS: 1", c.errorLine};
        for (std::uint32_t i = 0; i < c.entries; ++i) {
            wantResults.push_back(entry(i));
        }
        if (c.skippingLine != nullptr) {
            wantResults.push_back(c.skippingLine);
        }
    }
    EXPECT_THAT(window.results, ElementsAreArray(wantResults)) << c.name;
    // Skipped words are only reported, never fetched: a depth of 40 still makes 32 reads of the
    // data register.
    EXPECT_EQ(readsOf(0x30), c.entries + c.beyond) << c.name;
    EXPECT_EQ(outcome.depth, c.depth) << c.name;
    EXPECT_EQ(outcome.failed(), c.errorLine != nullptr) << c.name;

    const auto beyondTraces =
        std::count(window.trace.begin(), window.trace.end(),
                   "+30 >> 00000000 : Read Data from ADC FIFO - beyond Depth");
    EXPECT_EQ(beyondTraces, 0) << c.name;  // scripted words never run out here
}

// At depth 0x80000000 the pass still reads 32 words and reports 2147483648 - 32 = 2147483616 as
// skipped. The two larger depths expect the error line alone, with no word read and no skipping
// line.
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthCheck,
    ::testing::Values(DepthCase{"equal8", false, 8, 8, 0, nullptr, nullptr},
                      DepthCase{"equal16", true, 16, 16, 0, nullptr, nullptr},
                      DepthCase{"zeroOf8", false, 0, 0, 8,
                                "Error, FIFO has wrong amount of data: 0 != 8", nullptr},
                      DepthCase{"fiveOf8", false, 5, 5, 3,
                                "Error, FIFO has wrong amount of data: 5 != 8", nullptr},
                      DepthCase{"nineOf8", false, 9, 9, 0,
                                "Error, FIFO has wrong amount of data: 9 != 8", nullptr},
                      DepthCase{"31Of16", true, 31, 31, 0,
                                "Error, FIFO has wrong amount of data: 31 != 16", nullptr},
                      // Exactly 32 words: all were read, so there is nothing to skip.
                      DepthCase{"32Of16", true, 32, 32, 0,
                                "Error, FIFO has wrong amount of data: 32 != 16", nullptr},
                      DepthCase{"33Of16", true, 33, 32, 0,
                                "Error, FIFO has wrong amount of data: 33 != 16",
                                "...skipping remaining readings (1)"},
                      DepthCase{"40Of16", true, 40, 32, 0,
                                "Error, FIFO has wrong amount of data: 40 != 16",
                                "...skipping remaining readings (8)"},
                      DepthCase{"topBitOnly", true, 0x80000000u, 32, 0,
                                "Error, FIFO has wrong amount of data: 2147483648 != 16",
                                "...skipping remaining readings (2147483616)"},
                      DepthCase{"aboveTopBit", true, 0x80000001u, 0, 0,
                                "Error, FIFO has wrong amount of data: 2147483649 != 16", nullptr},
                      DepthCase{"allOnes", false, 0xFFFFFFFFu, 0, 0,
                                "Error, FIFO has wrong amount of data: 4294967295 != 8", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DepthPassTest, EntryLinesShowSignedCountsNaNAndTheRawWordPaddedWithBlanks) {
    // The low 16 bits are a signed count and bits 16 to 18 the range code. 0x2802B is thus code 2
    // with 0x802B = -32725, and 0xFFFFFFFF is code 7 with -1; its higher bits show only in the raw
    // word. The tie in entry 4 must round away from zero, as rounding to even would end in 12
    // instead of 13.
    library.scriptedWords = {0x1, 0xFFFF, 0x60001, 0x8000, 0x2802B, 0xFFFFFFFF, 0x0, 0x70000};
    run();
    EXPECT_THAT(window.volts,
                ElementsAre("entry  0:  0.0007500 V        1", "entry  1: -0.0007500 V     FFFF",
                            "entry  2:        NAN V    60001", "entry  3: -24.5760000 V     8000",
                            // -32725 * 0.00015625 = -5.11328125, a half
                            "entry  4: -5.1132813 V    2802B",
                            "entry  5: -0.0006250 V FFFFFFFF",  // range code 7, count -1
                            "entry  6:  0.0000000 V        0", "entry  7:  0.0000000 V    70000"));
}

TEST_F(DepthPassTest, VoltagesUseTheCurrentDecimalSeparator) {
    const std::string saved = common::decimalSeparator();
    common::setDecimalSeparator(",");
    library.scriptedWords = {0x1};
    run();
    // The separator is shared by the whole process, so it is put back before the first assertion
    // that can leave the test early; otherwise later tests would format with a comma.
    common::setDecimalSeparator(saved);
    ASSERT_FALSE(window.volts.empty());
    EXPECT_EQ(window.volts[0], "entry  0:  0,0007500 V        1");
}

// --- A conversion that never finishes ------------------------------------------------

TEST_F(DepthPassTest, StuckBusyBitIsGivenUpAfterTheTimeoutAndReportedPerConversion) {
    library.stuckBusy = true;  // no conversion ever finishes, so no word arrives either
    window.differential = true;
    // The 5 ms limit is 50,000 ticks here, so it is reached after about 50 counter readings.
    counter.step = 1000;  // 100 us per reading of a 10 MHz counter

    const depth_check::PassOutcome outcome = run();

    // One heading covers all the errors of the pass, and the depth error comes after those of the
    // conversions.
    EXPECT_THAT(window.results,
                ElementsAre("\r\nPASS: 1", "Error, ADC # 0 channel 0 still busy after 5 ms",
                            "Error, ADC # 0 channel 1 still busy after 5 ms",
                            "Error, ADC # 0 channel 2 still busy after 5 ms",
                            "Error, ADC # 0 channel 3 still busy after 5 ms",
                            "Error, FIFO has wrong amount of data: 0 != 4"));
    EXPECT_EQ(outcome.stuckConversions, 4u);
    EXPECT_TRUE(outcome.failed());
    // Every start was still made, each followed by a bounded poll.
    EXPECT_EQ(starts().size(), 4u);
    // Sixty polls for each start leave some room above the 50 or so that the limit allows, and
    // also cover the initial control read.
    EXPECT_LT(readsOf(0x38), 4u * 60u);
}

TEST_F(DepthPassTest, StuckBusyBitOnOneConversionFailsAPassWhoseDepthIsRight) {
    int startsSeen = 0;
    library.onOut32 = [&](std::int64_t, std::uint32_t offset, std::uint32_t) {
        // Only ADC 0 is in use, so the third start counted here is the one for channel 2.
        startsSeen += offset == 0x38 ? 1 : 0;
    };
    library.onIn32 = [&](std::int64_t, std::uint32_t offset) -> std::optional<std::uint32_t> {
        // Bit 16 reads as busy for as long as the third start is the latest one. An empty result
        // leaves the answer to the scripted library, so the other conversions finish and the depth
        // comes out right.
        if (offset == 0x38 && startsSeen == 3) {
            return 0x10000u;
        }
        return std::nullopt;
    };
    counter.step = 1000;
    const depth_check::PassOutcome outcome = run();
    EXPECT_THAT(window.results,
                ElementsAre("\r\nPASS: 1", "Error, ADC # 0 channel 2 still busy after 5 ms"));
    // With the depth as expected, the stuck conversion is the only thing that can fail this pass.
    EXPECT_EQ(outcome.depth, outcome.expected);
    EXPECT_TRUE(outcome.failed());
}

// A frequency of zero cannot turn ticks into milliseconds, so busyPollLimit is what ends the loop
// while the bit stays set. The message then gives the number of polls instead of a time.
TEST_F(DepthPassTest, StuckBusyBitEndsByPollCountWhenTheCounterCannotTime) {
    library.stuckBusy = true;
    window.differential = true;
    counter.hz = 0;  // no usable frequency: no time limit, and waits end at once
    const depth_check::PassOutcome outcome = run();
    EXPECT_EQ(outcome.stuckConversions, 4u);
    ASSERT_GE(window.results.size(), 2u);
    EXPECT_EQ(window.results[1], "Error, ADC # 0 channel 0 still busy after " +
                                     std::to_string(depth_check::busyPollLimit) + " polls");
}

TEST_F(DepthPassTest, AConversionThatFinishedWhileThePassWasHeldUpIsNotGivenUp) {
    // The first busy read of each conversion shows it busy, and the pass is then held up
    // for 10 ms (the machine is busy elsewhere) before it reads again and finds it done.
    bool busyShown = false;
    // Each write rearms the busy answer, so each start gets its own delay. The control read at the
    // start of the pass also takes the busy branch, but the FIFO reset write that follows rearms
    // it before the first conversion.
    library.onOut32 = [&](std::int64_t, std::uint32_t, std::uint32_t) { busyShown = false; };
    library.onIn32 = [&](std::int64_t, std::uint32_t offset) -> std::optional<std::uint32_t> {
        if (offset != 0x38) {
            return std::nullopt;
        }
        if (!busyShown) {
            busyShown = true;
            // This is twice the 5 ms limit, so the time is already up when the pass looks at the
            // clock again. It must let a fresh read of the register decide before it reports the
            // conversion as stuck.
            counter.ticks += 100'000;  // 10 ms of a 10 MHz counter
            return 0x10000u;
        }
        return 0u;
    };
    const depth_check::PassOutcome outcome = run();
    EXPECT_EQ(outcome.stuckConversions, 0u);
    EXPECT_FALSE(outcome.failed());
    EXPECT_THAT(window.results, IsEmpty());
}

TEST_F(DepthPassTest, BusyTimeoutSurvivesTheCounterWrappingAround) {
    counter.hz = 500'000;  // a 5 ms limit of 2,500 ticks, and waits that end at once
    counter.step = 10;
    // At 10 ticks a step the counter passes its maximum after about ten readings, during the first
    // conversion. Elapsed time has to come out right across that jump.
    counter.ticks = std::numeric_limits<std::int64_t>::max() - 100;
    // Fifty polls at about 10 ticks each are some 500 ticks, well under 2,500. All eight
    // conversions together take longer than the limit, so it must be measured from each start and
    // not from the beginning of the pass.
    library.busyReads = 50;  // done after 50 polls, long before the limit
    const depth_check::PassOutcome outcome = run();
    EXPECT_EQ(outcome.stuckConversions, 0u);
    EXPECT_FALSE(outcome.failed());
}

// --- Run start ----------------------------------------------------------------------

struct RunStartCase {
    const char* name;
    int listIndex;
    bool differential;
    std::vector<std::string> calls;
};

class RunStart : public DepthPassTest, public ::testing::WithParamInterface<RunStartCase> {};

TEST_P(RunStart, ResetsThenSetsModeThenRate) {
    depth_check::startRun(library, GetParam().listIndex, GetParam().differential);
    // The whole call list is compared, so an extra, missing or reordered call fails the test.
    EXPECT_THAT(library.describeCalls(), ElementsAreArray(GetParam().calls)) << GetParam().name;
}

// A true differential flag reaches the library as -1, not 1. In the second row the first -1 is
// therefore the board index and the second one the flag.
INSTANTIATE_TEST_SUITE_P(
    Boards, RunStart,
    ::testing::Values(RunStartCase{"board0SingleEnded",
                                   0,
                                   false,
                                   {"BRD_Reset(0)", "ADC_SetDifferential(0, 0)",
                                    "ADC_SetRate(0, 0, 0.000000)"}},
                      RunStartCase{"noBoardDifferential",
                                   -1,
                                   true,
                                   {"BRD_Reset(-1)", "ADC_SetDifferential(-1, -1)",
                                    "ADC_SetRate(-1, 0, 0.000000)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo
