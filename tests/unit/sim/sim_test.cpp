// The simulated board, run in-process on a clock that only the test moves: each case
// builds a Simulator from its BRAXEL_SIM text and calls the eight functions as the
// exported library answers them. The export layer itself is loaded once at the end.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/braxel_abi.h"
#include "board/registers.h"
#include "sim/simulator.h"

namespace {

using Clock = fifo::sim::Clock;
using namespace std::chrono_literals;

// The program's register map: the simulator keeps its own (sim/sim_board.cpp), and these
// cases drive it with the program's offsets and bits, so that the two maps must agree.
using fifo::board::reg::adc0Control;
using fifo::board::reg::adc1Control;
using fifo::board::reg::busyBit;
using fifo::board::reg::fifoCommand;
using fifo::board::reg::fifoData;
using fifo::board::reg::fifoDepth;
using fifo::board::reg::fifoReset;
using fifo::board::reg::fpgaRevision;
using fifo::board::reg::singleEndedBit;
using fifo::board::reg::startBits;
// The answer of In32 for a board that is not configured or an offset above 0xFF. A working board
// can deliver the same word as a depth under fault.garbage, so the value alone does not prove a
// failed call.
constexpr std::uint32_t badRead = 0xFFFFFFFF;
// Serves both as the size of the name buffer and as the starting value of the length, so a length
// still at 260 after a failed query shows that it was not written.
constexpr std::uint32_t nameCapacity = 260;

// Far beyond any conversion the cases configure; a start still busy after it is stuck.
constexpr auto pollBound = 300ms;
// How far the clock moves between two busy reads of a poll.
constexpr auto pollStep = 10us;

// The boards' clock: it stands still until the test moves it; a sleep moves it.
class ManualTime final : public fifo::sim::TimeSource {
  public:
    Clock::time_point now() override { return now_; }
    // Returns at once in real time. A simulated delay appears only as movement of now(), so a case
    // can demand 150 ms of elapsed time without waiting for it.
    void sleepFor(Clock::duration duration) override { now_ += duration; }
    void advance(Clock::duration duration) { now_ += duration; }

  private:
    // Starting an hour past the epoch keeps every time in the cases different from a
    // default-constructed time_point.
    Clock::time_point now_ = Clock::time_point{} + 1h;
};

// One simulated library configured by `config`, with the exported functions' names.
class SimLibrary {
  public:
    explicit SimLibrary(std::string_view config) : sim_(config, time_) {}

    ManualTime& time() { return time_; }
    // Empty when the configuration was accepted, otherwise the complete message of the rejection.
    // The reference points into the simulator, so it must not outlive this object.
    const std::string& problem() const { return sim_.problem(); }
    // What the library prints at exit or unload.
    std::optional<std::string> finish() { return sim_.finish(); }

    std::int32_t GetHighestBoardIndex() { return sim_.highestBoardIndex(); }
    std::uint32_t GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                           std::uint32_t* length) {
        return sim_.getName(board, capacity, name, length);
    }
    std::uint32_t GetDeviceID(std::int64_t board, std::uint32_t* id) {
        return sim_.getDeviceId(board, id);
    }
    std::uint32_t Reset(std::int64_t board) { return sim_.reset(board); }
    std::uint32_t SetDifferential(std::int64_t board, std::int32_t differential) {
        return sim_.setDifferential(board, differential);
    }
    std::uint32_t SetRate(std::int64_t board, std::int32_t mode, double rate) {
        return sim_.setRate(board, mode, rate);
    }
    std::uint32_t In32(std::int64_t board, std::uint32_t offset) {
        return sim_.in32(board, offset);
    }
    std::uint32_t Out32(std::int64_t board, std::uint32_t offset, std::uint32_t value) {
        return sim_.out32(board, offset, value);
    }

  private:
    // Must stay declared before sim_. Members are built in declaration order and sim_ is handed
    // this clock in its constructor; destruction runs the other way, so the clock also outlives
    // the simulator.
    ManualTime time_;
    fifo::sim::Simulator sim_;
};

struct NameResult {
    std::uint32_t status = 0;
    // Starts at the capacity, so a query that fails without touching it leaves 260.
    std::uint32_t length = nameCapacity;
    std::string buffer;  // all 260 bytes
    std::string name() const {
        // The reported length is the name's real length and can exceed what was copied: at 300 the
        // substring still stops at the 260 bytes the buffer has.
        return buffer.substr(0, std::min<std::size_t>(length, nameCapacity));
    }
};

NameResult queryName(SimLibrary& sim, std::int64_t board) {
    NameResult result;
    // Filled with zero bytes so that a failed query can be shown to have written nothing: the
    // buffer must still equal 260 of them.
    result.buffer.assign(nameCapacity, '\0');
    result.status = sim.GetNameA(board, nameCapacity, result.buffer.data(), &result.length);
    return result;
}

// Drops the status, so a refused query appears as 0. Cases that expect a refusal call GetDeviceID
// themselves and look at its status.
std::uint32_t deviceId(SimLibrary& sim, std::int64_t board) {
    std::uint32_t id = 0;
    sim.GetDeviceID(board, &id);
    return id;
}

// Builds the word that starts one conversion. The range sits from bit 7 up; a single-ended channel
// sits from bit 12 and a differential one from bit 13. Channel 5, single-ended, range 3 gives
// 0x5000 and 0x180, plus the start and single-ended bits. Nothing is masked, so the range must
// stay within 0..7 or it leaves its three bits.
std::uint32_t controlWord(unsigned channel, bool differential, unsigned range) {
    const std::uint32_t channelBits =
        differential ? channel << 13 : (channel << 12) | singleEndedBit;
    return startBits | (range << 7) | channelBits;
}

// The word a healthy board delivers for ADC a, channel c: the count names its source.
std::uint32_t sourceWord(unsigned adc, unsigned channel, bool differential, unsigned range) {
    // Single-ended counts run from 1000 (ADC 0, channel 0) to 16000 (ADC 1, channel 7),
    // differential ones from -1000 to -8000. No two sources of a mode share a count, so a lost,
    // repeated or misplaced word can be recognised by its value.
    const std::int32_t count = differential
                                   ? -1000 * static_cast<std::int32_t>(4 * adc + channel + 1)
                                   : 1000 * static_cast<std::int32_t>(8 * adc + channel + 1);
    // A negative count has all its upper bits set once it is 32 bits wide, so it is cut to 16
    // before the range goes above it. ADC 1, channel 2, differential, range 4 is -7000, or 0xE4A8,
    // and gives 0x0004E4A8.
    return (static_cast<std::uint32_t>(count) & 0xFFFF) | (range << 16);
}

// Lists the words in the order in which runPass starts the conversions: all channels of ADC 0,
// then those of ADC 1. The index of a word is therefore its start number, which is what the `at`
// settings of the faults count.
std::vector<std::uint32_t> healthyWords(unsigned adcs, bool differential, unsigned range) {
    std::vector<std::uint32_t> words;
    for (unsigned adc = 0; adc < adcs; ++adc) {
        for (unsigned channel = 0; channel < (differential ? 4u : 8u); ++channel) {
            words.push_back(sourceWord(adc, channel, differential, range));
        }
    }
    return words;
}

struct PassRecord {
    std::uint32_t depth = 0;
    std::vector<std::uint32_t> words;
    std::vector<unsigned> stuckStarts;  // starts still busy after pollBound
    // Measured on the manual clock from before the FIFO reset to after the last word, so it covers
    // poll steps and simulated sleeps.
    Clock::duration elapsed{};
};

// One pass as the test program runs it: FIFO reset, one start per channel with a busy
// poll after each, the depth, then the words (depth words when plausible, else the
// expected count).
PassRecord runPass(SimLibrary& sim, std::int64_t board, unsigned adcs, bool differential,
                   unsigned range) {
    PassRecord record;
    // Taken before the FIFO reset, so that a delay in any call of the pass is part of elapsed.
    const auto begin = sim.time().now();
    // Opens the pass. The reset ends a busy bit that a fault left stuck, and it is what separates
    // one pass from the next in the simulator's count.
    sim.Out32(board, fifoCommand, fifoReset);
    const unsigned channels = differential ? 4 : 8;
    // Runs on across the ADCs instead of restarting: with eight channels, start 9 is channel 1 of
    // ADC 1.
    unsigned start = 0;
    for (unsigned adc = 0; adc < adcs; ++adc) {
        // Relies on the control register of ADC 1 lying 4 beyond that of ADC 0.
        const auto control = adc0Control + 4 * adc;
        for (unsigned channel = 0; channel < channels; ++channel, ++start) {
            sim.Out32(board, control, controlWord(channel, differential, range));
            const auto deadline = sim.time().now() + pollBound;
            // The first read comes before the clock moves, so a conversion of 0 us costs no step
            // and one of 2 us costs a single 10 us step. A stuck start leaves after 30,001 steps,
            // the first time past the 300 ms deadline, and the pass goes on with the next channel.
            while ((sim.In32(board, control) & busyBit) != 0) {
                if (sim.time().now() > deadline) {
                    record.stuckStarts.push_back(start);
                    break;
                }
                sim.time().advance(pollStep);
            }
        }
    }
    // Read once, before any word is taken, because every data read lowers it.
    record.depth = sim.In32(board, fifoDepth);
    const auto expected = adcs * channels;
    // A depth of 19 is believed and 19 words are read, even past the end of the FIFO. A garbage
    // depth such as 0xFFFFFFFF falls back to adcs * channels, 16 for two single-ended ADCs, which
    // keeps the loop from running for billions of reads.
    const auto toRead = record.depth <= 64 ? record.depth : expected;
    for (std::uint32_t i = 0; i < toRead; ++i) {
        record.words.push_back(sim.In32(board, fifoData));
    }
    record.elapsed = sim.time().now() - begin;
    return record;
}

// Used for messages and also to write IDs into configurations, so the text must stay something the
// parser reads as a number. The prefix is a literal, which keeps its x in lower case while the
// digits are upper case.
std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

std::string hexList(const std::vector<std::uint32_t>& words) {
    std::string text;
    for (const auto word : words) {
        text += (text.empty() ? "" : " ") + hex(word);
    }
    return text;
}

// Gives the line as finish() returns it, without a line end; the newline appears only in what the
// exported library prints.
std::string summary(const std::string& counts) {
    return "BRAXEL_SIM: " + counts;
}

// --- Default boards --------------------------------------------------------------------

class DefaultBoards : public testing::TestWithParam<std::string> {};

// The parameters are an empty text and one made of blanks and a separator. Both must leave the
// defaults alone, so an item with nothing in it is skipped and not reported.
TEST_P(DefaultBoards, TwoBoardsWithNamesIdsAndRevision) {
    SimLibrary sim(GetParam());
    EXPECT_EQ(sim.GetHighestBoardIndex(), 1);

    const auto name0 = queryName(sim, 0);
    EXPECT_EQ(name0.status, 0u);
    EXPECT_EQ(name0.name(), "Simulated board 0");
    const auto name1 = queryName(sim, 1);
    EXPECT_EQ(name1.status, 0u);
    EXPECT_EQ(name1.name(), "Simulated board 1");

    EXPECT_EQ(deviceId(sim, 0), 0x4230u);
    EXPECT_EQ(deviceId(sim, 1), 0x4234u);
    EXPECT_EQ(sim.In32(0, fpgaRevision), 0x00031507u);
    EXPECT_EQ(sim.In32(1, fpgaRevision), 0x00031507u);

    // Board 0 converts on both ADCs, board 1 on ADC 0 only.
    EXPECT_EQ(runPass(sim, 0, 2, false, 1).depth, 16u);
    // Asks a one-ADC board for a two-ADC pass: 16 starts are written, and the eight on ADC 1 must
    // add nothing to the FIFO.
    const auto pass = runPass(sim, 1, 2, false, 1);
    EXPECT_EQ(pass.depth, 8u) << "a one-ADC board must not convert on ADC 1";
}

INSTANTIATE_TEST_SUITE_P(Sim, DefaultBoards, testing::Values(std::string(), std::string(" ; ")),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parameters themselves cannot serve as names.
                             return info.param.empty() ? std::string("empty")
                                                       : std::string("only_separators");
                         });

// --- A healthy pass --------------------------------------------------------------------

struct HealthyCase {
    const char* name;
    // Must fit the adcs column: by default board 0 has two ADCs and board 1 has one, and a row
    // that asks for more would come up short of its expected words.
    std::int64_t board;
    unsigned adcs;
    bool differential;
    unsigned range;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in failures; without
// it the row would be printed as raw bytes. The same holds for the other row types.
void PrintTo(const HealthyCase& row, std::ostream* out) {
    *out << row.name;
}

class HealthyPass : public testing::TestWithParam<HealthyCase> {};

// Three passes on one library show that nothing carries over from one to the next. SetDifferential
// is not called for the differential rows, so the words must follow the mode bits of the control
// word.
TEST_P(HealthyPass, EveryStartDeliversItsExactWord) {
    const auto& row = GetParam();
    SimLibrary sim("");
    const auto expected = healthyWords(row.adcs, row.differential, row.range);
    for (int pass = 1; pass <= 3; ++pass) {
        const auto record = runPass(sim, row.board, row.adcs, row.differential, row.range);
        EXPECT_EQ(record.depth, expected.size()) << "pass " << pass;
        EXPECT_EQ(record.words, expected) << "pass " << pass << ": got " << hexList(record.words)
                                          << ", want " << hexList(expected);
        EXPECT_TRUE(record.stuckStarts.empty()) << "pass " << pass;
        // Reading the words must have used them up: depth 0 now, and one further read gives 0
        // instead of repeating the last word.
        EXPECT_EQ(sim.In32(row.board, fifoDepth), 0u) << "FIFO not empty after reading";
        EXPECT_EQ(sim.In32(row.board, fifoData), 0u) << "an empty FIFO reads 0";
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, HealthyPass,
                         testing::Values(HealthyCase{"two_adcs_single_ended_range1", 0, 2, false,
                                                     1},
                                         HealthyCase{"two_adcs_differential_range7", 0, 2, true, 7},
                                         HealthyCase{"one_adc_single_ended_range0", 1, 1, false, 0},
                                         HealthyCase{"one_adc_differential_range6", 1, 1, true, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimConversion, BusyWhileConvertingThenWordArrives) {
    SimLibrary sim("busy_us=200000");
    sim.Out32(0, fifoCommand, fifoReset);
    const auto control = controlWord(5, false, 3) | 0x80000000u;  // a carried-over bit
    sim.Out32(0, adc0Control, control);
    // The register gives back the word as written, with just busyBit changed: set during the
    // conversion, clear after it. The top bit, which controlWord does not add, must survive too.
    EXPECT_EQ(sim.In32(0, adc0Control), control | busyBit) << "busy bit not set at once";
    EXPECT_EQ(sim.In32(0, fifoDepth), 0u) << "word pushed before the conversion ended";

    // Stops at 199.999 ms, where the conversion must still run. The next microsecond reaches
    // exactly 200 ms, where it must be over, so the end of the busy time counts as done.
    sim.time().advance(200ms - 1us);
    EXPECT_EQ(sim.In32(0, adc0Control), control | busyBit) << "busy cleared before busy_us";
    EXPECT_EQ(sim.In32(0, fifoDepth), 0u) << "word pushed before the conversion ended";
    sim.time().advance(1us);
    EXPECT_EQ(sim.In32(0, adc0Control), control & ~busyBit) << "still busy after busy_us";
    EXPECT_EQ(sim.In32(0, fifoDepth), 1u);
    EXPECT_EQ(sim.In32(0, fifoData), sourceWord(0, 5, false, 3));
}

// The conversion is over without the clock moving, which is why many cases set busy_us=0 and skip
// the poll. It also shows that ADC 1 delivers into the same FIFO.
TEST(SimConversion, ZeroBusyTimeCompletesAtOnce) {
    SimLibrary sim("busy_us=0");
    sim.Out32(0, fifoCommand, fifoReset);
    sim.Out32(0, adc1Control, controlWord(2, true, 4));
    EXPECT_EQ(sim.In32(0, adc1Control) & busyBit, 0u);
    EXPECT_EQ(sim.In32(0, fifoDepth), 1u);
    EXPECT_EQ(sim.In32(0, fifoData), sourceWord(1, 2, true, 4));
}

TEST(SimConversion, WriteWithoutBothStartBitsStartsNothing) {
    SimLibrary sim("busy_us=0");
    sim.Out32(0, fifoCommand, fifoReset);
    // These two writes carry one start bit each. Neither may start a conversion, and the second
    // must not combine with what the first left in the register.
    sim.Out32(0, adc0Control, 0x10000 | singleEndedBit);
    sim.Out32(0, adc0Control, 0x20000 | singleEndedBit);
    EXPECT_EQ(sim.In32(0, fifoDepth), 0u);
    EXPECT_EQ(sim.In32(0, adc0Control), 0x20000u | singleEndedBit) << "last value written";
}

// The register of the absent ADC accepts the write and reads back without busyBit, so a program
// that polls it sees a finished conversion and has only the depth to tell it that no word came.
TEST(SimConversion, OneAdcBoardStoresAdc1ControlButStartsNothing) {
    SimLibrary sim("busy_us=0");
    sim.Out32(1, fifoCommand, fifoReset);
    const auto control = controlWord(1, false, 1);
    sim.Out32(1, adc1Control, control);
    EXPECT_EQ(sim.In32(1, adc1Control), control & ~busyBit);
    EXPECT_EQ(sim.In32(1, fifoDepth), 0u);
}

TEST(SimRegisters, PlainRegistersAndReadOnlyOnes) {
    SimLibrary sim("");
    EXPECT_EQ(sim.In32(0, 0x10), 0u) << "registers start at 0";
    EXPECT_EQ(sim.Out32(0, 0x10, 0xDEADBEEF), 0u);
    EXPECT_EQ(sim.In32(0, 0x10), 0xDEADBEEFu);
    EXPECT_EQ(sim.In32(1, 0x10), 0u) << "boards share registers";
    // 0xFF is the last offset that a board accepts; 0x100 is refused in the arguments case further
    // down.
    EXPECT_EQ(sim.Out32(0, 0xFF, 7), 0u);
    EXPECT_EQ(sim.In32(0, 0xFF), 7u);
    // Writing to a read-only register leaves its value as it was; the cases check the value and
    // not the status of such a write.
    sim.Out32(0, fpgaRevision, 0);
    EXPECT_EQ(sim.In32(0, fpgaRevision), 0x00031507u) << "revision is read-only";
    sim.Out32(0, fifoDepth, 5);
    EXPECT_EQ(sim.In32(0, fifoDepth), 0u) << "depth is read-only";
}

// A full FIFO keeps its oldest words. With room for three, starts 0 to 2 are stored and the other
// five are dropped, so the pass reads the first three healthy words.
TEST(SimRegisters, FifoCapacityDropsLaterWords) {
    SimLibrary sim("fifo_capacity=3;busy_us=0");
    const auto record = runPass(sim, 0, 1, false, 2);
    EXPECT_EQ(record.depth, 3u);
    const auto healthy = healthyWords(1, false, 2);
    EXPECT_EQ(record.words, std::vector<std::uint32_t>(healthy.begin(), healthy.begin() + 3));
}

TEST(SimRegisters, BoardResetEmptiesFifoAndClearsControlRegisters) {
    SimLibrary sim("busy_us=0");
    sim.Out32(0, fifoCommand, fifoReset);
    sim.Out32(0, adc0Control, controlWord(0, false, 1));
    sim.Out32(0, adc1Control, controlWord(1, false, 1));
    // One word from each ADC must be waiting and both control registers must be non-zero, or the
    // zeros after the reset would prove nothing.
    ASSERT_EQ(sim.In32(0, fifoDepth), 2u);
    EXPECT_EQ(sim.Reset(0), 0u);
    EXPECT_EQ(sim.In32(0, fifoDepth), 0u);
    EXPECT_EQ(sim.In32(0, adc0Control), 0u);
    EXPECT_EQ(sim.In32(0, adc1Control), 0u);
    EXPECT_EQ(sim.SetDifferential(0, -1), 0u);
    EXPECT_EQ(sim.SetRate(0, 0, 0.0), 0u);
}

// --- Arguments the library must survive -----------------------------------------------

struct IndexCase {
    const char* name;
    std::int64_t board;
};

void PrintTo(const IndexCase& row, std::ostream* out) {
    *out << row.name;
}

class BadBoardIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(BadBoardIndex, AnswersAnErrorAndTouchesNoBoard) {
    const auto board = GetParam().board;
    SimLibrary sim("busy_us=0");
    // Board 0 gets one waiting word and a marked register before the bad calls. If a bad index
    // were folded onto board 0, the FIFO reset would empty the one and the write of 0 would clear
    // the other.
    sim.Out32(0, fifoCommand, fifoReset);
    sim.Out32(0, adc0Control, controlWord(0, false, 1));
    sim.Out32(0, 0x10, 0x1234);

    EXPECT_EQ(sim.In32(board, fpgaRevision), badRead);
    EXPECT_EQ(sim.In32(board, fifoDepth), badRead);
    EXPECT_NE(sim.Out32(board, fifoCommand, fifoReset), 0u);
    EXPECT_NE(sim.Out32(board, 0x10, 0), 0u);
    EXPECT_NE(sim.Reset(board), 0u);
    EXPECT_NE(sim.SetDifferential(board, -1), 0u);
    EXPECT_NE(sim.SetRate(board, 0, 0.0), 0u);
    std::uint32_t id = 0;
    // The refused call must also leave the caller's variable alone, hence the check that it is
    // still 0.
    EXPECT_NE(sim.GetDeviceID(board, &id), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_NE(queryName(sim, board).status, 0u);

    EXPECT_EQ(sim.In32(0, fifoDepth), 1u) << "a call for another index reached board 0";
    EXPECT_EQ(sim.In32(0, 0x10), 0x1234u) << "a call for another index reached board 0";
}

// Cut to 32 bits, both 2^32 and the smallest int64 become 0, a board that exists, so these rows
// fail if the index is narrowed before it is checked. Index 2 is the first one past the two
// default boards.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadBoardIndex,
    testing::Values(IndexCase{"no_selection", -1}, IndexCase{"one_beyond_highest", 2},
                    IndexCase{"board_0_plus_2_to_32", std::int64_t{1} << 32},
                    IndexCase{"int64_min", std::numeric_limits<std::int64_t>::min()},
                    IndexCase{"int64_max", std::numeric_limits<std::int64_t>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimArguments, NullPointersAndOffsetsBeyondTheRegisterSpace) {
    SimLibrary sim("");
    std::uint32_t length = nameCapacity;
    std::array<char, nameCapacity> buffer{};
    // The name pointer and the length pointer are each passed as null on their own, so both need
    // their own check even though the board index and capacity are good.
    EXPECT_NE(sim.GetNameA(0, nameCapacity, nullptr, &length), 0u);
    EXPECT_NE(sim.GetNameA(0, nameCapacity, buffer.data(), nullptr), 0u);
    EXPECT_NE(sim.GetDeviceID(0, nullptr), 0u);

    // Cut to eight bits, 0x100 and 0x1000 become offset 0 and 0xFFFFFFFF becomes 0xFF, all within
    // the register space. The full 32 bits must be compared for these to be refused.
    for (const std::uint32_t offset : {0x100u, 0x1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(sim.In32(0, offset), badRead) << "offset " << hex(offset);
        EXPECT_NE(sim.Out32(0, offset, 0x40), 0u) << "offset " << hex(offset);
    }
    EXPECT_EQ(sim.In32(0, fifoCommand), 0u) << "an offset beyond 255 aliased a register";
}

TEST(SimArguments, NameIsCutAtCapacityWithoutTerminator) {
    SimLibrary sim("boards=1;board0.name=ABCDEF");
    std::array<char, 8> buffer;
    // The filler shows where writing stopped: a terminator after the fourth letter would replace
    // the first # that must remain.
    buffer.fill('#');
    std::uint32_t length = 0;
    ASSERT_EQ(sim.GetNameA(0, 4, buffer.data(), &length), 0u);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), "ABCD####");
    EXPECT_EQ(length, 6u) << "the name's real length";
    // A capacity of 0 is no error: the call succeeds and the buffer keeps what the previous call
    // left in it.
    ASSERT_EQ(sim.GetNameA(0, 0, buffer.data(), &length), 0u);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), "ABCD####");
}

// --- Configured boards -----------------------------------------------------------------

TEST(SimConfig, BoardsNamesIdsAndRevisions) {
    // Blanks around keys and values are dropped, but those inside a name stay. The C++ literal
    // doubles the backslashes, so the parser sees \xE9 and turns it into one byte, \; into a
    // semicolon that does not end the item, and a double backslash into one. The bytes C3 28 are
    // not valid UTF-8 and must still come through unchanged.
    SimLibrary sim(
        "boards=4; board0.name = Bench A ;board0.id=0x5A60;board0.rev=0x12345678;"
        "board1.name=Caf\\xE9 \\xb5V \\xC3\\x28;board2.name=semi\\;colon\\\\back");
    EXPECT_EQ(sim.GetHighestBoardIndex(), 3);
    EXPECT_EQ(queryName(sim, 0).name(), "Bench A");
    EXPECT_EQ(queryName(sim, 1).name(), "Caf\xE9 \xB5V \xC3\x28");
    EXPECT_EQ(queryName(sim, 2).name(), "semi;colon\\back");
    // Board 3 has no keys at all and still answers, with the defaults for its index.
    EXPECT_EQ(queryName(sim, 3).name(), "Simulated board 3");
    EXPECT_EQ(deviceId(sim, 0), 0x5A60u);
    EXPECT_EQ(deviceId(sim, 2), 0x4230u) << "even boards default to a two-ADC ID";
    EXPECT_EQ(deviceId(sim, 3), 0x4234u) << "odd boards default to a one-ADC ID";
    EXPECT_EQ(sim.In32(0, fpgaRevision), 0x12345678u);
    EXPECT_EQ(sim.In32(1, fpgaRevision), 0x00031507u);
}

struct IdCase {
    const char* name;
    std::uint32_t id;
    unsigned adcs;
};

void PrintTo(const IdCase& row, std::ostream* out) {
    *out << row.name;
}

class AdcsFromDeviceId : public testing::TestWithParam<IdCase> {};

// Without boardN.adcs the board carries the ADCs the program will identify from its ID.
TEST_P(AdcsFromDeviceId, FollowsTheIdentificationTable) {
    const auto& row = GetParam();
    SimLibrary sim("boards=1;busy_us=0;board0.id=" + hex(row.id));
    EXPECT_EQ(deviceId(sim, 0), row.id);
    // The pass tries both ADCs in differential mode, four channels each, so the depth shows how
    // many exist: 8 for two, 4 for one.
    EXPECT_EQ(runPass(sim, 0, 2, true, 1).depth, 4 * row.adcs) << "ID " << hex(row.id);
}

// In the family rows bit 2 of the ID decides: 0x5A4B has it clear and carries two ADCs, 0x5A6F has
// it set and carries one. In the line rows the low byte decides: 0x20, 0x23, 0x40 and 0x42 give
// two, 0x24 and 0x43 give one. 0x7221 has a low byte between two accepted ones, yet its line is
// not known, so it gets one.
INSTANTIATE_TEST_SUITE_P(
    Sim, AdcsFromDeviceId,
    testing::Values(IdCase{"family_4210_bit2_clear", 0x4210, 2},
                    IdCase{"family_4230_bit2_set", 0x4234, 1},
                    IdCase{"family_5A40_low_nibble_B", 0x5A4B, 2},
                    IdCase{"family_5A60_bit2_set", 0x5A6F, 1},
                    IdCase{"family_wins_over_product_line_range", 0x4214, 1},
                    IdCase{"line_7100_low_20", 0x7120, 2}, IdCase{"line_7100_low_23", 0x7123, 2},
                    IdCase{"line_7300_low_40", 0x7340, 2}, IdCase{"line_7300_low_42", 0x7342, 2},
                    IdCase{"line_7300_low_24", 0x7324, 1}, IdCase{"line_7100_low_43", 0x7143, 1},
                    IdCase{"line_7200_not_a_line", 0x7221, 1},
                    IdCase{"only_low_16_bits_count", 0xABCD4230, 2}, IdCase{"zero", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimConfig, AdcCountOverridesTheId) {
    // ID 0x4234 alone would give board 0 one ADC, so a depth of 16 proves that the adcs key won.
    SimLibrary sim("boards=2;busy_us=0;board0.id=0x4234;board0.adcs=2;board1.adcs=1");
    EXPECT_EQ(runPass(sim, 0, 2, false, 1).depth, 16u);
    EXPECT_EQ(runPass(sim, 1, 2, false, 1).depth, 8u);
}

struct HighestCase {
    const char* name;
    const char* config;
    std::int32_t highest;
};

void PrintTo(const HighestCase& row, std::ostream* out) {
    *out << row.name;
}

class HighestIndex : public testing::TestWithParam<HighestCase> {};

// highest_index changes just the number reported. The boards that exist are still set by boards=1,
// so index 1 is refused even when the library claims billions, and index 0 answers even when it
// claims -5.
TEST_P(HighestIndex, OnlyConfiguredBoardsAnswer) {
    const auto& row = GetParam();
    SimLibrary sim(row.config);
    EXPECT_EQ(sim.GetHighestBoardIndex(), row.highest);
    EXPECT_EQ(queryName(sim, 0).status, 0u);
    EXPECT_NE(queryName(sim, 1).status, 0u) << "board 1 is not configured";
    // In two of the rows this index equals the reported highest one, so a range check against the
    // reported value would wrongly accept it.
    EXPECT_NE(queryName(sim, 2147483647).status, 0u);
    EXPECT_EQ(sim.In32(1, fpgaRevision), badRead);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, HighestIndex,
    testing::Values(HighestCase{"very_large", "boards=1;highest_index=2147483647", 2147483647},
                    HighestCase{"negative", "boards=1;highest_index=-5", -5},
                    HighestCase{"hexadecimal", "boards=1;highest_index=0x7FFFFFFF", 2147483647},
                    HighestCase{"lowest", "boards=1;highest_index=-2147483648",
                                std::numeric_limits<std::int32_t>::min()}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero boards is a valid setting. The highest index is the board count less one, here -1, the same
// answer that a rejected configuration gives.
TEST(SimConfig, NoBoards) {
    SimLibrary sim("boards=0");
    EXPECT_EQ(sim.GetHighestBoardIndex(), -1);
    EXPECT_NE(queryName(sim, 0).status, 0u);
    EXPECT_EQ(sim.In32(0, fpgaRevision), badRead);
}

TEST(SimConfig, AsManyBoardsAsTheDeviceListHolds) {
    SimLibrary sim("boards=1024;board1023.id=0x7341;board1023.name=Last");
    // Checked first, because a rejected configuration also builds a library, and the later checks
    // would then fail without saying why. 1024 is the largest count accepted; 1025 is among the
    // malformed settings.
    ASSERT_EQ(sim.problem(), "");
    EXPECT_EQ(sim.GetHighestBoardIndex(), 1023);
    EXPECT_EQ(queryName(sim, 1023).name(), "Last");
    EXPECT_EQ(deviceId(sim, 1023), 0x7341u);
    EXPECT_EQ(deviceId(sim, 1022), 0x4230u);
    EXPECT_EQ(sim.In32(1024, fpgaRevision), badRead);
}

// The configured status is returned as it is, and a failing query writes neither the buffer nor
// the length, so both keep the values queryName gave them.
TEST(SimConfig, FailingNameQueryKeepsTheBufferUntouched) {
    SimLibrary sim("board0.name_status=5");
    const auto name = queryName(sim, 0);
    EXPECT_EQ(name.status, 5u);
    EXPECT_EQ(name.length, nameCapacity);
    EXPECT_EQ(name.buffer, std::string(nameCapacity, '\0'));
    EXPECT_EQ(queryName(sim, 1).status, 0u) << "only board 0 fails";
}

TEST(SimConfig, NameLongerThanTheBuffer) {
    SimLibrary sim("board0.name=0123456789;board0.name_len=300;board1.name_len=0");
    // Eight bytes more than the capacity passed in, so that a write past the end lands in the
    // filler and is seen there.
    std::string buffer(nameCapacity + 8, '#');
    std::uint32_t length = nameCapacity;
    ASSERT_EQ(sim.GetNameA(0, nameCapacity, buffer.data(), &length), 0u);
    EXPECT_EQ(length, 300u) << "the real length, beyond the capacity";
    std::string expected;
    // name_len=300 repeats the ten digits up to 300 characters. The 260 that fit are exactly 26
    // repeats.
    for (int i = 0; i < 26; ++i) {
        expected += "0123456789";
    }
    EXPECT_EQ(buffer.substr(0, nameCapacity), expected);
    EXPECT_EQ(buffer.substr(nameCapacity), "########") << "wrote beyond the capacity";

    // A name of length 0 is a success with an empty name, unlike a failing status, which would
    // leave the length at 260.
    const auto empty = queryName(sim, 1);
    EXPECT_EQ(empty.status, 0u);
    EXPECT_EQ(empty.length, 0u);
}

// --- Malformed settings ----------------------------------------------------------------

struct MalformedCase {
    const char* name;
    const char* config;
    const char* message;  // must appear in the one line on standard error
};

void PrintTo(const MalformedCase& row, std::ostream* out) {
    *out << row.name;
}

class MalformedConfig : public testing::TestWithParam<MalformedCase> {};

// Tests both ways into the parser. parseConfig must throw a ConfigError; the library must catch
// the same error when it is built, keep it as its problem, and answer from then on as one without
// boards.
TEST_P(MalformedConfig, ReportedOnceAndNoBoards) {
    const auto& row = GetParam();
    try {
        fifo::sim::parseConfig(row.config);
        // Records the failure without leaving the test, so the library checks below still run for
        // a text that was wrongly accepted.
        ADD_FAILURE() << "config \"" << row.config << "\" was accepted";
    } catch (const fifo::sim::ConfigError& error) {
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
            << "config \"" << row.config << "\" reported: " << error.what();
    }

    SimLibrary sim(row.config);
    EXPECT_EQ(sim.GetHighestBoardIndex(), -1);
    EXPECT_NE(queryName(sim, 0).status, 0u);
    EXPECT_EQ(sim.In32(0, fpgaRevision), badRead);
    EXPECT_EQ(sim.GetHighestBoardIndex(), -1);
    const auto& problem = sim.problem();
    EXPECT_NE(problem.find(row.message), std::string::npos)
        << "config \"" << row.config << "\" reported: " << problem;
    // With a start position of 0, rfind can match only at the beginning, so this checks the prefix
    // without searching the rest of the text.
    EXPECT_EQ(problem.rfind("BRAXEL_SIM: ", 0), 0u) << problem;
    EXPECT_NE(problem.find("; the simulated library reports no boards"), std::string::npos)
        << problem;
    EXPECT_EQ(std::count(problem.begin(), problem.end(), '\n'), 0) << problem;
    EXPECT_EQ(sim.finish(), std::nullopt) << "a summary for a library without boards";
}

// Several rows guard one choice of the parser each. board01 and board1 name the same board, and
// input.03 the same entry as input.3, so duplicates are found by number and not by spelling. -1 is
// refused for an unsigned value instead of wrapping to a large one. Noise of 32767.5 is compared
// with its limit before any rounding.
INSTANTIATE_TEST_SUITE_P(
    Sim, MalformedConfig,
    testing::Values(
        MalformedCase{"unknown_key", "fualt.lost=0.1",
                      "unknown key 'fualt.lost' in \"fualt.lost=0.1\""},
        MalformedCase{"unknown_board_key", "board0.nmae=x", "unknown key 'board0.nmae'"},
        MalformedCase{"unknown_fault", "fault.lots=0.1", "unknown key 'fault.lots'"},
        MalformedCase{"unknown_fault_parameter", "fault.lost.n=2", "unknown key 'fault.lost.n'"},
        MalformedCase{"bad_number", "board0.id=0xZZ", "bad number '0xZZ' in \"board0.id=0xZZ\""},
        MalformedCase{"number_with_junk", "busy_us=5us", "bad number '5us'"},
        MalformedCase{"negative_unsigned", "busy_us=-1", "bad number '-1'"},
        MalformedCase{"probability_above_one", "fault.lost=1.5",
                      "probability '1.5' outside 0..1 in \"fault.lost=1.5\""},
        MalformedCase{"probability_negative", "fault.dup=-0.1", "probability '-0.1' outside 0..1"},
        MalformedCase{"probability_word", "fault.dup=often", "bad probability 'often'"},
        MalformedCase{"pass_zero", "fault.stuck=@0", "bad pass number '0'"},
        MalformedCase{"pass_list_hole", "fault.stuck=@3,,5", "bad pass number ''"},
        MalformedCase{"missing_equals", "boards", "missing '=' (items are key=value"},
        MalformedCase{"duplicate", "seed=1;seed=2", "duplicate key 'seed' in \"seed=2\""},
        MalformedCase{"duplicate_board_spelling", "board1.id=1;board01.id=2",
                      "duplicate key 'board01.id'"},
        MalformedCase{"board_beyond_count", "boards=1;board1.name=x",
                      "board 1 does not exist (boards=1) in \"board1.name=x\""},
        MalformedCase{"adcs_three", "board0.adcs=3", "number '3' outside 1..2"},
        MalformedCase{"bad_escape", "board0.name=a\\q", "bad escape '\\q'"},
        MalformedCase{"short_hex_escape", "board0.name=a\\x4", "bad escape '\\x4'"},
        MalformedCase{"garbage_value", "fault.garbage=always;fault.garbage.value=lots",
                      "bad garbage value 'lots'"},
        MalformedCase{"highest_index_overflow", "highest_index=2147483648",
                      "number '2147483648' outside -2147483648..2147483647"},
        MalformedCase{"report_flag", "report=yes", "bad flag 'yes'"},
        MalformedCase{"too_many_boards", "boards=1025", "number '1025' outside 0..1024"},
        MalformedCase{"input_beyond_the_entries", "input.16=1", "entry 16 outside 0..15"},
        MalformedCase{"input_without_entry", "input.=1", "unknown key 'input.'"},
        MalformedCase{"input_not_a_number", "input.3=1.2V", "bad number '1.2V' (volts)"},
        MalformedCase{"input_infinite", "input.3=inf", "bad number 'inf' (volts)"},
        MalformedCase{"input_nan", "input.3=nan", "bad number 'nan' (volts)"},
        MalformedCase{"input_twice", "input.3=1;input.03=2", "duplicate key 'input.03'"},
        MalformedCase{"drift_not_a_number", "drift.0=fast",
                      "bad number 'fast' (millivolts per minute)"},
        MalformedCase{"noise_negative", "noise=-1", "number '-1' outside 0..32767"},
        MalformedCase{"noise_too_large", "noise=32767.5", "number '32767.5' outside 0..32767"},
        MalformedCase{"offset_too_large", "fault.offset=always;fault.offset.mv=100001",
                      "number '100001' outside -100000..100000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Faults ----------------------------------------------------------------------------

using Words = std::vector<std::uint32_t>;

// One fault setting and what the program sees in the three passes. Passes missing from affected
// must be healthy to the last word, so a fault that leaks into its neighbours fails the row.
struct FaultCase {
    const char* name;
    const char* config;  // for board 0, two ADCs, single-ended, range 1; three passes
    std::vector<int> affected;
    std::uint32_t depth;  // in an affected pass, compared under depthMask
    // Clears the bits that a row cannot predict. For garbage_top_bit just bit 31 is compared; the
    // other rows with an affected pass compare the whole depth.
    std::uint32_t depthMask;
    // The words an affected pass reads, from the healthy ones and the previous pass's.
    std::function<Words(const Words& healthy, const Words& previous)> words;
    // Start numbers across both ADCs, counted from 0, in the order runPass records them.
    std::vector<unsigned> stuckStarts;
    Clock::duration minElapsed;  // of an affected pass
    const char* summary;         // the counts of the summary line at unload
};

void PrintTo(const FaultCase& row, std::ostream* out) {
    *out << row.name;
}

// Takes its list by value, so the caller's healthy words stay whole for the next pass. The index
// must lie within the list, since erasing at the end is undefined.
Words without(Words words, std::size_t index) {
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(index));
    return words;
}

// For rows whose fault leaves the words alone and changes just the depth or the timing, or
// nothing.
Words same(const Words& healthy, const Words&) {
    return healthy;
}

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, ChangesOnlyTheAffectedPassesAndIsCounted) {
    const auto& row = GetParam();
    // Declared outside the block so that the text outlives the library it came from. If finish()
    // returns nothing, the empty optional differs from the expected line and the row fails.
    std::optional<std::string> error;
    {
        SimLibrary sim(row.config);
        const auto healthy = healthyWords(2, false, 1);
        // Empty until the first pass has been read, so a row that affects pass 1 must not use it
        // in its function.
        Words previous;
        for (int pass = 1; pass <= 3; ++pass) {
            const auto record = runPass(sim, 0, 2, false, 1);
            const bool affected =
                std::find(row.affected.begin(), row.affected.end(), pass) != row.affected.end();
            const auto wantWords = affected ? row.words(healthy, previous) : healthy;
            if (affected) {
                EXPECT_EQ(record.depth & row.depthMask, row.depth)
                    << "pass " << pass << " depth " << hex(record.depth);
                EXPECT_EQ(record.stuckStarts, row.stuckStarts) << "pass " << pass;
                EXPECT_GE(record.elapsed, row.minElapsed) << "pass " << pass;
            } else {
                EXPECT_EQ(record.depth, healthy.size()) << "unaffected pass " << pass;
                EXPECT_TRUE(record.stuckStarts.empty()) << "unaffected pass " << pass;
            }
            EXPECT_EQ(record.words, wantWords)
                << "pass " << pass << ": got " << hexList(record.words) << ", want "
                << hexList(wantWords);
            // Keeps what was really read and not what was expected, and is set after the
            // comparison, so the next pass compares stale words with those the simulator
            // delivered.
            previous = record.words;
        }
        error = sim.finish();
    }
    EXPECT_EQ(error, summary(row.summary));
}

// faulted_passes counts the passes in which the program can see a failure: a wrong depth or a
// stuck start. Rotated words, an offset and a late conversion are counted under their own names
// but leave it at 0. overflow_words counts dropped words: with room for 10 of 16, three passes
// drop 6 each, so 18.
INSTANTIATE_TEST_SUITE_P(
    Sim, Fault,
    testing::Values(
        FaultCase{"lost_word",
                  "fault.lost=@2;fault.lost.at=5",
                  {2},
                  15,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) { return without(h, 5); },
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=1 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"lost_word_on_adc1",
                  "fault.lost=@2,3;fault.lost.at=15",
                  {2, 3},
                  15,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) { return without(h, 15); },
                  {},
                  {},
                  "passes=3 faulted_passes=2 lost=2 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"duplicated_word",
                  "fault.dup=@2;fault.dup.at=0",
                  {2},
                  17,
                  0xFFFFFFFF,
                  [](Words h, const Words&) {
                      // The copy stands right beside its original: the pass reads 1000, 1000, 2000
                      // and so on, 17 words in all.
                      h.insert(h.begin(), h.front());
                      return h;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=1 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"depth_off_plus_3",
                  "fault.depth_off=@2;fault.depth_off.n=3",
                  {2},
                  19,
                  0xFFFFFFFF,
                  [](Words h, const Words&) {
                      h.insert(h.end(), 3, 0u);  // reading past the last word gives 0
                      return h;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=1 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"depth_off_minus_2",
                  "fault.depth_off=@2;fault.depth_off.n=-2",
                  {2},
                  14,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) { return Words(h.begin(), h.end() - 2); },
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=1 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"depth_off_by_zero_is_no_failure",
                  "fault.depth_off=@2;fault.depth_off.n=0",
                  {2},
                  16,
                  0xFFFFFFFF,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=1 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"stuck_busy",
                  "fault.stuck=@2;fault.stuck.at=3",
                  {2},
                  15,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) { return without(h, 3); },
                  {3},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=1 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"stuck_and_dup_keep_the_depth_but_fail",
                  "fault.stuck=@2;fault.stuck.at=2;fault.dup=@2;fault.dup.at=6",
                  {2},
                  16,
                  0xFFFFFFFF,
                  [](Words h, const Words&) {
                      // The later position is handled first. Erasing word 2 before this would move
                      // word 6 to position 5 and the wrong word would be doubled. The two changes
                      // cancel in the depth, 16, but the stuck start still makes the pass a failed
                      // one.
                      h.insert(h.begin() + 6, h[6]);
                      h.erase(h.begin() + 2);
                      return h;
                  },
                  {2},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=1 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=1 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"lost_and_dup_cancel_out",
                  "fault.lost=@2;fault.lost.at=1;fault.dup=@2;"
                  "fault.dup.at=4",
                  {2},
                  16,
                  0xFFFFFFFF,
                  [](Words h, const Words&) {
                      // Position 4 goes before position 1, so that both still name words of the
                      // healthy list. One word more and one less leave the depth at 16, so neither
                      // the depth nor a poll gives this pass away and faulted_passes stays 0.
                      h.insert(h.begin() + 4, h[4]);
                      h.erase(h.begin() + 1);
                      return h;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=1 dup=1 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"garbage_all_ones",
                  "fault.garbage=@2",
                  {2},
                  0xFFFFFFFF,
                  0xFFFFFFFF,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=0 garbage=1 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"garbage_top_bit",
                  "fault.garbage=@2;fault.garbage.value=top",
                  {2},
                  0x80000000,
                  0x80000000,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=0 garbage=1 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"garbage_equal_to_expected",
                  "fault.garbage=@2;fault.garbage.value=16",
                  {2},
                  16,
                  0xFFFFFFFF,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=1 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"stale_words",
                  "fault.stale=@2;fault.stale.n=3",
                  {2},
                  19,
                  0xFFFFFFFF,
                  [](const Words& h, const Words& previous) {
                      // The last three words of the previous pass come first, as if the reset had
                      // left them in the FIFO: 14000, 15000, 16000, then the 16 healthy ones,
                      // which makes 19.
                      Words words(previous.end() - 3, previous.end());
                      words.insert(words.end(), h.begin(), h.end());
                      return words;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=1 lost=0 dup=0 depth_off=0 garbage=0 stale=1 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"stale_words_need_a_previous_pass",
                  "fault.stale=@1;fault.stale.n=3",
                  {1},
                  16,
                  0xFFFFFFFF,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"rotated_order",
                  "fault.rotate=@2;fault.rotate.by=2",
                  {2},
                  16,
                  0xFFFFFFFF,
                  [](Words h, const Words&) {
                      // Moves the first two words to the end, so the pass reads 3000 first and
                      // 1000, 2000 last. The depth stays 16 and only the order tells.
                      std::rotate(h.begin(), h.begin() + 2, h.end());
                      return h;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=1 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"late_busy",
                  "fault.late=@2;fault.late.at=9;fault.late.us=100000",
                  {2},
                  16,
                  0xFFFFFFFF,
                  same,
                  {},
                  100ms,
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=1 slow=0 offset=0 overflow_words=0"},
        FaultCase{"slow_call",
                  "fault.slow=@2;fault.slow.ms=150",
                  {2},
                  16,
                  0xFFFFFFFF,
                  same,
                  {},
                  150ms,
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=1 offset=0 overflow_words=0"},
        FaultCase{"fifo_capacity",
                  "fifo_capacity=10",
                  {1, 2, 3},
                  10,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) { return Words(h.begin(), h.begin() + 10); },
                  {},
                  {},
                  "passes=3 faulted_passes=3 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=18"},
        // 40 mV at +/-5 V is 128 counts of 0.3125 mV; the depth stays right.
        FaultCase{"offset",
                  "fault.offset=@2;fault.offset.mv=-40",
                  {2},
                  16,
                  0xFFFFFFFF,
                  [](const Words& h, const Words&) {
                      Words shifted;
                      for (const auto word : h) {
                          // The cast to 16 bits restores the sign before the shift. Entry 0 goes
                          // from 1000 to 872; the mask below then keeps a negative result out of
                          // the range bits.
                          const auto count = static_cast<std::int16_t>(word & 0xFFFF) - 128;
                          shifted.push_back((static_cast<std::uint32_t>(count) & 0xFFFF) |
                                            (word & 0xFFFF0000));
                      }
                      return shifted;
                  },
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=1 overflow_words=0"},
        FaultCase{"other_board_only",
                  "board1.fault.lost=always",
                  {},
                  0,
                  0,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        FaultCase{"board_overrides_global",
                  "fault.lost=always;board0.fault.lost=never",
                  {},
                  0,
                  0,
                  same,
                  {},
                  {},
                  "passes=3 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 stale=0 "
                  "rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimFault, StuckBusyOnAdc0StaysUntilTheNextFifoReset) {
    // Start 7 is the last one on ADC 0, and the eight that follow write the other control
    // register. An earlier start would not do: the next start on the same ADC ends its busy bit.
    SimLibrary sim("busy_us=0;fault.stuck=always;fault.stuck.at=7;report=0");
    const auto record = runPass(sim, 0, 2, false, 1);
    EXPECT_EQ(record.stuckStarts, std::vector<unsigned>{7});
    EXPECT_EQ(record.depth, 15u);
    EXPECT_NE(sim.In32(0, adc0Control) & busyBit, 0u) << "ADC 1's starts cleared ADC 0's busy";
    sim.Out32(0, fifoCommand, fifoReset);
    EXPECT_EQ(sim.In32(0, adc0Control) & busyBit, 0u) << "the FIFO reset must clear it";
}

// Board 0 delivers all 16 words, while board 1, with one ADC, loses one of its 8.
TEST(SimFault, BoardRestrictedFaultHitsOnlyThatBoard) {
    SimLibrary sim("board1.fault.lost=always;report=0");
    EXPECT_EQ(runPass(sim, 0, 2, false, 1).depth, 16u);
    EXPECT_EQ(runPass(sim, 1, 1, false, 1).depth, 7u);
}

// With no `at`, the affected conversion is drawn among the pass's starts as the board's
// ADC count and input mode make them (differential on two ADCs: 8 starts).
TEST(SimFault, UnplacedLostWordFallsWithinThePass) {
    SimLibrary sim("fault.lost=always;seed=11;report=0");
    // The simulator learns the input mode from this call and uses it to know how many starts a
    // pass has. It must come before the first pass for the drawn position to lie among the eight.
    ASSERT_EQ(sim.SetDifferential(0, -1), 0u);
    const auto healthy = healthyWords(2, true, 5);
    std::vector<bool> hit(healthy.size(), false);
    for (int pass = 1; pass <= 60; ++pass) {
        const auto record = runPass(sim, 0, 2, true, 5);
        ASSERT_EQ(record.depth, 7u) << "pass " << pass;
        std::size_t missing = 0;
        // All healthy words differ, so the first mismatch is where the word was lost. If the last
        // one is missing there is no mismatch, and the size check ends the loop at 7, which is the
        // right index.
        while (missing < record.words.size() && record.words[missing] == healthy[missing]) {
            ++missing;
        }
        EXPECT_EQ(record.words, without(healthy, missing)) << "pass " << pass;
        // Cannot run past the end: the depth was asserted to be 7, so missing is at most 7 and hit
        // has eight places.
        hit[missing] = true;
    }
    // With a fixed seed this outcome repeats on every run, so 60 passes either reach all eight
    // starts or fail for good.
    EXPECT_EQ(std::count(hit.begin(), hit.end(), true), 8) << "not every start was drawn";
}

// The passes a probability fault hits, by pass number (from 1).
std::vector<int> lostPasses(const std::string& config, int passes) {
    // Builds a new library on every call, so the random sequence begins again from its seed and
    // two calls with equal texts can be compared.
    SimLibrary sim(config);
    std::vector<int> hits;
    sim.SetDifferential(1, -1);
    for (int pass = 1; pass <= passes; ++pass) {
        // Board 1 has one ADC and runs differentially, so a whole pass is four words and any other
        // depth marks a hit.
        if (runPass(sim, 1, 1, true, 1).depth != 4) {
            hits.push_back(pass);
        }
    }
    return hits;
}

TEST(SimFault, ProbabilityIsSeededAndReproducible) {
    const auto first = lostPasses("fault.lost=0.3;seed=42;report=0", 100);
    const auto again = lostPasses("fault.lost=0.3;seed=42;report=0", 100);
    const auto other = lostPasses("fault.lost=0.3;seed=43;report=0", 100);
    EXPECT_EQ(first, again) << "the same seed must hit the same passes";
    EXPECT_NE(first, other) << "another seed hit the same passes";
    // At 0.3 about 30 of 100 passes are hit, with a deviation of about 4.6, so the limits 10 and
    // 60 catch a broken probability without depending on the exact draw.
    EXPECT_GT(first.size(), 10u);
    EXPECT_LT(first.size(), 60u);
    // The ends of the range must be exact: probability 0 hits none of 50 passes and probability 1
    // hits all 20.
    EXPECT_TRUE(lostPasses("fault.lost=0;report=0", 50).empty());
    EXPECT_EQ(lostPasses("fault.lost=1;report=0", 20).size(), 20u);
}

TEST(SimFault, SummaryCountsWhatWasInjected) {
    std::size_t failed = 0;
    SimLibrary sim(
        "fault.lost=0.1;fault.dup=0.1;fault.depth_off=0.05;fault.stuck=0.05;"
        "fault.rotate=0.1;seed=5;busy_us=0");
    sim.SetDifferential(1, -1);
    for (int pass = 1; pass <= 200; ++pass) {
        const auto record = runPass(sim, 1, 1, true, 1);
        // Judges the pass as the program would, by depth and stuck starts. Rotations are not seen,
        // and a lost and a doubled word in one pass cancel; the simulator's own count must agree
        // with this view.
        if (record.depth != 4 || !record.stuckStarts.empty()) {
            ++failed;
        }
    }
    const auto error = sim.finish().value_or("no summary line");
    // The space at the end closes the number, so that a count of 4 does not match a summary that
    // says 41.
    const auto faulted = "faulted_passes=" + std::to_string(failed) + " ";
    EXPECT_EQ(error.rfind("BRAXEL_SIM: passes=200 ", 0), 0u) << error;
    EXPECT_NE(error.find(faulted), std::string::npos)
        << "the program saw " << failed << " failed passes; summary: " << error;
    EXPECT_GT(failed, 0u);
}

// The same seed must give the same noisy words, a new seed must give others, and at least one word
// must differ from the healthy ones, or the first comparison would pass with no noise at all.
TEST(SimFault, NoiseIsSeeded) {
    const auto run = [](const std::string& config) {
        SimLibrary sim(config);
        return runPass(sim, 0, 2, false, 1).words;
    };
    const auto first = run("noise=5;seed=3");
    const auto again = run("noise=5;seed=3");
    const auto healthy = healthyWords(2, false, 1);
    ASSERT_EQ(first.size(), healthy.size());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, run("noise=5;seed=4")) << "the seed does not choose the noise";
    EXPECT_NE(first, healthy) << "noise=5 changed no sample";
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Noise may move the count in the lower half of a word but must leave the range code in
        // the upper half alone.
        EXPECT_EQ(first[i] >> 16, healthy[i] >> 16) << "word " << i;
    }
}

// --- Readings ---------------------------------------------------------------------------

// One count is the range over 16,000: 0.3125 mV at +/-5 V (code 1), 0.75 mV at +/-12 V.
struct ReadingCase {
    const char* name;
    const char* config;
    bool differential;
    unsigned range;
    Clock::duration before;  // the clock moves this far after the library's first call
    // Lists just the entries that the settings change. The test fills in the healthy count for the
    // others, so a setting that spills into a neighbouring entry fails the row.
    std::map<std::size_t, std::int16_t> counts;  // entry -> count; other entries exact
};

void PrintTo(const ReadingCase& row, std::ostream* out) {
    *out << row.name;
}

class Readings : public testing::TestWithParam<ReadingCase> {};

TEST_P(Readings, EntryReadsItsVoltsInTheRangeCounts) {
    const auto& row = GetParam();
    SimLibrary sim(row.config);
    if (row.differential) {
        sim.SetDifferential(0, -1);
    }
    // In the single-ended rows no call to the library comes before this, so their drift counts
    // from when the simulator was built.
    sim.time().advance(row.before);
    const auto record = runPass(sim, 0, 2, row.differential, row.range);
    auto want = healthyWords(2, row.differential, row.range);
    for (const auto& [entry, count] : row.counts) {
        // Stops before an entry outside the pass is written: a differential pass on two ADCs has
        // eight entries, a single-ended one sixteen.
        ASSERT_LT(entry, want.size());
        // Passing through the unsigned 16-bit type keeps the sign from spreading into the range
        // bits: -1600 becomes 0xF9C0 and not 0xFFFFF9C0.
        want[entry] =
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(count))) | (row.range << 16);
    }
    EXPECT_EQ(record.words, want) << "got " << hexList(record.words) << ", want " << hexList(want);
}

// At 0.3125 mV a count, 1.22 V is 3904 counts and 100 V would be 320,000, so it is clipped to
// 32767. A drift of -1 mV a minute over three minutes is -9.6 counts, which takes entry 2 from
// 3000 to 2990. An offset of 50 mV adds 160 to every entry, whether it has an input or not. Range
// 6 ignores input and noise and keeps the default counts.
INSTANTIATE_TEST_SUITE_P(
    Sim, Readings,
    testing::Values(
        ReadingCase{"input_in_range_counts",
                    "input.3=1.22;input.9=-0.5",
                    false,
                    1,
                    {},
                    {{3, 3904}, {9, -1600}}},
        ReadingCase{"input_rounds_to_nearest", "input.0=0.00047", false, 0, {}, {{0, 1}}},
        ReadingCase{
            "input_clipped", "input.0=100;input.1=-100", false, 1, {}, {{0, 32767}, {1, -32768}}},
        // Entry 5 is ADC 1's second differential channel.
        ReadingCase{"differential_entry", "input.5=-2.5", true, 1, {}, {{5, -8000}}},
        ReadingCase{"reserved_range_keeps_the_count", "input.0=1;noise=50", false, 6, {}, {}},
        // 10 mV a minute for 3 minutes at 0.3125 mV a count: 96 counts on 1000.
        ReadingCase{"drift_since_the_first_call",
                    "drift.0=10;drift.2=-1",
                    false,
                    1,
                    3min,
                    {{0, 1096}, {2, 2990}}},
        ReadingCase{"drift_on_an_input", "input.4=1;drift.4=0.625", false, 1, 1min, {{4, 3202}}},
        ReadingCase{"offset_on_an_input",
                    "input.1=1;fault.offset=always;fault.offset.mv=50",
                    false,
                    1,
                    {},
                    {{0, 1160},
                     {1, 3360},
                     {2, 3160},
                     {3, 4160},
                     {4, 5160},
                     {5, 6160},
                     {6, 7160},
                     {7, 8160},
                     {8, 9160},
                     {9, 10160},
                     {10, 11160},
                     {11, 12160},
                     {12, 13160},
                     {13, 14160},
                     {14, 15160},
                     {15, 16160}}},
        ReadingCase{
            "defaults_exact", "seed=9;drift.3=0;input.2=0.9375", false, 1, 5min, {{2, 3000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Noise is Gaussian with the configured standard deviation in millivolts: over many
// passes an entry's readings average its input and spread by `noise`.
TEST(SimReadings, NoiseIsGaussianWithTheGivenDeviation) {
    SimLibrary sim("input.0=1;noise=2;busy_us=0;seed=11");
    constexpr int passes = 4000;
    // Range code 1 is +/-5 V over 16,000 counts, the same scale that the pass below asks for; the
    // two must be changed together.
    constexpr double voltsPerCount = 5.0 / 16000.0;
    double sum = 0, squares = 0;
    int beyondThreeSigma = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // at() throws when the pass delivered nothing, so a missing word fails the test instead of
        // being read from an empty list.
        const auto word = runPass(sim, 0, 1, false, 1).words.at(0);
        // The lower half is read as a signed count, turned into volts, and the 1 V input is taken
        // off, which leaves the noise alone in millivolts.
        const double millivolts =
            (static_cast<std::int16_t>(word & 0xFFFF) * voltsPerCount - 1.0) * 1000.0;
        sum += millivolts;
        squares += millivolts * millivolts;
        // 6 mV is three times the configured deviation of 2 mV.
        beyondThreeSigma += std::abs(millivolts) > 6.0 ? 1 : 0;
    }
    const double mean = sum / passes;
    // The sample variance from running sums: sum * mean is the square of the sum over n, so no
    // reading has to be stored.
    const double sd = std::sqrt((squares - sum * mean) / (passes - 1));
    // The mean of 4000 readings with a deviation of 2 mV scatters by about 0.032 mV, and the
    // deviation itself by about 0.022 mV, so both limits lie more than four times beyond chance.
    EXPECT_NEAR(mean, 0.0, 0.15);
    EXPECT_NEAR(sd, 2.0, 0.1);
    // A Gaussian leaves 0.27 % beyond 3 sigma; a uniform spread of the same deviation none.
    EXPECT_GT(beyondThreeSigma, 2);
    // 0.27 % of 4000 is about 11 readings; the accepted range of 3 to 29 leaves room on both
    // sides.
    EXPECT_LT(beyondThreeSigma, 30);
}

struct SummaryCase {
    const char* name;
    const char* config;
    std::int64_t board;
    unsigned adcs;                        // the pass starts on this many ADCs, single-ended
    // Empty means that nothing is printed, which differs from an empty line.
    std::optional<std::string> expected;  // the line printed at exit
};

void PrintTo(const SummaryCase& row, std::ostream* out) {
    *out << row.name;
}

class SummaryLine : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryLine, PrintedOnlyWhenAskedFor) {
    const auto& row = GetParam();
    SimLibrary sim(row.config);
    runPass(sim, row.board, row.adcs, false, 0);
    EXPECT_EQ(sim.finish(), row.expected);
}

// A fault key asks for the summary by its presence, even when it is set to never, and report=0
// takes that back. Without either, a pass leaves no line.
INSTANTIATE_TEST_SUITE_P(
    Sim, SummaryLine,
    testing::Values(
        SummaryCase{"defaults", "", 0, 1, std::nullopt},
        SummaryCase{"report", "report=1", 0, 2,
                    "BRAXEL_SIM: passes=1 faulted_passes=0 lost=0 dup=0 depth_off=0 "
                    "garbage=0 stale=0 rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        SummaryCase{"fault_key", "fault.lost=never", 0, 1,
                    "BRAXEL_SIM: passes=1 faulted_passes=0 lost=0 dup=0 depth_off=0 "
                    "garbage=0 stale=0 rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"},
        SummaryCase{"fault_key_silenced", "fault.lost=always;report=0", 0, 1, std::nullopt},
        // Board 1 has one ADC: the eight starts on ADC 1 yield nothing, and a program
        // that believes in two ADCs must see a short depth.
        SummaryCase{"starts_on_a_missing_adc", "report=1", 1, 2,
                    "BRAXEL_SIM: passes=1 faulted_passes=1 lost=0 dup=0 depth_off=0 "
                    "garbage=0 stale=0 rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- BRAXEL_SIM parsed directly ---------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* config;
    // Runs on the parsed settings directly, without a simulator. A fatal assertion inside it ends
    // just this function, which is enough to keep the lines after it from indexing boards that are
    // not there.
    std::function<void(const fifo::sim::Config&)> check;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class ParseConfig : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseConfig, SetsWhatTheKeySays) {
    const auto& row = GetParam();
    try {
        // The parsed settings are a temporary that lives until the check returns, so a check must
        // not keep references to them.
        row.check(fifo::sim::parseConfig(row.config));
    } catch (const fifo::sim::ConfigError& error) {
        FAIL() << "config \"" << row.config << "\" rejected: " << error.what();
    }
}

using fifo::sim::Config;
using fifo::sim::FaultKind;
using fifo::sim::GarbageKind;
using fifo::sim::Trigger;

// Returns a reference into config, valid as long as config is. A board that does not exist throws
// from at() instead of being read out of bounds.
const Trigger& triggerOf(const Config& config, std::size_t board, FaultKind kind) {
    return config.boards.at(board).faults.triggers[fifo::sim::index(kind)];
}

INSTANTIATE_TEST_SUITE_P(
    Sim, ParseConfig,
    testing::Values(
        ParseCase{"defaults", "",
                  [](const Config& c) {
                      ASSERT_EQ(c.boards.size(), 2u);
                      EXPECT_EQ(c.highestIndex, 1);
                      EXPECT_EQ(c.busyTime, 2us);
                      EXPECT_EQ(c.seed, 1u);
                      EXPECT_EQ(c.noise, 0u);
                      EXPECT_FALSE(c.report);
                      EXPECT_EQ(c.boards[0].name, "Simulated board 0");
                      EXPECT_EQ(c.boards[0].fifoCapacity, 8192u);
                      EXPECT_EQ(c.boards[0].revision, 0x00031507u);
                      EXPECT_EQ(c.boards[0].adcs, 2u);
                      EXPECT_EQ(c.boards[1].adcs, 1u);
                      EXPECT_FALSE(c.boards[0].faults.any());
                  }},
        ParseCase{"global_numbers_decimal_and_hex",
                  " busy_us = 0x10 ;seed=18446744073709551615;noise=32767;boards=0x3",
                  [](const Config& c) {
                      // 0x10 is read as hexadecimal, so the busy time is 16 us.
                      EXPECT_EQ(c.busyTime, 16us);
                      EXPECT_EQ(c.seed, std::numeric_limits<std::uint64_t>::max());
                      EXPECT_EQ(c.noise, 32767u);
                      EXPECT_EQ(c.boards.size(), 3u);
                      // Follows from boards=0x3 alone: without a highest_index key it is the count
                      // less one.
                      EXPECT_EQ(c.highestIndex, 2);
                  }},
        ParseCase{"board_fifo_capacity_overrides_global_and_reports",
                  "fifo_capacity=10;board1.fifo_capacity=4",
                  [](const Config& c) {
                      EXPECT_EQ(c.boards[0].fifoCapacity, 10u);
                      EXPECT_EQ(c.boards[1].fifoCapacity, 4u);
                      // Setting a FIFO capacity turns the summary on, as a fault key does, without
                      // report=1.
                      EXPECT_TRUE(c.report);
                  }},
        ParseCase{"board_fault_key_reports", "board1.fault.lost=never",
                  [](const Config& c) { EXPECT_TRUE(c.report); }},
        ParseCase{"report_0_wins_over_fault_keys", "fault.lost=always;report=0",
                  [](const Config& c) { EXPECT_FALSE(c.report); }},
        ParseCase{"board_keys",
                  "board0.name=A\\x00B\\;;board0.name_status=0xFFFFFFFF;board0.id=0x7120;"
                  "board0.rev=7;board01.adcs=2",
                  [](const Config& c) {
                      // The length is given because the name holds a zero byte; built from the
                      // bare literal, the string would end after the A.
                      EXPECT_EQ(c.boards[0].name, std::string("A\0B;", 4));
                      EXPECT_EQ(c.boards[0].nameStatus, 0xFFFFFFFFu);
                      EXPECT_EQ(c.boards[0].deviceId, 0x7120u);
                      EXPECT_EQ(c.boards[0].adcs, 2u) << "from the ID";
                      EXPECT_EQ(c.boards[0].revision, 7u);
                      EXPECT_EQ(c.boards[1].adcs, 2u) << "board01 is board 1";
                  }},
        ParseCase{"name_len_repeats", "board0.name=abc;board0.name_len=7",
                  [](const Config& c) { EXPECT_EQ(c.boards[0].name, "abcabca"); }},
        ParseCase{"triggers",
                  "fault.lost=0.25;fault.dup=@7, 9,12;fault.stuck=always;board1.fault.lost=never",
                  [](const Config& c) {
                      // A fault key without a board applies to all boards, and a board key
                      // replaces just its own fault: board 1 no longer loses words but still
                      // inherits stuck=always. The blank in the pass list is accepted.
                      const auto& lost = triggerOf(c, 0, FaultKind::lost);
                      EXPECT_EQ(lost.mode, Trigger::Mode::probability);
                      EXPECT_EQ(lost.probability, 0.25);
                      const auto& dup = triggerOf(c, 0, FaultKind::dup);
                      EXPECT_EQ(dup.mode, Trigger::Mode::passes);
                      EXPECT_EQ(dup.passes, (std::vector<std::uint64_t>{7, 9, 12}));
                      EXPECT_EQ(triggerOf(c, 1, FaultKind::stuck).mode, Trigger::Mode::always);
                      EXPECT_EQ(triggerOf(c, 1, FaultKind::lost).mode, Trigger::Mode::never);
                  }},
        ParseCase{"fault_parameters",
                  "fault.lost.at=1;fault.dup.at=2;fault.stuck.at=3;fault.late.at=4;"
                  "fault.late.us=5;fault.depth_off.n=-4294967295;fault.garbage.value=0x80;"
                  "fault.stale.n=6;fault.rotate.by=7;fault.slow.ms=8",
                  [](const Config& c) {
                      // Looks at board 1 because the keys name no board: parameters given globally
                      // must reach every board and not just the first.
                      const auto& f = c.boards[1].faults;
                      EXPECT_EQ(f.lostAt, 1u);
                      EXPECT_EQ(f.dupAt, 2u);
                      EXPECT_EQ(f.stuckAt, 3u);
                      EXPECT_EQ(f.lateAt, 4u);
                      EXPECT_EQ(f.lateBy, 5us);
                      // This needs 64 bits: -4294967295 is below what a 32-bit signed number can
                      // hold.
                      EXPECT_EQ(f.depthOffBy, -std::int64_t{0xFFFFFFFF});
                      EXPECT_EQ(f.garbage, GarbageKind::fixed);
                      EXPECT_EQ(f.garbageValue, 0x80u);
                      EXPECT_EQ(f.staleWords, 6u);
                      EXPECT_EQ(f.rotateBy, 7u);
                      EXPECT_EQ(f.slowBy, 8ms);
                      EXPECT_FALSE(f.any()) << "parameters arm nothing";
                  }},
        ParseCase{"garbage_words", "fault.garbage.value=top;board1.fault.garbage.value=random",
                  [](const Config& c) {
                      // The board key changes board 1 alone; board 0 keeps the value from the
                      // global key.
                      EXPECT_EQ(c.boards[0].faults.garbage, GarbageKind::topBit);
                      EXPECT_EQ(c.boards[1].faults.garbage, GarbageKind::random);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fault kind has its key, and it arms that kind alone.
TEST(SimKeys, EveryFaultKindHasItsKey) {
    for (std::size_t kind = 0; kind < fifo::sim::faultKindCount; ++kind) {
        const auto key = std::string(fifo::sim::faultKeys[kind]);
        // Takes the key from the table itself, so a new kind is covered as soon as the table and
        // the count include it.
        const auto config = fifo::sim::parseConfig("fault." + key + "=always");
        for (std::size_t other = 0; other < fifo::sim::faultKindCount; ++other) {
            // Both sides are truth values, so one comparison asks that the named kind is armed and
            // that each other kind is not.
            EXPECT_EQ(config.boards[0].faults.triggers[other].mode == Trigger::Mode::always,
                      other == kind)
                << "fault." << key << " set kind " << fifo::sim::faultKeys[other];
        }
    }
}

// The key tables of the simulator's page are made from the table the parser uses; a
// change to one must be carried to the other.
TEST(SimKeys, PageTablesMatchTheKeyTable) {
    std::ifstream file(FIFO_SIMULATOR_PAGE);
    ASSERT_TRUE(file) << "cannot read " << FIFO_SIMULATOR_PAGE;
    std::stringstream text;
    text << file.rdbuf();
    const std::string page = text.str();
    for (const auto& table : {fifo::sim::keyTableMarkdown(), fifo::sim::faultTableMarkdown()}) {
        // The table must stand after a blank line and end with a line break, exactly as generated,
        // so a changed space or a missing row in the page fails here.
        EXPECT_NE(page.find("\n\n" + table + "\n"), std::string::npos)
            << FIFO_SIMULATOR_PAGE << " lacks this table (copy it there as it stands):\n"
            << table;
    }
}

// --- The exported C functions ---------------------------------------------------------

// The built library, loaded with BRAXEL_SIM set to `config` (unset for nullopt) and
// unloaded at the end, which prints the summary line.
struct ExportCase {
    const char* name;
    std::optional<std::string> config;
    std::int32_t highestIndex;
    // Compared as a whole, so one unexpected line fails the row. Unlike the text from finish(), it
    // includes the newline at the end.
    std::string standardError;  // everything the library prints, from load to unload
};

void PrintTo(const ExportCase& row, std::ostream* out) {
    *out << row.name;
}

class ExportedFunctions : public testing::TestWithParam<ExportCase> {};

// The order matters: the variable is set before the library is loaded, standard error is captured
// before that load, and the captured text is taken after the unload, because the summary is
// printed then.
TEST_P(ExportedFunctions, ForwardToTheSimulator) {
    const auto& row = GetParam();
    if (row.config) {
        ::setenv("BRAXEL_SIM", row.config->c_str(), 1);
    } else {
        ::unsetenv("BRAXEL_SIM");
    }
    testing::internal::CaptureStderr();
    // RTLD_NOW makes an unresolved symbol fail here and not in a later call; RTLD_LOCAL keeps the
    // library's names out of the rest of the test program.
    void* handle = ::dlopen(FIFO_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The capture must be ended before the test is left, since GoogleTest allows one at a time
        // and the next row would abort.
        testing::internal::GetCapturedStderr();
        FAIL() << "cannot load " << FIFO_SIM_LIBRARY << ": " << ::dlerror();
    }
    const auto function = [&](const char* name) {
        void* address = ::dlsym(handle, name);
        // A missing function is recorded without leaving the test, so all missing names are
        // reported and the library is still closed.
        EXPECT_NE(address, nullptr) << "the library lacks " << name;
        return address;
    };
    // decltype takes the type from the declaration in the header and does not use the function, so
    // the test program needs no definition of it to link against.
    const auto highest = reinterpret_cast<decltype(&::BRD_GetHighestBoardIndex)>(
        function("BRD_GetHighestBoardIndex"));
    const auto getName = reinterpret_cast<decltype(&::BRD_GetNameA)>(function("BRD_GetNameA"));
    const auto getId = reinterpret_cast<decltype(&::BRD_GetDeviceID)>(function("BRD_GetDeviceID"));
    const auto reset = reinterpret_cast<decltype(&::BRD_Reset)>(function("BRD_Reset"));
    const auto differential =
        reinterpret_cast<decltype(&::ADC_SetDifferential)>(function("ADC_SetDifferential"));
    const auto rate = reinterpret_cast<decltype(&::ADC_SetRate)>(function("ADC_SetRate"));
    const auto in32 = reinterpret_cast<decltype(&::PIO_In32)>(function("PIO_In32"));
    const auto out32 = reinterpret_cast<decltype(&::PIO_Out32)>(function("PIO_Out32"));
    // Nothing is called unless all eight were found, so a library that lacks one does not lead to
    // a call through a null pointer.
    if (highest && getName && getId && reset && differential && rate && in32 && out32) {
        EXPECT_EQ(highest(), row.highestIndex);
        const bool boards = row.highestIndex >= 0;
        std::array<char, 32> name{};
        std::uint32_t length = 0;
        EXPECT_EQ(getName(0, name.size(), name.data(), &length), boards ? 0u : 2u);
        std::uint32_t id = 0;
        EXPECT_EQ(getId(0, &id), boards ? 0u : 2u);
        // Status 3 answers a bad argument and 2 a board that is not there. Without boards this
        // null pointer still gives 2, so the index is checked before the argument; the offset
        // 0x300 below shows the same order.
        EXPECT_EQ(getId(0, nullptr), boards ? 3u : 2u);
        EXPECT_EQ(reset(0), boards ? 0u : 2u);
        EXPECT_EQ(differential(0, 0), boards ? 0u : 2u);
        EXPECT_EQ(rate(0, 0, 0.0), boards ? 0u : 2u);
        EXPECT_EQ(out32(0, 0x300, 0), boards ? 3u : 2u);
        EXPECT_EQ(in32(0, fpgaRevision), boards ? 0x00031507u : badRead);
        if (boards) {
            // The name is cut by its length, since the library adds no terminator. Its 17
            // characters fit the 32-byte buffer, so length does not go beyond what was copied.
            EXPECT_EQ(std::string(name.data(), length), "Simulated board 0");
            EXPECT_EQ(id, 0x4230u);
            // One pass on the steady clock: a conversion of busy_us=2 ends by itself.
            EXPECT_EQ(out32(0, fifoCommand, fifoReset), 0u);
            EXPECT_EQ(out32(0, adc0Control, controlWord(0, false, 1)), 0u);
            // The exported library runs on real time, so the poll is bounded to 5 s: a conversion
            // that did not end would fail the depth check below instead of hanging the test.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while ((in32(0, adc0Control) & busyBit) != 0 &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            EXPECT_EQ(in32(0, fifoDepth), 1u);
            EXPECT_EQ(in32(0, fifoData), sourceWord(0, 0, false, 1));
        }
    }
    ::dlclose(handle);
    ::unsetenv("BRAXEL_SIM");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.standardError);
}

// The summary row counts one pass from the single FIFO reset in the test, and one start with one
// word makes it a healthy one. The malformed row must print its line once although all eight
// functions are called after it.
INSTANTIATE_TEST_SUITE_P(
    Sim, ExportedFunctions,
    testing::Values(
        ExportCase{"unset", std::nullopt, 1, ""},
        ExportCase{"summary_at_unload", "report=1", 1,
                   "BRAXEL_SIM: passes=1 faulted_passes=0 lost=0 dup=0 depth_off=0 garbage=0 "
                   "stale=0 rotate=0 stuck=0 late=0 slow=0 offset=0 overflow_words=0\n"},
        ExportCase{"malformed", "boards=1;board1.id=2", -1,
                   "BRAXEL_SIM: board 1 does not exist (boards=1) in \"board1.id=2\"; the "
                   "simulated library reports no boards\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
