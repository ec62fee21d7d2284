// The ticks of a run on one pass clock (run::runTicks): a pass on every board each tick,
// the front end writing out after each, and the rules that end the run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fakes/board_model.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/test_sink.h"
#include "run/record_writer.h"
#include "run/tick_run.h"

namespace fifo {
namespace {

using namespace std::chrono_literals;
using record::EndReason;

// Counts what it is asked to do; its output is gone from the write-out `goneAt` on
// (from 1), and `onProgress` may act while the run waits.
class TestFrontEnd final : public run::FrontEnd {
  public:
    bool writeOut() override {
        ++writeOuts;
        if (onWriteOut) {
            onWriteOut();
        }
        return goneAt == 0 || writeOuts < goneAt;
    }
    void progress(run::SteadyClock::time_point) override {
        ++progresses;
        if (onProgress) {
            onProgress();
        }
    }

    int writeOuts = 0;
    int progresses = 0;
    int goneAt = 0;
    std::function<void()> onWriteOut;
    std::function<void()> onProgress;
};

run::RunInfo twoBoards() {
    run::RunInfo info;
    info.program = "tick_run_test";
    info.boards.push_back({0, "Board A", 0x4230, 2, 0x31507, std::nullopt});
    info.boards.push_back({1, "Board B", 0x4230, 2, 0x31507, std::nullopt});
    return info;
}

struct Rig {
    test::RecordingWindow first;
    test::RecordingWindow second;
    test::BoardModel board;
    test::FakeCounter counter{10'000'000, 1'000};
    run::StopRequests stops;
    TestFrontEnd frontEnd;

    Rig() {
        first.twoAdcs = true;
        second.twoAdcs = true;
        second.selected = 1;
    }

    EndReason run(run::Run& r, run::SteadyClock::duration interval = 0ms) {
        common::WindowOps* const windows[] = {&first, &second};
        return run::runTicks(r, windows, board, counter, interval, frontEnd);
    }
};

run::StopRules passes(std::uint64_t n) {
    run::StopRules rules;
    rules.passes = n;
    return rules;
}

TEST(TickRun, EachTickIsAPassOnEveryBoardThenAWriteOut) {
    Rig rig;
    run::Run r(twoBoards(), passes(3), nullptr, &rig.stops);
    EXPECT_EQ(rig.run(r), EndReason::passes);
    EXPECT_EQ(r.tallies()[0].passes, 3u);
    EXPECT_EQ(r.tallies()[1].passes, 3u);
    EXPECT_EQ(rig.frontEnd.writeOuts, 3);
    ASSERT_TRUE(r.ticks().has_value());
    EXPECT_EQ(r.ticks()->ticks, 3u);
}

struct EndCase {
    const char* name;
    int goneAt;                              // the write-out the output is gone at; 0: never
    std::optional<run::StopKind> requestAt;  // made during the first write-out
    EndReason reason;
    std::uint64_t passesEach;
};

class TickRunEndTest : public ::testing::TestWithParam<EndCase> {};

// The output gone ends the run after its tick, with the reason of a stop request that came
// with it (a hang-up takes the terminal along), else output_closed; a stop request alone
// ends it after the tick too.
TEST_P(TickRunEndTest, EndsAfterTheTickWithItsReason) {
    const EndCase& c = GetParam();
    Rig rig;
    rig.frontEnd.goneAt = c.goneAt;
    rig.frontEnd.onWriteOut = [&] {
        if (c.requestAt && rig.frontEnd.writeOuts == 1) {
            rig.stops.request(*c.requestAt);
        }
    };
    run::Run r(twoBoards(), passes(10), nullptr, &rig.stops);
    EXPECT_EQ(rig.run(r), c.reason);
    EXPECT_EQ(r.tallies()[0].passes, c.passesEach);
    EXPECT_EQ(r.tallies()[1].passes, c.passesEach);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TickRunEndTest,
    ::testing::Values(
        EndCase{"OutputGone", 2, std::nullopt, EndReason::outputClosed, 2},
        EndCase{"OutputGoneWithAHangup", 1, run::StopKind::hangup, EndReason::hangup, 1},
        EndCase{"OutputGoneWithATerminate", 1, run::StopKind::terminate, EndReason::terminated, 1},
        EndCase{"AStopRequest", 0, run::StopKind::interrupt, EndReason::interrupted, 1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(TickRun, ARecordThatStoppedEndsTheRunAfterTheTick) {
    Rig rig;
    test::TestSink::State sink;
    sink.failWrites = true;
    run::Run r(twoBoards(), passes(10),
               std::make_unique<run::RecordWriter>(std::make_unique<test::TestSink>(sink)),
               &rig.stops);
    // The writer stops the record on its own thread, at the run_start line.
    for (int k = 0; k < 500 && !r.recordStopped(); ++k) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(r.recordStopped().has_value());
    EXPECT_EQ(rig.run(r), EndReason::recordError);
    EXPECT_EQ(r.tallies()[0].passes, 1u);
    EXPECT_EQ(r.tallies()[1].passes, 1u);
}

// Between ticks the run waits for the clock, the front end keeping its progress; a stop
// request or the run's duration ends the wait long before an hour's interval.
TEST(TickRun, AStopRequestOrTheDurationEndsTheWait) {
    {
        Rig rig;
        rig.frontEnd.onProgress = [&] {
            if (rig.frontEnd.progresses == 3) {
                rig.stops.request(run::StopKind::interrupt);
            }
        };
        run::Run r(twoBoards(), {}, nullptr, &rig.stops);
        EXPECT_EQ(rig.run(r, 1h), EndReason::interrupted);
        EXPECT_EQ(r.tallies()[0].passes, 1u);
        EXPECT_GE(rig.frontEnd.progresses, 3);
    }
    {
        Rig rig;
        run::StopRules rules;
        rules.duration = 50ms;
        run::Run r(twoBoards(), rules, nullptr, &rig.stops);
        EXPECT_EQ(rig.run(r, 1h), EndReason::duration);
        EXPECT_EQ(r.tallies()[0].passes, 1u);
    }
}

}  // namespace
}  // namespace fifo
