// The interleaving driver: the passes of many boards on one thread, each board's lines
// as its passes alone make them, each board on its own schedule. Time is a FakeCounter's,
// moved on by the passes' and the driver's own readings and, while nothing is due, by
// the test: nothing here depends on the machine's speed or load, except the last test,
// which checks only what the program controls.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board_faults.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"
#include "fakes/sim_library.h"
#include "run/interleaver.h"

namespace fifo {
namespace {

using namespace std::chrono_literals;
using run::Interleaver;
using test::errorBoards;
using test::ErrorCase;
using test::errorPasses;
using test::FakeCounter;
using test::TestWindow;

constexpr std::int64_t counterHz = 10'000'000;  // 10 ticks a microsecond
constexpr std::int64_t settleTicks = 30 * 10;   // a pass's 30 us wait

// The lines of a pane with each run of identical lines counted once: a conversion that
// stays busy is polled more or less often as the thread is shared.
std::vector<std::string> collapsed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (out.empty() || out.back() != line) {
            out.push_back(line);
        }
    }
    return out;
}

std::string errorText(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// One board of a run: its window, and what each of its passes found and how it ended.
class Board final : public run::InterleavedBoard {
  public:
    Board(board::BoardLibrary& library, board::PerfCounter& counter, int index,
          std::uint64_t passes)
        : library_(library), counter_(counter), passes_(passes) {
        window.selected = index;
    }

    std::optional<depth_check::ResumablePass> nextPass() override {
        if (outcomes.size() == passes_) {
            return std::nullopt;
        }
        return resumablePass(window, library_, counter_, outcome_, depth_check::PassYield::always);
    }
    void passEnded(std::exception_ptr error) override {
        outcomes.push_back(outcome_);
        errors.push_back(errorText(error));
        if (onEnd) {
            onEnd();
        }
    }
    bool takesNextPass() override { return !saysWhenDone || outcomes.size() < passes_; }
    bool saysWhenDone = false;  // else the driver learns it from nextPass

    // The same passes one after another, each alone on the thread, as a single-board run
    // makes them.
    void runAlone() {
        while (outcomes.size() < passes_) {
            std::exception_ptr error;
            try {
                depth_check::runPass(window, library_, counter_, outcome_);
            } catch (...) {
                error = std::current_exception();
            }
            passEnded(error);
        }
    }

    TestWindow window;
    std::vector<depth_check::PassOutcome> outcomes;
    std::vector<std::string> errors;  // empty for a pass that ran to its end
    std::function<void()> onEnd;

  private:
    board::BoardLibrary& library_;
    board::PerfCounter& counter_;
    std::uint64_t passes_;
    depth_check::PassOutcome outcome_;
};

// Steps the driver to its end, stopping it once the counter reaches `stopAt`; while
// nothing is due, time jumps to when something is. Returns the most passes under way at
// once.
std::size_t drive(Interleaver& driver, FakeCounter& counter,
                  std::int64_t stopAt = std::numeric_limits<std::int64_t>::max()) {
    std::size_t most = 0;
    for (;;) {
        if (counter.ticks >= stopAt) {
            driver.stop();
        }
        const Interleaver::Step step = driver.step();
        most = std::max(most, driver.passesUnderWay());
        if (step.kind == Interleaver::Step::finished) {
            return most;
        }
        if (step.kind == Interleaver::Step::waiting) {
            EXPECT_FALSE(board::counterReached(counter.ticks, step.until))
                << "waiting for a time passed";
            counter.ticks = step.until;
        }
    }
}

// Every register access of a run with the counter's time, to check the waits.
class TimedLibrary final : public board::ForwardingLibrary {
  public:
    struct Access {
        std::int64_t board;
        std::int64_t ticks;
        std::uint32_t offset;
        bool write;
        std::uint32_t value;
    };
    TimedLibrary(board::BoardLibrary& inner, FakeCounter& counter)
        : ForwardingLibrary(inner), counter_(counter) {}

    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        accesses.push_back({board, counter_.ticks, offset, false, 0});
        return accesses.back().value = board::ForwardingLibrary::PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        accesses.push_back({board, counter_.ticks, offset, true, value});
        return board::ForwardingLibrary::PIO_Out32(board, offset, value);
    }

    std::vector<Access> accesses;

  private:
    FakeCounter& counter_;
};

