/*
 * Checks register access against fakes for the driver library, the trace window and the tick
 * counter. Both the library and the window write to one journal, so a test can see whether a trace
 * line came before or after the driver call. The rest covers the text of trace lines, the choice
 * of ADC when polling for busy, and waits measured in counter ticks, including the rounding that
 * turns a counter's frequency into ticks per microsecond.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/perf_counter.h"
#include "board/register_access.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"

namespace fifo {
namespace {

using ::testing::ElementsAre;

struct TraceCase {
    const char* name;
    bool write;
    std::uint8_t offset;
    std::uint32_t value;
    const char* label;
    const char* line;
};

class TraceLines : public ::testing::TestWithParam<TraceCase> {};

// The `write` flag picks the formatter and with it the arrow: << for a value sent, >> for one
// read.
TEST_P(TraceLines, AreFormattedAsOffsetArrowValueLabel) {
    const TraceCase& c = GetParam();
    const std::string line = c.write ? board::writeTraceLine(c.offset, c.value, c.label)
                                     : board::readTraceLine(c.offset, c.value, c.label);
    EXPECT_EQ(line, c.line) << c.name;
}

// Offsets take two and values eight upper-case hex digits, padded with zeros: 0x3ABCD becomes
// 0003ABCD. An empty label still leaves the colon and the space after it.
INSTANTIATE_TEST_SUITE_P(
    Accesses, TraceLines,
    ::testing::Values(
        TraceCase{"fifoReset", true, 0x00, 0x40, "Reset ADC FIFO",
                  "+00 << 00000040 : Reset ADC FIFO"},
        TraceCase{"depth8", false, 0x28, 8, "Check ADC FIFO Depth",
                  "+28 >> 00000008 : Check ADC FIFO Depth"},
        TraceCase{"startUpperCase", true, 0x3C, 0x3ABCD, "Start one conversion",
                  "+3C << 0003ABCD : Start one conversion"},
        TraceCase{"allBits", false, 0x30, 0xFFFFFFFF, "Read Data from ADC FIFO",
                  "+30 >> FFFFFFFF : Read Data from ADC FIFO"},
        TraceCase{"highOffset", false, 0xFF, 0, "x", "+FF >> 00000000 : x"},
        TraceCase{"emptyLabel", true, 0x38, 1, "", "+38 << 00000001 : "},
        TraceCase{
            "longLabel", false, 0x30, 0x10001,
            "Read Data from ADC FIFO - beyond Depth, a label longer than any line laid out whole",
            "+30 >> 00010001 : Read Data from ADC FIFO - beyond Depth, a label longer than any "
            "line laid out whole"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both fakes get the address of the same journal, which is what makes the order of their entries
// comparable.
class RegisterAccessTest : public ::testing::Test {
  protected:
    RegisterAccessTest() {
        window.journal = &journal;
        library.journal = &journal;
    }
    // The default of 10 ticks per microsecond is a 10 MHz counter. The access works on the
    // fixture's own fakes, so a test can script the library before a call and look at the counter
    // after it.
    board::RegisterAccess access(std::int64_t board = 0, std::int64_t ticksPerUs = 10) {
        return board::RegisterAccess(library, window, counter, board, ticksPerUs);
    }

    // Declared before the window and the library, which keep its address, so it is destroyed after
    // them.
    std::vector<std::string> journal;
    test::RecordingWindow window;
    test::ScriptedLibrary library;
    test::FakeCounter counter;
};

// The trace line must already be in the journal when the driver throws, so that the failing write
// can be seen in the trace. The exception then reaches the caller unchanged in type.
TEST_F(RegisterAccessTest, WriteIsTracedBeforeTheLibraryIsCalledEvenWhenItFails) {
    library.onOut32 = [](std::int64_t, std::uint32_t, std::uint32_t) {
        throw std::runtime_error("write failed");
    };
    auto io = access(3);
    EXPECT_THROW(io.WriteRegister(0x38, 0x31880, "Start one conversion"), std::runtime_error);
    EXPECT_THAT(journal, ElementsAre("Memo2: +38 << 00031880 : Start one conversion",
                                     "PIO_Out32(3, 0x38, 0x31880)"));
}

// The order is the reverse of a write, since the value to trace is known only once the call
// returns. Board -1 must reach the driver as it is.
TEST_F(RegisterAccessTest, ReadTracesTheValueReturnedAfterTheCallAndReturnsIt) {
    library.onIn32 = [](std::int64_t, std::uint32_t) { return 0xFFFFFFFFu; };
    auto io = access(-1);
    EXPECT_EQ(io.ReadRegister(0x28, "Check ADC FIFO Depth"), 0xFFFFFFFFu);
    EXPECT_THAT(journal,
                ElementsAre("PIO_In32(-1, 0x28)", "Memo2: +28 >> FFFFFFFF : Check ADC FIFO Depth"));
}

// The access lays out a trace line in a buffer of its own when the label fits (78
// bytes after the head) and builds it on the heap otherwise. Labels at and around that
// limit: each line whole, in order, and nothing written past the buffer, which the
// guard right behind the access would show.
struct LabelLengthCase {
    const char* name;
    std::size_t length;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class LabelLengths : public RegisterAccessTest,
                     public ::testing::WithParamInterface<LabelLengthCase> {};

TEST_P(LabelLengths, TraceTheWholeLineWithoutWritingPastTheBuffer) {
    const LabelLengthCase& c = GetParam();
    // Differs from the label's 'L', so a label byte written into the guard lowers the count taken
    // at the end.
    constexpr char guardByte = '\x5A';
    // A char array needs no alignment padding, so the guard starts at the first byte after the
    // access.
    struct Guarded {
        board::RegisterAccess access;
        std::array<char, 256> guard;
    };
    Guarded io{board::RegisterAccess(library, window, counter, 0, 10), {}};
    io.guard.fill(guardByte);
    library.onIn32 = [](std::int64_t, std::uint32_t) { return 0x10001u; };
    const std::string label(c.length, 'L');

    io.access.WriteRegister(0x38, 0x31880, label);
    EXPECT_EQ(io.access.ReadRegister(0x30, label), 0x10001u);
    // A short line after the long ones shows that nothing of an earlier label is left in it.
    io.access.WriteRegister(0x00, 0x40, "Reset ADC FIFO");

    // The expected lines come from the free formatting functions, which TraceLines checks against
    // literal text.
    EXPECT_THAT(window.trace, ElementsAre(board::writeTraceLine(0x38, 0x31880, label),
                                          board::readTraceLine(0x30, 0x10001, label),
                                          "+00 << 00000040 : Reset ADC FIFO"))
        << c.name;
    EXPECT_EQ(std::count(io.guard.begin(), io.guard.end(), guardByte),
              static_cast<std::ptrdiff_t>(io.guard.size()))
        << c.name << ": the label was laid out past the line buffer";
}

// The head, such as "+38 << 00031880 : ", has 18 characters, so a label of 78 makes a line of 96.
// A label of 200 would run 122 bytes over, still within the 256 guard bytes.
INSTANTIATE_TEST_SUITE_P(AroundTheBuffer, LabelLengths,
                         ::testing::Values(LabelLengthCase{"empty", 0},
                                           LabelLengthCase{"oneBelowTheLimit", 77},
                                           LabelLengthCase{"atTheLimit", 78},
                                           LabelLengthCase{"oneOverTheLimit", 79},
                                           LabelLengthCase{"farOverTheLimit", 200}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BusyCase {
    const char* name;
    std::uint8_t channelNumber;
    std::uint32_t status;
    bool busy;
    const char* traceLine;
};

class IsAdcBusyTest : public RegisterAccessTest, public ::testing::WithParamInterface<BusyCase> {};

// Channels 0 to 7 belong to ADC 0 at offset 0x38, 8 to 15 to ADC 1 at 0x3C. Status 0xFFFEFFFF has
// every bit set except bit 16 and must read as idle. A single trace line also shows that the
// status is read once, without waiting.
TEST_P(IsAdcBusyTest, PollsTheRightAdcAndTestsBit16Only) {
    const BusyCase& c = GetParam();
    library.onIn32 = [&](std::int64_t, std::uint32_t) { return c.status; };
    auto io = access();
    EXPECT_EQ(io.IsAdcBusy(c.channelNumber), c.busy) << c.name;
    EXPECT_THAT(window.trace, ElementsAre(c.traceLine)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, IsAdcBusyTest,
    ::testing::Values(BusyCase{"ch0Busy", 0, 0x10000, true, "+38 >> 00010000 : Check Busy ADC # 0"},
                      BusyCase{"ch7Idle", 7, 0xFFFEFFFF, false,
                               "+38 >> FFFEFFFF : Check Busy ADC # 0"},
                      BusyCase{"ch8Busy", 8, 0x30000, true, "+3C >> 00030000 : Check Busy ADC # 1"},
                      BusyCase{"ch15Idle", 15, 0, false, "+3C >> 00000000 : Check Busy ADC # 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// 30 µs at 10 ticks each is 300 ticks. The upper bound leaves one tick of overshoot, so a wait
// that is too long fails too.
TEST_F(RegisterAccessTest, WaitMicrosecondsWaitsAtLeastTheTicksAsked) {
    auto io = access(0, 10);  // a 10 MHz counter
    const std::int64_t before = counter.ticks;
    io.WaitMicroseconds(30);
    const std::int64_t waited = counter.ticks - before;
    EXPECT_GE(waited, 300);
    EXPECT_LE(waited, 301);
}

// Zero is what ticksPerMicrosecond gives for 500,000 Hz and below. The target is then the start
// itself, so one read for the start and one for the comparison are enough.
TEST_F(RegisterAccessTest, WaitMicrosecondsReturnsAtOnceWithZeroTicksPerMicrosecond) {
    auto io = access(0, 0);
    io.WaitMicroseconds(30);
    EXPECT_EQ(counter.reads, 2);
}

// The wait's end lies beyond the counter's largest value: a wait that compared its
// wrapped target as a signed number would return after two reads, one that never
// wrapped would spin for good.
TEST_F(RegisterAccessTest, WaitMicrosecondsSurvivesTheCounterWrappingAround) {
    // The target lies 300 ticks on, 200 past the largest value, which wraps to a negative number.
    counter.ticks = std::numeric_limits<std::int64_t>::max() - 100;
    const std::int64_t before = counter.ticks;
    auto io = access(0, 10);
    io.WaitMicroseconds(30);
    // Subtracting as unsigned gives the right distance across the wrap, where the signed
    // difference would overflow.
    const std::uint64_t waited =
        static_cast<std::uint64_t>(counter.ticks) - static_cast<std::uint64_t>(before);
    EXPECT_GE(waited, 300u) << "returned before 30 us had passed";
    EXPECT_LE(waited, 301u) << "waited past the end";
    EXPECT_LT(counter.ticks, 0) << "the counter did not wrap during the wait";
}

struct FrequencyCase {
    const char* name;
    std::int64_t hz;
    std::int64_t ticks;
};

class TicksPerMicrosecond : public ::testing::TestWithParam<FrequencyCase> {};

// Exact halves tell this rounding from the usual one: 2.5 ticks give 2, not 3, while 1.5 give 2
// and 0.5 give 0. Zero and negative frequencies give 0.
TEST_P(TicksPerMicrosecond, RoundsToNearestWithHalvesToEven) {
    EXPECT_EQ(board::ticksPerMicrosecond(GetParam().hz), GetParam().ticks) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Frequencies, TicksPerMicrosecond,
                         ::testing::Values(FrequencyCase{"tenMHz", 10'000'000, 10},
                                           FrequencyCase{"halfMHzRoundsToEvenZero", 500'000, 0},
                                           FrequencyCase{"belowHalf", 499'999, 0},
                                           FrequencyCase{"justAboveHalf", 500'001, 1},
                                           FrequencyCase{"oneAndAHalfToTwo", 1'500'000, 2},
                                           FrequencyCase{"twoAndAHalfToTwo", 2'500'000, 2},
                                           FrequencyCase{"acpiTimer", 3'579'545, 4},
                                           FrequencyCase{"oneGHz", 1'000'000'000, 1000},
                                           FrequencyCase{"zero", 0, 0},
                                           FrequencyCase{"negative", -10'000'000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo
