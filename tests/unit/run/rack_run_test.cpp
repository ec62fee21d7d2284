// The rack run: the run core's passes of many boards interleaved on one thread or
// shared out to several, each board's tick count, and how the run ends. Time is a
// FakeCounter's where one thread runs the boards (nothing depends on the machine's
// speed); the tests on several threads take the system's counter and check only what
// the program controls.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_faults.h"
#include "depth_check/depth_pass.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"
#include "run/rack_run.h"
#include "run/run.h"

namespace fifo {
namespace {

using namespace std::chrono_literals;
using record::EndReason;
using run::RackTicks;
using run::SteadyClock;
using test::errorBoards;
using test::ErrorCase;
using test::errorPasses;
using test::FakeCounter;
using test::TestWindow;

// --- RackTicks --------------------------------------------------------------------------

// One board's pass in a scripted order of events: begun or ended at `ms`.
struct TickEvent {
    enum Kind { begin, end, finish } kind;
    std::size_t board;
    int ms = 0;
    bool late = false;
};

struct TicksCase {
    const char* name;
    std::size_t boards;
    std::vector<TickEvent> events;
    std::uint64_t ticks;  // counted at the end
    std::uint64_t late;
    int passMs;     // all ticks' times together
    int longestMs;  // the longest tick's
};

void PrintTo(const TicksCase& c, std::ostream* os) {
    *os << c.name;
}

class RackTicksTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(RackTicksTest, CountsEveryBoardsNthPassAsTickN) {
    const TicksCase& c = GetParam();
    RackTicks ticks(c.boards);
    const SteadyClock::time_point zero{};
    std::map<std::size_t, std::uint64_t> underWay;
    for (const TickEvent& e : c.events) {
        const SteadyClock::time_point at = zero + std::chrono::milliseconds(e.ms);
        switch (e.kind) {
            case TickEvent::begin:
                underWay[e.board] = ticks.begun(e.board, at);
                break;
            case TickEvent::end:
                ticks.ended(e.board, underWay.at(e.board), at, e.late);
                break;
            case TickEvent::finish:
                ticks.finished(e.board);
                break;
        }
    }
    const run::TickCount count = ticks.count();
    EXPECT_EQ(count.ticks, c.ticks) << c.name;
    EXPECT_EQ(count.late, c.late) << c.name;
    EXPECT_EQ(count.passTime, std::chrono::milliseconds(c.passMs)) << c.name;
    EXPECT_EQ(count.longest, std::chrono::milliseconds(c.longestMs)) << c.name;
}

using E = TickEvent;
INSTANTIATE_TEST_SUITE_P(
    Scripts, RackTicksTest,
    ::testing::Values(
        // Two boards in step: a tick takes as long as its longest pass.
        TicksCase{"BoardsInStep",
                  2,
                  {{E::begin, 0, 0},
                   {E::begin, 1, 0},
                   {E::end, 0, 1},
                   {E::end, 1, 2},
                   {E::begin, 0, 100},
                   {E::begin, 1, 100},
                   {E::end, 1, 101},
                   {E::end, 0, 103}},
                  2,
                  0,
                  5,
                  3},
        // Board 1's slow pass 1 makes its pass 2 late: tick 2 is late, and takes its
        // longest pass's 1 ms, not the 61 ms from board 0's start to board 1's end.
        TicksCase{"OneLatePassMakesItsTickLate",
                  2,
                  {{E::begin, 0, 0},
                   {E::begin, 1, 0},
                   {E::end, 0, 1},
                   {E::end, 1, 150},
                   {E::begin, 0, 100},
                   {E::end, 0, 101},
                   {E::begin, 1, 160},
                   {E::end, 1, 161, true}},
                  2,
                  1,
                  150 + 1,
                  150},
        // A board behind the others keeps their ticks open until it has passed them.
        TicksCase{"ABoardBehindKeepsTicksOpen",
                  2,
                  {{E::begin, 0, 0},
                   {E::begin, 1, 0},
                   {E::end, 0, 1},
                   {E::begin, 0, 10},
                   {E::end, 0, 11},
                   {E::begin, 0, 20},
                   {E::end, 0, 21},
                   {E::end, 1, 30},
                   {E::begin, 1, 30},
                   {E::end, 1, 40, true}},
                  3,
                  1,
                  30 + 10 + 1,
                  30},
        // A board that left takes no pass of the later ticks; they are over without it.
        TicksCase{"ABoardThatLeftHoldsNoTick",
                  2,
                  {{E::begin, 0, 0},
                   {E::begin, 1, 0},
                   {E::end, 0, 1},
                   {E::end, 1, 2},
                   {E::finish, 1},
                   {E::begin, 0, 10},
                   {E::end, 0, 12}},
                  2,
                  0,
                  4,
                  2},
        // A tick whose pass is still under way at the end counts as it stands.
        TicksCase{"ATickUnderWayCountsAsItStands",
                  2,
                  {{E::begin, 0, 0}, {E::begin, 1, 0}, {E::end, 0, 4}},
                  1,
                  0,
                  4,
                  4}),
    [](const ::testing::TestParamInfo<TicksCase>& info) { return std::string(info.param.name); });

TEST(RackTicksTest, ABoardFarBehindHoldsAtMostMaxOpenTicks) {
    RackTicks ticks(2);
    const SteadyClock::time_point zero{};
    const std::uint64_t first = ticks.begun(1, zero);  // board 1's pass that never ends
    const std::uint64_t ahead = RackTicks::maxOpen + 10;
    for (std::uint64_t n = 0; n < ahead; ++n) {
        const std::uint64_t tick = ticks.begun(0, zero + std::chrono::milliseconds(n));
        ticks.ended(0, tick, zero + std::chrono::milliseconds(n), false);
    }
    EXPECT_EQ(ticks.inProgress(), ahead);
    EXPECT_EQ(ticks.count().ticks, ahead);
    // The oldest ticks were counted as they stood; board 1's pass of tick 1 ending now
    // is left out, and nothing breaks.
    ticks.ended(1, first, zero + 1h, true);
    EXPECT_EQ(ticks.count().ticks, ahead);
    EXPECT_EQ(ticks.count().late, 0u);
}

// --- Rack runs on one thread, on a fake counter ------------------------------------------

// The boards' libraries behind the one driver library the run calls, by board index.
class RackLibrary final : public board::ForwardingLibrary {
  public:
    explicit RackLibrary(std::vector<std::unique_ptr<test::ScriptedLibrary>>& boards)
        : ForwardingLibrary(*boards.front()), boards_(boards) {}

    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        return of(board).PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        return of(board).PIO_Out32(board, offset, value);
    }

  private:
    test::ScriptedLibrary& of(std::int64_t board) {
        return *boards_.at(static_cast<std::size_t>(board));
    }
    std::vector<std::unique_ptr<test::ScriptedLibrary>>& boards_;
};

// The front end of the tests: counts what it is given, and may act when a pass is done.
class TestFrontEnd final : public run::RackFrontEnd {
  public:
    // On the board's thread: one at a time.
    void passDone(std::size_t slot, const run::PassResult&) override {
        const std::lock_guard lock(mutex);
        ++done[slot];
        if (onPass) {
            onPass(slot);
        }
    }
    bool writeOut() override {
        ++upkeeps;
        return !outputGone;
    }
    void progress(run::SteadyClock::time_point) override {}

    std::mutex mutex;
    std::map<std::size_t, int> done;
    std::function<void(std::size_t)> onPass;
    std::atomic<int> upkeeps{0};
    bool outputGone = false;
};

run::RunInfo rackInfo(int boards) {
    run::RunInfo info;
    info.program = "rack_run_test";
    for (int k = 0; k < boards; ++k) {
        record::BoardInfo board;
        board.index = k;
        board.name = "board " + std::to_string(k);
        board.adcs = 1;
        info.boards.push_back(board);
    }
    return info;
}

// Boards of one ADC on scripted libraries, each in a window of its own.
struct FakeRack {
    explicit FakeRack(int boards, int busyReads = 2) : counter(10'000'000, 10) {
        for (int k = 0; k < boards; ++k) {
            auto& library = libraries.emplace_back(std::make_unique<test::ScriptedLibrary>());
            library->busyReads = busyReads;
            auto& window = windows.emplace_back(std::make_unique<TestWindow>());
            window->selected = k;
            ops.push_back(window.get());
        }
        library = std::make_unique<RackLibrary>(libraries);
    }

    run::RackOutcome run(run::Run& r, TestFrontEnd& frontEnd, std::size_t threads = 1,
                         std::chrono::nanoseconds interval = 0ns) {
        run::RackSettings settings;
        settings.interval = interval;
        settings.threads = threads;
        return run::runRack(r, ops, *library, counter, settings, frontEnd);
    }