// Whether the pass waits 30 us after this access: the FIFO reset, a start (with doSleep),
// the depth read and each word read.
bool waitFollows(const TimedLibrary::Access& a, bool sleep) {
    if (a.write) {
        return a.offset == 0x00 || (sleep && (a.offset == 0x38 || a.offset == 0x3C));
    }
    return a.offset == 0x28 || a.offset == 0x30;
}

// --- Each board's lines in an overlapped run are its lines alone ----------------------

struct MixCase {
    const char* name;
    int boards;
    std::string faults;  // BRAXEL_SIM items after the board count
    bool differential = false;
    bool sleep = true;
    int range = 1;
};

void PrintTo(const MixCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint64_t mixPasses = 6;

// The simulated boards in-process on a counter of their own, each board run start made
// (reset, input mode, rate) and identified, and a Board per board with the case's settings.
struct SimRack {
    SimRack(const MixCase& c, const std::vector<int>& indexes)
        : counter(counterHz, 10),
          time(counter),
          sim("boards=" + std::to_string(c.boards) + ";report=0;" + c.faults, time),
          library(sim, counter) {
        for (const int k : indexes) {
            depth_check::startRun(library, k, c.differential);
            auto& board =
                boards.emplace_back(std::make_unique<Board>(library, counter, k, mixPasses));
            board->window.twoAdcs = discovery::readIdentification(library, k).twoAdcs;
            board->window.differential = c.differential;
            board->window.sleep = c.sleep;
            board->window.range = c.range;
        }
    }

    FakeCounter counter;  // 1 us a reading: a stuck conversion's 5 ms is 5,000 polls
    test::CounterTime time;
    test::SimLibrary sim;
    TimedLibrary library;
    std::vector<std::unique_ptr<Board>> boards;
};

class OverlappedRun : public ::testing::TestWithParam<MixCase> {};

TEST_P(OverlappedRun, GivesEveryBoardTheLinesOfItsRunAlone) {
    const MixCase& c = GetParam();
    std::vector<int> all(static_cast<std::size_t>(c.boards));
    std::iota(all.begin(), all.end(), 0);
    SimRack rack(c, all);
    ASSERT_EQ(rack.sim.problem(), "") << c.name;
    Interleaver driver(rack.counter, {.interval = 0ms});
    for (const auto& board : rack.boards) {
        driver.add(*board);
    }
    EXPECT_GT(drive(driver, rack.counter), 1u) << "the passes never overlapped";

    for (const int k : all) {
        SimRack alone(c, {k});
        Board& mine = *alone.boards.front();
        mine.runAlone();
        const Board& shared = *rack.boards[static_cast<std::size_t>(k)];
        SCOPED_TRACE(std::string(c.name) + ", board " + std::to_string(k));
        EXPECT_EQ(collapsed(shared.window.trace), collapsed(mine.window.trace));
        EXPECT_EQ(shared.window.results, mine.window.results);
        EXPECT_EQ(shared.window.volts, mine.window.volts);  // the last pass's
        EXPECT_EQ(shared.errors, mine.errors);
        ASSERT_EQ(shared.outcomes.size(), mine.outcomes.size());
        for (std::size_t p = 0; p < mine.outcomes.size(); ++p) {
            const depth_check::PassOutcome& a = shared.outcomes[p];
            const depth_check::PassOutcome& b = mine.outcomes[p];
            EXPECT_EQ(a.pass, b.pass);
            EXPECT_EQ(a.depth, b.depth) << "pass " << b.pass;
            EXPECT_EQ(a.stuckConversions, b.stuckConversions) << "pass " << b.pass;
            EXPECT_TRUE(std::ranges::equal(a.wordsRead(), b.wordsRead())) << "pass " << b.pass;
            EXPECT_EQ(a.failed(), b.failed()) << "pass " << b.pass;
        }
    }

    // No board's access after a wait came before the wait was over.
    for (const int k : all) {
        const TimedLibrary::Access* before = nullptr;
        for (const TimedLibrary::Access& a : rack.library.accesses) {
            if (a.board != k) {
                continue;
            }
            if (before != nullptr && waitFollows(*before, c.sleep)) {
                EXPECT_GE(a.ticks - before->ticks, settleTicks)
                    << c.name << ", board " << k << ": access to " << a.offset << " at " << a.ticks
                    << " after one to " << before->offset << " at " << before->ticks;
            }
            before = &a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FaultMixes, OverlappedRun,
    ::testing::Values(
        MixCase{"healthy boards of one and two ADCs", 4, ""},
        MixCase{"words lost and doubled, depths off", 4,
                "board0.fault.lost=@2,5;board0.fault.lost.at=3;board1.fault.dup=@1,3;"
                "board1.fault.dup.at=0;board2.fault.depth_off=always;board2.fault.depth_off.n=-2"},
        MixCase{"depth garbage, stale and rotated words, a full FIFO", 4,
                "board0.fault.garbage=@2,4;board1.fault.stale=@3;board1.fault.stale.n=2;"
                "board1.fifo_capacity=5;board2.fault.rotate=always;board2.fault.rotate.by=2;"
                "board3.fault.garbage=@1,6;board3.fault.garbage.value=40"},
        MixCase{"stuck and late conversions, doSleep off", 4,
                "busy_us=5;board0.fault.stuck=@2,3;board0.fault.stuck.at=5;"
                "board1.fault.late=always;board1.fault.late.at=1;board1.fault.late.us=300;"
                "board2.fault.stuck=always;board2.fault.stuck.at=0",
                false, false},
        MixCase{"differential inputs on range 0, a slow first read", 3,
                "board1.fault.slow=@2;board1.fault.slow.ms=3;board2.fault.lost=@4;"
                "board2.fault.lost.at=1",
                true, true, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

// --- A slow board delays only its own passes -------------------------------------------

TEST(Cadence, BoardsWithStuckConversionsDelayOnlyTheirOwnPasses) {
    // Six boards of two ADCs, every 50 ms, for 3 s. Boards 1 and 4 have every conversion
    // stuck: each of their passes polls 16 x 5 ms. One after another on one thread, a
    // tick would take some 2 x 82 + 4 x 1 ms and the healthy boards would get about 18
    // passes; interleaved, each keeps its own schedule.
    constexpr int boards = 6;
    constexpr std::int64_t span = 3 * counterHz;
    FakeCounter counter(counterHz, 100);  // 10 us a reading
    std::vector<std::unique_ptr<test::ScriptedLibrary>> libraries;
    std::vector<std::unique_ptr<Board>> rack;
    Interleaver driver(counter, {.interval = 50ms});
    for (int k = 0; k < boards; ++k) {
        auto& library = libraries.emplace_back(std::make_unique<test::ScriptedLibrary>());
        library->stuckBusy = k == 1 || k == 4;
        auto& board = rack.emplace_back(std::make_unique<Board>(*library, counter, k, 1'000'000));
        board->window.twoAdcs = true;
        board->window.keepTrace = false;
        driver.add(*board);
    }
    drive(driver, counter, span);

    for (int k = 0; k < boards; ++k) {
        const run::BoardCadence& cadence = driver.cadence(static_cast<std::size_t>(k));
        const Board& board = *rack[static_cast<std::size_t>(k)];
        SCOPED_TRACE("board " + std::to_string(k));
        EXPECT_EQ(board.outcomes.size(), cadence.passes);
        if (k == 1 || k == 4) {
            // Over 80 ms a pass: every pass after the first begins late, at once.
            EXPECT_LE(cadence.passes, 38u);
            EXPECT_GE(cadence.passes, 30u);
            EXPECT_EQ(cadence.lateTicks, cadence.passes - 1);
            EXPECT_TRUE(std::ranges::all_of(board.outcomes, [](const depth_check::PassOutcome& o) {
                return o.stuckConversions == 16;
            }));
        } else {
            EXPECT_GE(cadence.passes, 59u);
            EXPECT_EQ(cadence.lateTicks, 0u);
            EXPECT_EQ(cadence.onTime, cadence.passes);
            EXPECT_TRUE(std::ranges::none_of(
                board.outcomes, [](const depth_check::PassOutcome& o) { return o.failed(); }));
        }
    }
    EXPECT_GT(driver.resumeLateness().count(), 0u);
}

// --- An error ends only its own board's pass -------------------------------------------

// Three one-ADC boards of fake libraries of their own, board 1 with the case's fault in
// its pass 2.
struct FakeRack {
    explicit FakeRack(const ErrorCase& c, int only = -1) : counter(counterHz, 10) {
        for (int k = 0; k < errorBoards; ++k) {
            auto& library = libraries.emplace_back(std::make_unique<test::ScriptedLibrary>());
            library->busyReads = 2;
            if (k == 1) {
                test::scriptFault(*library, c);
            }
            if (only < 0 || only == k) {
                boards.emplace_back(std::make_unique<Board>(*library, counter, k, errorPasses));
            }
        }
        if (c.paneThrows && (only < 0 || only == 1)) {
            board(1).window.throwInPass = 2;
        }
    }

    // Board k of a whole rack, or the one board of a rack of one.
    Board& board(int k) { return *boards[boards.size() == 1 ? 0 : static_cast<std::size_t>(k)]; }

    FakeCounter counter;
    std::vector<std::unique_ptr<test::ScriptedLibrary>> libraries;
    std::vector<std::unique_ptr<Board>> boards;
};

class BoardError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BoardError, EndsOnlyThatBoardsPass) {
    const ErrorCase& c = GetParam();
    FakeRack rack(c);
    Interleaver driver(rack.counter, {.interval = 0ms});
    for (int k = 0; k < errorBoards; ++k) {
        driver.add(rack.board(k));
    }
    EXPECT_GT(drive(driver, rack.counter), 1u) << "the passes never overlapped";

    for (int k = 0; k < errorBoards; ++k) {
        FakeRack alone(c, k);
        alone.board(k).runAlone();
        const Board& shared = rack.board(k);
        SCOPED_TRACE(std::string(c.name) + ", board " + std::to_string(k));
        EXPECT_EQ(collapsed(shared.window.trace), collapsed(alone.board(k).window.trace));
        EXPECT_EQ(shared.window.results, alone.board(k).window.results);
        EXPECT_EQ(shared.errors, alone.board(k).errors);
        ASSERT_EQ(shared.outcomes.size(), errorPasses);
        for (std::size_t p = 0; p < errorPasses; ++p) {
            const bool struck = k == 1 && p == 1;
            EXPECT_EQ(shared.errors[p], struck ? c.error : "") << "pass " << p + 1;
            EXPECT_EQ(shared.outcomes[p].failed(), struck) << "pass " << p + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, BoardError, ::testing::ValuesIn(test::errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A late pass's next one, and stopping with boards kept ----------------------------

// A board whose every pass overruns its interval: each next pass begins the gap after
// the one before ended, not at once, and counts as late.
TEST(Cadence, LateGapPutsTheNextPassThatLongAfterALatePass) {
    FakeCounter counter(counterHz, 100);  // 10 us a reading
    test::ScriptedLibrary stuck;
    stuck.stuckBusy = true;  // 8 x 5 ms of polls a pass
    TimedLibrary library(stuck, counter);
    Board board(library, counter, 0, 4);
    board.window.keepTrace = false;
    Interleaver driver(counter, {.interval = 20ms, .spreadStarts = false, .lateGap = 10ms});
    driver.add(board);
    drive(driver, counter);

    ASSERT_EQ(board.outcomes.size(), 4u);
    EXPECT_EQ(driver.cadence(0).lateTicks, 3u);
    // A pass's first access is the read just before its FIFO reset; the one before that
    // was the pass before's last.
    std::vector<std::size_t> resets;
    for (std::size_t i = 0; i < library.accesses.size(); ++i) {
        const TimedLibrary::Access& a = library.accesses[i];
        if (a.write && a.offset == 0x00) {
            resets.push_back(i);
        }
    }
    ASSERT_EQ(resets.size(), 4u);
    for (std::size_t p = 1; p < 4; ++p) {
        const std::int64_t gap =
            library.accesses[resets[p] - 1].ticks - library.accesses[resets[p] - 2].ticks;
        EXPECT_GE(gap, 10 * counterHz / 1000) << "pass " << p + 1;
        EXPECT_LE(gap, 11 * counterHz / 1000) << "pass " << p + 1;
    }
}

// A board that says it takes no further pass is done at its last pass's end; one that
// does not say so is done when its next pass would have been due.
TEST(Cadence, ABoardDoneWithItsPassesEndsTheRunAtItsLastPass) {
    for (const bool says : {true, false}) {
        FakeCounter counter(counterHz, 10);
        test::ScriptedLibrary library;
        Board board(library, counter, 0, 2);
        board.saysWhenDone = says;
        Interleaver driver(counter, {.interval = 100ms, .spreadStarts = false});
        driver.add(board);
        drive(driver, counter);
        ASSERT_EQ(board.outcomes.size(), 2u);
        EXPECT_TRUE(driver.cadence(0).finished);
        // Pass 2 begins at 100 ms and takes about 1 ms.
        if (says) {
            EXPECT_LT(counter.ticks, 110 * counterHz / 1000) << "ended after its last pass";
        } else {
            EXPECT_GE(counter.ticks, 200 * counterHz / 1000) << "waited for pass 3's time";
        }
    }
}

// stop(keep): the boards it keeps take their next pass when it is due, and are asked
// again when that pass ends; the others begin none.
TEST(Stop, BoardsKeptTakeTheirNextPassOthersNone) {
    FakeCounter counter(counterHz, 10);
    std::vector<std::unique_ptr<test::ScriptedLibrary>> libraries;
    std::vector<std::unique_ptr<Board>> rack;
    Interleaver driver(counter, {.interval = 10ms, .spreadStarts = false});
    for (int k = 0; k < 3; ++k) {
        auto& library = libraries.emplace_back(std::make_unique<test::ScriptedLibrary>());
        rack.emplace_back(std::make_unique<Board>(*library, counter, k, 100));
        driver.add(*rack.back());
    }
    // Once board 0 has ended its pass 2: board 2 may take passes up to its 4th.
    rack[0]->onEnd = [&] {
        if (rack[0]->outcomes.size() == 2) {
            driver.stop(
                [&](std::size_t board) { return board == 2 && rack[2]->outcomes.size() < 4; });
        }
    };
    drive(driver, counter);
    EXPECT_EQ(rack[0]->outcomes.size(), 2u);
    EXPECT_EQ(rack[1]->outcomes.size(), 2u) << "its pass 2 was under way";
    EXPECT_EQ(rack[2]->outcomes.size(), 4u);
    EXPECT_EQ(driver.passesUnderWay(), 0u);
}

// --- The driver on the system's counter ------------------------------------------------

TEST(SystemCounter, RunsEveryBoardAndStopsBeginningPassesWhenAsked) {
    // Real waits and sleeps: only what the program controls is checked, not how long.
    test::SimLibrary sim("boards=3;report=0", sim::steadyTime());
    std::vector<std::unique_ptr<Board>> rack;
    Interleaver driver(board::systemPerfCounter(), {.interval = 5ms});
    for (int k = 0; k < 3; ++k) {
        depth_check::startRun(sim, k, false);
        auto& board = rack.emplace_back(
            std::make_unique<Board>(sim, board::systemPerfCounter(), k, 1'000'000));
        board->window.twoAdcs = discovery::readIdentification(sim, k).twoAdcs;
        driver.add(*board);
    }
    rack[0]->onEnd = [&] {
        if (rack[0]->outcomes.size() == 3) {
            driver.stop();
        }
    };
    driver.run();

    EXPECT_EQ(driver.passesUnderWay(), 0u);
    EXPECT_EQ(rack[0]->outcomes.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const Board& board = *rack[static_cast<std::size_t>(k)];
        EXPECT_GE(board.outcomes.size(), 1u) << "board " << k;
        EXPECT_LE(board.outcomes.size(), 4u) << "board " << k;
        EXPECT_EQ(driver.cadence(static_cast<std::size_t>(k)).passes, board.outcomes.size());
        EXPECT_TRUE(std::ranges::none_of(
            board.outcomes, [](const depth_check::PassOutcome& o) { return o.failed(); }))
            << "board " << k;
    }
}

// --- How late ---------------------------------------------------------------------------

TEST(Lateness, BoundsItsQuantilesWithinAFactorOfTwo) {
    run::Lateness lateness;
    EXPECT_EQ(lateness.quantileBound(0.99), 0);
    for (const std::int64_t ticks : {-5, 0, 0, 3, 5, 9, 100, 100, 100, 1000}) {
        lateness.add(ticks);
    }
    EXPECT_EQ(lateness.count(), 10u);
    EXPECT_EQ(lateness.max(), 1000);
    EXPECT_DOUBLE_EQ(lateness.mean(), 131.7);
    EXPECT_EQ(lateness.quantileBound(0.2), 0);    // the 2nd of 10: 0
    EXPECT_EQ(lateness.quantileBound(0.5), 7);    // the 5th: 5, of the bucket 4-7
    EXPECT_EQ(lateness.quantileBound(0.9), 127);  // the 9th: 100, of 64-127
    EXPECT_EQ(lateness.quantileBound(1.0), 1000);
}

}  // namespace
}  // namespace fifo