    FakeCounter counter;  // 1 us a reading
    std::vector<std::unique_ptr<test::ScriptedLibrary>> libraries;
    std::unique_ptr<RackLibrary> library;
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::vector<common::WindowOps*> ops;
};

// --- An error ends only its own board's pass -------------------------------------------

// Board `slot`'s fault: in its pass 2, as the case says.
void fault(FakeRack& rack, const ErrorCase& c, std::size_t slot) {
    test::scriptFault(*rack.libraries.at(slot), c);
    if (c.paneThrows) {
        rack.windows.at(slot)->throwInPass = 2;
    }
}

class RackErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RackErrorTest, EndsOnlyThatBoardsPass) {
    const ErrorCase& c = GetParam();
    FakeRack rack(errorBoards);
    fault(rack, c, 1);
    run::StopRules rules;
    rules.passes = errorPasses;
    run::Run r(rackInfo(errorBoards), rules, nullptr);
    TestFrontEnd frontEnd;
    const run::RackOutcome outcome = rack.run(r, frontEnd);
    EXPECT_EQ(outcome.reason, EndReason::passes) << c.name;

    for (int k = 0; k < errorBoards; ++k) {
        // The same board alone, its passes one after another as a one-board run does.
        FakeRack alone(errorBoards);
        fault(alone, c, 1);
        run::Run single(rackInfo(errorBoards), rules, nullptr);
        for (std::uint64_t p = 0; p < errorPasses; ++p) {
            single.pass(static_cast<std::size_t>(k), *alone.windows[static_cast<std::size_t>(k)],
                        *alone.library, alone.counter);
        }
        const auto slot = static_cast<std::size_t>(k);
        SCOPED_TRACE(std::string(c.name) + ", board " + std::to_string(k));
        EXPECT_EQ(rack.windows[slot]->trace, alone.windows[slot]->trace);
        EXPECT_EQ(rack.windows[slot]->results, alone.windows[slot]->results);
        EXPECT_EQ(r.boardSummaryLine(slot), single.boardSummaryLine(slot));
        EXPECT_EQ(frontEnd.done[slot], static_cast<int>(errorPasses));
        const record::BoardTally& tally = r.tallies().at(slot);
        EXPECT_EQ(tally.passes, errorPasses);
        EXPECT_EQ(tally.failed, k == 1 && (c.error.empty() ? c.readFails : true) ? 1u : 0u);
        if (k == 1 && !c.error.empty()) {
            ASSERT_TRUE(tally.last.has_value());
            EXPECT_EQ(tally.last->pass, 2u);
            EXPECT_NE(tally.last->what.find(c.error), std::string::npos) << tally.last->what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RackErrorTest, ::testing::ValuesIn(test::errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- How the run ends --------------------------------------------------------------------

// Every pass of boards of this many busy reads, back to back: the boards' passes are
// under way at once.
TEST(RackEnd, FailureStopsEveryBoardBeginningAPassButLetsThoseUnderWayEnd) {
    FakeRack rack(4);
    rack.libraries[2]->onIn32 =
        [passes = 0](std::int64_t, std::uint32_t offset) mutable -> std::optional<std::uint32_t> {
        passes += offset == 0x28 ? 1 : 0;
        if (offset == 0x28 && passes == 3) {
            return 7u;  // board 2's pass 3 fails
        }
        return std::nullopt;
    };
    run::StopRules rules;
    rules.stopOnFailure = true;
    run::Run r(rackInfo(4), rules, nullptr);
    TestFrontEnd frontEnd;
    const run::RackOutcome outcome = rack.run(r, frontEnd);
    EXPECT_EQ(outcome.reason, EndReason::failure);
    // Passes back to back, in step: boards 0 and 1 have ended their passes 3 and begun
    // their passes 4 when board 2's pass 3 ends, and board 3's pass 3 is under way.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(r.tallies()[k].passes, k < 2 ? 4u : 3u) << "board " << k;
        EXPECT_EQ(r.tallies()[k].failed, k == 2 ? 1u : 0u) << "board " << k;
    }
}

struct StopCase {
    const char* name;
    int requests;         // made as board 0's pass 3 reads the FIFO depth
    std::size_t lagging;  // a board whose conversions take 100 polls each, or none (99)
    EndReason reason;
    // Made instead at board 0's first access of pass 3, before the others have begun
    // theirs.
    bool atTickStart = false;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class RackStopTest : public ::testing::TestWithParam<StopCase> {};

// A first request ends the run after the tick in progress: every board that keeps up
// ends with the same passes; a board more than a tick behind ends with its pass under
// way. A second ends the passes under way at their next register access. The boards'
// passes 3 are under way when the requests come: tick 3 is the tick in progress.
TEST_P(RackStopTest, EndsAsTheRequestsSay) {
    const StopCase& c = GetParam();
    FakeRack rack(4);
    if (c.lagging < 4) {
        rack.libraries[c.lagging]->busyReads = 100;
    }
    run::StopRequests stops;
    run::Run r(rackInfo(4), run::StopRules{}, nullptr, &stops);
    TestFrontEnd frontEnd;
    rack.libraries[0]->onIn32 = [&, depthReads = 0, requested = false](
                                    std::int64_t,
                                    std::uint32_t offset) mutable -> std::optional<std::uint32_t> {
        depthReads += offset == 0x28 ? 1 : 0;
        const bool now = c.atTickStart ? depthReads == 2 && offset == 0x38 : depthReads == 3;
        if (now && !requested) {
            requested = true;
            EXPECT_EQ(c.atTickStart, frontEnd.done[1] < 2)
                << "board 1 had not yet ended its pass 2";
            for (int i = 0; i < c.requests; ++i) {
                stops.request(run::StopKind::interrupt);
            }
        }
        return std::nullopt;
    };
    const run::RackOutcome outcome = rack.run(r, frontEnd);
    EXPECT_EQ(outcome.reason, c.reason) << c.name;
    const run::TickCount ticks = r.ticks().value_or(run::TickCount{});
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(std::string(c.name) + ", board " + std::to_string(k));
        const std::uint64_t passes = r.tallies()[k].passes;
        if (c.requests == 2) {
            // Every pass 3 was cut short at its next access: not counted.
            EXPECT_EQ(passes, 2u);
            EXPECT_EQ(frontEnd.done[k], 3);
        } else if (k == c.lagging) {
            EXPECT_LT(passes + 1, ticks.ticks);
            EXPECT_EQ(frontEnd.done[k], static_cast<int>(passes));
        } else {
            EXPECT_EQ(passes, 3u);
        }
        EXPECT_EQ(r.tallies()[k].failed, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RackStopTest,
    ::testing::Values(StopCase{"FirstEndsAfterTheTick", 1, 99, EndReason::interrupted},
                      StopCase{"ABoardFarBehindEndsWithItsPass", 1, 3, EndReason::interrupted},
                      StopCase{"FirstAsATickBeginsLetsEveryBoardTakeIt", 1, 99,
                               EndReason::interrupted, true},
                      StopCase{"SecondCutsThePassesShort", 2, 99, EndReason::interrupted}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(RackEnd, OutputGoneEndsAfterTheTickWithItsReason) {
    FakeRack rack(3);
    run::Run r(rackInfo(3), run::StopRules{}, nullptr);
    TestFrontEnd frontEnd;
    frontEnd.outputGone = true;
    // Passes back to back on a fake counter never give the thread an idle moment: the
    // front end's upkeep comes every busyUpkeepEvery of the system's time.
    const run::RackOutcome outcome = rack.run(r, frontEnd);
    EXPECT_EQ(outcome.reason, EndReason::outputClosed);
    EXPECT_GE(frontEnd.upkeeps.load(), 1);
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(r.tallies()[k].passes, r.tallies()[0].passes) << "board " << k;
    }
}

TEST(RackEnd, AnExceptionOutsideAPassEndsTheRunAndComesOut) {
    FakeRack rack(3);
    run::Run r(rackInfo(3), run::StopRules{}, nullptr);
    TestFrontEnd frontEnd;
    frontEnd.onPass = [&](std::size_t slot) {
        if (slot == 1 && frontEnd.done[1] == 2) {
            throw std::runtime_error("front end broke");
        }
    };
    EXPECT_THROW(rack.run(r, frontEnd), std::runtime_error);
    EXPECT_LE(r.tallies()[0].passes, 3u);
}

// --- Several threads ------------------------------------------------------------------------

// The system's counter, as several threads read it at once.
TEST(RackThreads, EveryBoardRunsItsPassesOnceOnWhicheverThread) {
    for (const std::size_t threads : {2u, 3u, 5u, 8u}) {
        FakeRack rack(5);
        run::StopRules rules;
        rules.passes = 6;
        run::Run r(rackInfo(5), rules, nullptr);
        TestFrontEnd frontEnd;
        std::map<std::size_t, std::thread::id> threadOf;
        std::set<std::thread::id> seen;
        frontEnd.onPass = [&](std::size_t slot) {
            const auto [at, fresh] = threadOf.emplace(slot, std::this_thread::get_id());
            EXPECT_EQ(at->second, std::this_thread::get_id()) << "board " << slot;
            seen.insert(std::this_thread::get_id());
        };
        run::RackSettings settings;
        settings.interval = 0ns;
        settings.threads = threads;
        const run::RackOutcome outcome = run::runRack(
            r, rack.ops, *rack.library, board::systemPerfCounter(), settings, frontEnd);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(outcome.reason, EndReason::passes);
        EXPECT_EQ(seen.size(), std::min<std::size_t>(threads, 5));
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(r.tallies()[k].passes, 6u) << "board " << k;
            EXPECT_EQ(rack.windows[k]->passes, 6u) << "board " << k;
        }
        EXPECT_EQ(r.ticks()->ticks, 6u);
    }
}

}  // namespace
}  // namespace fifo
