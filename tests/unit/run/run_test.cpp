// The run core: the guarded pass, the counts and stop rules, stop requests, the run's
// record lines, the pass's wall time and what the operator says about the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/board_model.h"
#include "fakes/fake_counter.h"
#include "fakes/recording_window.h"
#include "fakes/test_sink.h"
#include "limits/limits.h"
#include "record/record_format.h"
#include "run/exit_guard.h"
#include "run/record_writer.h"
#include "run/run.h"

namespace fifo {
namespace {

using namespace std::chrono_literals;
using record::EndReason;
using record::RunEndLine;
using run::PassResult;
using run::RecordWriter;
using run::RunInfo;
using run::RunSettings;
using run::StopRules;
using test::BoardModel;
using test::TestSink;

// The recording window, throwing from appendVolts in the passes listed.
class ThrowingWindow : public test::RecordingWindow {
  public:
    std::vector<std::uint64_t> throwIn;
    bool throwNonStandard = false;

    void appendVolts(std::string_view line) override {
        for (const std::uint64_t p : throwIn) {
            if (p == passes) {
                if (throwNonStandard) {
                    throw 42;
                }
                throw std::runtime_error("the list is full");
            }
        }
        RecordingWindow::appendVolts(line);
    }
};

RunInfo oneBoard() {
    RunInfo info;
    info.program = "run_test";
    info.boards.push_back({0, "Board A", 0x4230, 2, 0x31507, std::nullopt});
    return info;
}

struct Fixture {
    ThrowingWindow window;
    BoardModel board;
    test::FakeCounter counter{10'000'000, 1'000};

    Fixture() { window.twoAdcs = true; }
};

// --- The guarded pass -------------------------------------------------------------------

struct GuardCase {
    const char* name;
    bool nonStandard;
    std::optional<std::uint32_t> depth;  // of the throwing pass
    std::vector<std::string> results;    // the results lines of that pass
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class GuardedPassTest : public ::testing::TestWithParam<GuardCase> {};

// An exception in a pass is one results line under the pass's header (written once),
// and a failed pass; the next pass runs as usual.
TEST_P(GuardedPassTest, ExceptionIsOneLineAndAFailedPass) {
    const GuardCase& c = GetParam();
    Fixture f;
    f.window.throwIn = {2};
    f.window.throwNonStandard = c.nonStandard;
    f.board.depths = {std::nullopt, c.depth};
    run::Run run(oneBoard(), {}, nullptr);

    EXPECT_FALSE(run.pass(0, f.window, f.board, f.counter).failed) << c.name;
    f.window.results.clear();
    const PassResult& second = run.pass(0, f.window, f.board, f.counter);
    EXPECT_TRUE(second.failed) << c.name;
    EXPECT_EQ(second.outcome.pass, 2u) << c.name;
    EXPECT_EQ(f.window.results, c.results) << c.name;
    EXPECT_FALSE(run.pass(0, f.window, f.board, f.counter).failed) << c.name;

    EXPECT_EQ(run.passes(), 3u);
    EXPECT_EQ(run.failed(), 1u);
    ASSERT_NE(run.tallies()[0].first(), nullptr);
    EXPECT_EQ(run.tallies()[0].first()->pass, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, GuardedPassTest,
    ::testing::Values(GuardCase{"StdException",
                                false,
                                std::nullopt,
                                {"\r\nPASS: 2", "Error, pass ended early: the list is full"}},
                      GuardCase{"AnythingElse",
                                true,
                                std::nullopt,
                                {"\r\nPASS: 2", "Error, pass ended early: unknown error"}},
                      // The pass wrote its own header and error line first: no second header.
                      GuardCase{"AfterTheDepthReport",
                                false,
                                15u,
                                {"\r\nPASS: 2", "Error, FIFO has wrong amount of data: 15 != 16",
                                 "Error, pass ended early: the list is full"}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// --- Stop rules -------------------------------------------------------------------------

struct StopCase {
    const char* name;
    StopRules rules;
    std::vector<std::uint64_t> failing;  // passes with a wrong depth
    std::uint64_t passesRun;             // when the rules end the run
    std::optional<EndReason> reason;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopRuleTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRuleTest, EndsWhenTheRulesSay) {
    const StopCase& c = GetParam();
    Fixture f;
    for (const std::uint64_t p : c.failing) {
        f.board.depths.resize(std::max<std::size_t>(f.board.depths.size(), p));
        f.board.depths[p - 1] = 15u;
    }
    run::Run run(oneBoard(), c.rules, nullptr);
    std::optional<EndReason> reason;
    constexpr std::uint64_t cap = 20;
    while (run.passes() < cap && !(reason = run.endDue(run.startedAt()))) {
        run.pass(0, f.window, f.board, f.counter);
    }
    EXPECT_EQ(run.passes(), c.passesRun) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StopRuleTest,
    ::testing::Values(
        StopCase{"NoRuleRunsOn", {}, {3}, 20, std::nullopt},
        StopCase{"StopOnFailure", {true, 0, 0, {}}, {3, 5}, 3, EndReason::failure},
        StopCase{"MaxFailures", {false, 2, 0, {}}, {2, 4, 6}, 4, EndReason::failures},
        StopCase{"Passes", {false, 0, 5, {}}, {}, 5, EndReason::passes},
        StopCase{"PassesBeforeMaxFailures", {false, 3, 4, {}}, {1, 2}, 4, EndReason::passes}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A board leaves a run of several boards with the pass that makes its failures the most
// allowed, and the result says so for the front end to say; a run of one board ends
// instead. The run core writes no line of its own about it.
TEST(StopRuleTest, ABoardLeavesARunOfSeveralWithItsLastAllowedFailure) {
    for (const std::size_t boards : {std::size_t{1}, std::size_t{2}}) {
        Fixture f;
        f.board.depths = {15u, std::nullopt, 15u, 15u};
        RunInfo info = oneBoard();
        if (boards == 2) {
            info.boards.push_back({1, "Board B", 0x4230, 2, 0x31507, std::nullopt});
        }
        run::Run run(info, {false, 2, 0, {}}, nullptr);
        std::vector<bool> left;
        while (run.due(0)) {
            left.push_back(run.pass(0, f.window, f.board, f.counter).leftRun);
        }
        EXPECT_EQ(left, (std::vector<bool>{false, false, boards == 2})) << boards << " boards";
        EXPECT_FALSE(run.active(0));
        for (const std::string& line : f.window.results) {
            EXPECT_EQ(line.find("left the run"), std::string::npos) << line;
        }
    }
}

TEST(StopRuleTest, DurationCountsFromTheStart) {
    StopRules rules;
    rules.duration = 90s;
    run::Run run(oneBoard(), rules, nullptr);
    EXPECT_EQ(run.endDue(run.startedAt() + 89s), std::nullopt);
    EXPECT_EQ(run.endDue(run.startedAt() + 90s), EndReason::duration);
}

// --- Stop requests ----------------------------------------------------------------------

struct StopRequestCase {
    const char* name;
    StopRules rules;
    run::StopKind kind;
    EndReason reason;
    bool stoppedEarly;  // not the run that was asked for
};

void PrintTo(const StopRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class StopRequestTest : public ::testing::TestWithParam<StopRequestCase> {};

TEST_P(StopRequestTest, EndsTheRunWithItsReason) {
    const StopRequestCase& c = GetParam();
    Fixture f;
    run::StopRequests stops;
    run::Run run(oneBoard(), c.rules, nullptr, &stops);
    run.pass(0, f.window, f.board, f.counter);
    if (c.rules.passes != 1) {
        EXPECT_EQ(run.endDue(run.startedAt()), std::nullopt) << c.name << ": before the request";
    }
    stops.request(c.kind);
    const std::optional<EndReason> reason = run.endDue(run.startedAt());
    ASSERT_EQ(reason, c.reason) << c.name;
    run.end(*reason);
    EXPECT_EQ(run.stoppedEarly(), c.stoppedEarly) << c.name;
    EXPECT_EQ(run.summary().stoppedEarly, c.stoppedEarly) << c.name;
}

StopRules passesRule(std::uint64_t passes) {
    StopRules rules;
    rules.passes = passes;
    return rules;
}

StopRules durationRule() {
    StopRules rules;
    rules.duration = 1h;
    return rules;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StopRequestTest,
    ::testing::Values(
        StopRequestCase{"InterruptEndsARunWithoutEnd",
                        {},
                        run::StopKind::interrupt,
                        EndReason::interrupted,
                        false},
        StopRequestCase{"TerminateEndsARunWithoutEnd",
                        {},
                        run::StopKind::terminate,
                        EndReason::terminated,
                        false},
        StopRequestCase{
            "HangupIsNeverTheRunAskedFor", {}, run::StopKind::hangup, EndReason::hangup, true},
        StopRequestCase{"InterruptBeforeThePasses", passesRule(10), run::StopKind::interrupt,
                        EndReason::interrupted, true},
        StopRequestCase{"TerminateBeforeTheDuration", durationRule(), run::StopKind::terminate,
                        EndReason::terminated, true},
        // The run did what was asked: a request with its last pass changes nothing.
        StopRequestCase{"PassesDoneFirst", passesRule(1), run::StopKind::interrupt,
                        EndReason::passes, false}),
    [](const ::testing::TestParamInfo<StopRequestCase>& info) {
        return std::string(info.param.name);
    });

// A board on which the second stop request comes during pass 2, at its depth read.
class StoppedDuringPass final : public board::ForwardingLibrary {
  public:
    StoppedDuringPass(board::BoardLibrary& board, run::StopRequests& stops)
        : ForwardingLibrary(board), stops_(stops) {}

    std::uint32_t PIO_In32(std::int64_t b, std::uint32_t offset) override {
        if (offset == 0x28 && ++depthReads == 2) {
            stops_.request(run::StopKind::interrupt);
            stops_.request(run::StopKind::interrupt);
        }
        return board::ForwardingLibrary::PIO_In32(b, offset);
    }

    int depthReads = 0;

  private:
    run::StopRequests& stops_;
};

// A second stop request ends the pass in progress at its next register access: the pass
// is neither good nor failed, counted nowhere, and recorded as not completed.
// --- One tick's passes ------------------------------------------------------------------

struct TickCase {
    const char* name;
    bool stopOnFailure;
    bool firstFails;
    std::uint64_t secondPasses;  // passes board 1 has run after the tick
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class PassEachTest : public ::testing::TestWithParam<TickCase> {};

// A tick runs a pass on every board in slot order; only a failed pass of a run that
// stops on failure ends the tick before the next board's pass.
TEST_P(PassEachTest, EveryBoardGetsItsPassUnlessTheRunStopsOnFailure) {
    const TickCase& c = GetParam();
    Fixture f;
    ThrowingWindow second;
    second.twoAdcs = true;
    if (c.firstFails) {
        f.board.depths = {15u};  // the tick's first pass, board 0's
    }
    RunInfo info = oneBoard();
    info.boards.push_back({1, "Board B", 0x4230, 2, 0x31507, std::nullopt});
    StopRules rules;
    rules.stopOnFailure = c.stopOnFailure;
    run::Run run(info, rules, nullptr);
    common::WindowOps* const windows[] = {&f.window, &second};
    run.passEach(windows, f.board, f.counter);
    EXPECT_EQ(run.tallies().at(0).passes, 1u) << c.name;
    EXPECT_EQ(run.tallies().at(0).failed, c.firstFails ? 1u : 0u) << c.name;
    EXPECT_EQ(run.tallies().at(1).passes, c.secondPasses) << c.name;
    EXPECT_EQ(second.passes, c.secondPasses) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ticks, PassEachTest,
                         ::testing::Values(TickCase{"BothGood", false, false, 1},
                                           TickCase{"FirstFailsTheRunGoesOn", false, true, 1},
                                           TickCase{"BothGoodStopOnFailure", true, false, 1},
                                           TickCase{"FirstFailsStopOnFailure", true, true, 0}),
                         [](const ::testing::TestParamInfo<TickCase>& info) {
                             return std::string(info.param.name);
                         });

// The Ticks: line's mean is the passes' time over the ticks, also for a single tick.
TEST(TicksLineTest, MeanAndLongestOfTheTicks) {
    run::Run run(oneBoard(), {}, nullptr);
    run.setTicks({1, 0, 2500us, 2500us});
    EXPECT_EQ(run.ticksLine(),
              "Ticks: 1 run, 0 late; passes took 2.5 ms a tick on average, 2.5 ms at most");
    run.setTicks({4, 1, 10ms, 7ms});
    EXPECT_EQ(run.ticksLine(),
              "Ticks: 4 run, 1 late; passes took 2.5 ms a tick on average, 7.0 ms at most");
    run.setTicks({});
    EXPECT_EQ(run.ticksLine(),
              "Ticks: 0 run, 0 late; passes took 0.0 ms a tick on average, 0.0 ms at most");
}

TEST(StopRequestTest, SecondRequestCutsThePassShort) {
    TestSink::State state;
    Fixture f;
    run::StopRequests stops;
    StoppedDuringPass board(f.board, stops);
    {
        run::Run run(oneBoard(), passesRule(5),
                     std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)), &stops);
        EXPECT_TRUE(run.pass(0, f.window, board, f.counter).completed);
        f.window.results.clear();
        const std::size_t traceBefore = f.window.trace.size();
        const PassResult& cut = run.pass(0, f.window, board, f.counter);
        EXPECT_FALSE(cut.completed);
        EXPECT_FALSE(cut.failed);
        EXPECT_EQ(cut.outcome.pass, 2u);
        EXPECT_EQ(
            f.window.results,
            (std::vector<std::string>{
                "\r\nPASS: 2", "Pass not completed: the run was stopped during it; not counted"}));
        // The depth read was the pass's last register access.
        EXPECT_NE(f.window.trace.back().find("Check ADC FIFO Depth"), std::string::npos)
            << f.window.trace.back();
        EXPECT_GT(f.window.trace.size(), traceBefore);
        EXPECT_EQ(run.passes(), 1u);
        EXPECT_EQ(run.failed(), 0u);
        EXPECT_EQ(run.endDue(run.startedAt()), EndReason::interrupted);
        run.end(EndReason::interrupted);
        EXPECT_TRUE(run.stoppedEarly());
    }
    ASSERT_EQ(state.lines.size(), 4u);
    EXPECT_NE(state.lines[2].find("\"pass\":2,"), std::string::npos) << state.lines[2];
    EXPECT_NE(state.lines[2].find("\"ok\":null,\"completed\":false,"), std::string::npos)
        << state.lines[2];
    EXPECT_NE(state.lines[2].find("\"results\":[\"\",\"PASS: 2\",\"Pass not completed"),
              std::string::npos)
        << state.lines[2];
    EXPECT_NE(state.lines[3].find("\"passes\":1,\"failed\":0"), std::string::npos)
        << state.lines[3];
}

// The run's lines: run_start, one pass line per pass with the failing pass's lines, a
// settings line when they change, and run_end with the counts.
TEST(RunRecordTest, RunWritesItsLines) {
    TestSink::State state;
    Fixture f;
    f.board.depths = {std::nullopt, 15u};
    {
        run::Run run(oneBoard(), {},
                     std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
        run.beginTick(false);
        run.pass(0, f.window, f.board, f.counter);
        run.endTick();
        run.settingsChanged(RunSettings{0, 3, false, true, 100});
        run.settingsChanged(RunSettings{0, 3, false, true, 100});  // unchanged: nothing
        run.beginTick(true);                                       // its pass started late
        run.pass(0, f.window, f.board, f.counter);
        run.endTick();
        EXPECT_EQ(run.boardSummaryLine(0), "Summary: 2 passes run, 1 failed; 1 started late");
        run.end(EndReason::interrupted);
    }
    ASSERT_EQ(state.lines.size(), 5u);
    EXPECT_EQ(state.lines[1].find("\"late\""), std::string::npos) << state.lines[1];
    EXPECT_NE(state.lines[3].find("\"late\":true"), std::string::npos) << state.lines[3];
    EXPECT_EQ(state.lines[0].rfind("{\"type\":\"run_start\",\"schema\":1,", 0), 0u)
        << state.lines[0];
    EXPECT_NE(state.lines[1].find("\"pass\":1,"), std::string::npos) << state.lines[1];
    EXPECT_EQ(state.lines[1].find("\"trace\""), std::string::npos) << "a good pass keeps no lines";
    EXPECT_NE(state.lines[2].find("\"type\":\"settings\""), std::string::npos) << state.lines[2];
    EXPECT_NE(state.lines[2].find("\"range_code\":3,\"range\":\"\xC2\xB1"
                                  "1.25V\""),
              std::string::npos)
        << state.lines[2];
    EXPECT_NE(state.lines[3].find("\"ok\":false"), std::string::npos) << state.lines[3];
    EXPECT_NE(state.lines[3].find("\"results\":[\"\",\"PASS: 2\",\"Error, FIFO has wrong amount "
                                  "of data: 15 != 16\","),
              std::string::npos)
        << state.lines[3];
    EXPECT_NE(state.lines[4].find("\"reason\":\"interrupted\",\"passes\":2,\"failed\":1,"
                                  "\"ticks\":2,\"late_ticks\":1"),
              std::string::npos)
        << state.lines[4];
}

// --- The pass's wall time -----------------------------------------------------------------

// A counter of 3 ticks a us that moves 1 us at each reading, and 7 us at each register
// access of the board below; the window below takes a whole second now and then.
constexpr std::int64_t wallHz = 3'000'000;
constexpr std::int64_t ticksPerAccess = 21;

// The board of the fixture, each of whose register accesses takes 7 us on the counter,
// and on which the second stop request may come at pass 2's depth read.
class ClockedBoard final : public board::ForwardingLibrary {
  public:
    ClockedBoard(board::BoardLibrary& board, test::FakeCounter& counter, run::StopRequests* stops)
        : ForwardingLibrary(board), counter_(counter), stops_(stops) {}

    std::uint32_t PIO_In32(std::int64_t b, std::uint32_t offset) override {
        tick();
        if (offset == 0x28 && stops_ != nullptr && ++depthReads_ == 2) {
            stops_->request(run::StopKind::interrupt);
            stops_->request(run::StopKind::interrupt);
        }
        return board::ForwardingLibrary::PIO_In32(b, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t b, std::uint32_t offset, std::uint32_t value) override {
        tick();
        return board::ForwardingLibrary::PIO_Out32(b, offset, value);
    }

    std::int64_t accesses = 0;

  private:
    void tick() {
        ++accesses;
        counter_.ticks += ticksPerAccess;
    }

    test::FakeCounter& counter_;
    run::StopRequests* stops_;
    int depthReads_ = 0;
};

// The window takes a second for the pass's header and for the lines the run writes after
// the pass: neither is the pass's register work.
class ClockedWindow final : public ThrowingWindow {
  public:
    explicit ClockedWindow(test::FakeCounter& counter) : counter_(counter) {}

    void appendTrace(std::string_view line) override {
        slowFor(line, "\r\nPASS: ");
        ThrowingWindow::appendTrace(line);
    }
    void appendResults(std::string_view line) override {
        slowFor(line, "Error, pass ended early");
        slowFor(line, "Pass not completed");
        ThrowingWindow::appendResults(line);
    }

  private:
    void slowFor(std::string_view line, std::string_view start) {
        if (line.substr(0, start.size()) == start) {
            counter_.ticks += wallHz;
        }
    }

    test::FakeCounter& counter_;
};

struct WallCase {
    const char* name;
    bool throwInPass2;  // from the window, after the words are read
    bool cutPass2;      // by a second stop request at its depth read
};

void PrintTo(const WallCase& c, std::ostream* os) {
    *os << c.name;
}

class WallTimeTest : public ::testing::TestWithParam<WallCase> {};

// wall_us runs from the pass's first register access to its end, however the pass ends,
// on the pass's own counter, and reaches the record.
TEST_P(WallTimeTest, FromFirstRegisterAccessToTheEnd) {
    const WallCase& c = GetParam();
    TestSink::State state;
    BoardModel depthBoard;
    test::FakeCounter counter(wallHz, 3);
    run::StopRequests stops;
    ClockedBoard board(depthBoard, counter, c.cutPass2 ? &stops : nullptr);
    ClockedWindow window(counter);
    window.twoAdcs = true;
    if (c.throwInPass2) {
        window.throwIn = {2};
    }
    std::vector<std::int64_t> accesses;
    std::vector<std::uint64_t> wallUs;
    {
        run::Run run(oneBoard(), {},
                     std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)), &stops);
        for (int pass = 1; pass <= 2; ++pass) {
            const std::int64_t before = board.accesses;
            const std::int64_t readsBefore = counter.reads;
            const PassResult& result = run.pass(0, window, board, counter);
            accesses.push_back(board.accesses - before);
            // Every access of the pass, part of the readings, and neither second.
            const auto least = static_cast<std::uint64_t>(7 * accesses.back());
            EXPECT_GE(result.wallUs, least) << c.name << ", pass " << pass;
            EXPECT_LE(result.wallUs,
                      least + static_cast<std::uint64_t>(counter.reads - readsBefore))
                << c.name << ", pass " << pass;
            wallUs.push_back(result.wallUs);
        }
        run.end(EndReason::stop);
    }
    EXPECT_GT(accesses[1], 0) << c.name;
    ASSERT_EQ(state.lines.size(), 4u) << c.name;
    for (std::size_t pass = 1; pass <= 2; ++pass) {
        const auto line = nlohmann::json::parse(state.lines[pass]);
        EXPECT_EQ(line["wall_us"], wallUs[pass - 1]) << c.name << ", pass " << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, WallTimeTest,
                         ::testing::Values(WallCase{"Completed", false, false},
                                           WallCase{"EndedByAnError", true, false},
                                           WallCase{"CutShort", false, true}),
                         [](const ::testing::TestParamInfo<WallCase>& info) {
                             return std::string(info.param.name);
                         });

// --- What the operator says about the run --------------------------------------------------

struct DetailTextCase {
    const char* name;
    std::string text;
    std::size_t maxBytes;
    const char* problem;  // part of the problem; empty: accepted
};

void PrintTo(const DetailTextCase& c, std::ostream* os) {
    *os << c.name;
}

class DetailTextTest : public ::testing::TestWithParam<DetailTextCase> {};

TEST_P(DetailTextTest, AcceptsOneLineOfUtf8WithinTheLimit) {
    const DetailTextCase& c = GetParam();
    const std::string problem = run::detailTextProblem(c.text, c.maxBytes);
    if (std::string_view(c.problem).empty()) {
        EXPECT_EQ(problem, "") << c.name;
    } else {
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
    // The check of the encoding alone, on bytes a front end decodes after it, in the same
    // words.
    const bool encoding = std::string_view(c.problem).find("UTF-8") != std::string_view::npos;
    EXPECT_EQ(run::detailEncodingProblem(c.text), encoding ? problem : "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DetailTextTest,
    ::testing::Values(
        DetailTextCase{"Ascii", "Bench 7, rack B", 200, ""},
        DetailTextCase{"Accents", "J\xC3\xB6rg M\xC3\xBCller", 200, ""},
        DetailTextCase{"FourByteCharacter", "lot \xF0\x9F\x94\xA7", 200, ""},
        // U+00A0, the first character after the C1 controls.
        DetailTextCase{"NoBreakSpace",
                       "a\xC2\xA0"
                       "b",
                       200, ""},
        DetailTextCase{"AtTheLimit", std::string(198, 'x') + "\xC3\xB6", 200, ""},
        DetailTextCase{"OneByteOver", std::string(201, 'x'), 200, "201 bytes long, at most 200"},
        DetailTextCase{"LongNote", std::string(2000, 'n'), run::maxNoteBytes, ""},
        DetailTextCase{"Empty", "", 200, "empty"},
        DetailTextCase{"Tab", "a\tb", 200, "control character (byte 2)"},
        DetailTextCase{"LineFeed", "first\nsecond", 200, "control character (byte 6)"},
        DetailTextCase{"Nul", std::string("a\0b", 3), 200, "control character (byte 2)"},
        DetailTextCase{"Delete", "a\x7F", 200, "control character (byte 2)"},
        DetailTextCase{"NextLineC1",
                       "a\xC2\x85"
                       "b",
                       200, "control character (byte 2)"},
        DetailTextCase{"Latin1Byte", "J\xF6rg", 200, "not valid UTF-8 (byte 2)"},
        DetailTextCase{"Overlong", "\xC0\xAF", 200, "not valid UTF-8 (byte 1)"},
        DetailTextCase{"Surrogate", "\xED\xA0\x80", 200, "not valid UTF-8"},
        DetailTextCase{"CutOff", "ab\xE2\x82", 200, "not valid UTF-8 (byte 3)"}),
    [](const ::testing::TestParamInfo<DetailTextCase>& info) {
        return std::string(info.param.name);
    });

// The run ID: RFC 4122 version 4 in its text form, a new one each time.
TEST(RunIdTest, RandomVersion4Uuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = run::randomRunId();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t k = 0; k < id.size(); ++k) {
            const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            ASSERT_TRUE(dash ? id[k] == '-'
                             : std::isxdigit(static_cast<unsigned char>(id[k])) &&
                                   !std::isupper(static_cast<unsigned char>(id[k])))
                << id;
        }
        ASSERT_EQ(id[14], '4') << id;
        ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// run_start states the run's ID, the header (null where nothing was said) and each
// board's serial number (null for a board without one).
TEST(RunRecordTest, RunStartHasTheDetails) {
    TestSink::State state;
    RunInfo info = oneBoard();
    info.boards.push_back({2, "Board C", std::nullopt, 1, std::nullopt, std::nullopt});
    info.details.header.operatorName = "J\xC3\xB6rg";
    info.details.header.lot = "L-17";
    info.details.serials = {{2, "SN 0042"}};
    std::string runId;
    {
        run::Run run(info, {}, std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
        runId = run.runId();
        run.end(EndReason::stop);
    }
    ASSERT_EQ(state.lines.size(), 2u);
    const auto start = nlohmann::json::parse(state.lines[0]);
    EXPECT_EQ(start["run_id"], runId);
    EXPECT_EQ(start["header"], nlohmann::json::parse(R"({"operator": "J\u00f6rg", "station": null,
                                                         "lot": "L-17", "note": null})"));
    EXPECT_EQ(start["board"]["serial"], nullptr);
    EXPECT_EQ(start["boards"][0]["serial"], nullptr);
    EXPECT_EQ(start["boards"][1]["serial"], "SN 0042");
}

// --- The program ended from within during a run ------------------------------------------

// What the exit handlers do while a run is open: run_end with library_exit, no line after
// it, the JUnit file; once only, and nothing once the run has ended.
TEST(RunExitTest, AnExitDuringTheRunEndsItAsFarAsItCan) {
    const std::filesystem::path junit =
        std::filesystem::temp_directory_path() / "run_test_exit_junit.xml";
    std::filesystem::remove(junit);
    TestSink::State state;
    Fixture f;
    {
        run::Run run(oneBoard(), {},
                     std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
        run.setExitJUnit(junit.string());
        run.pass(0, f.window, f.board, f.counter);
        EXPECT_TRUE(run::endOpenRunAtExit());
        EXPECT_FALSE(run::endOpenRunAtExit()) << "once";
        run.pass(0, f.window, f.board, f.counter);  // another board's pass, meanwhile
        ASSERT_EQ(state.lines.size(), 3u) << "the run_end is on the disk when it returns";
        const nlohmann::json end = nlohmann::json::parse(state.lines[2]);
        EXPECT_EQ(end["type"], "run_end") << state.lines[2];
        EXPECT_EQ(end["reason"], "library_exit") << state.lines[2];
        EXPECT_EQ(end["passes"], 1) << state.lines[2];
        run.end(EndReason::passes);
    }
    EXPECT_EQ(state.lines.size(), 3u) << "nothing after run_end";
    std::string xml;
    {
        std::ifstream in(junit);
        xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }  // closed before it is removed (Windows)
    EXPECT_NE(xml.find("<error message=\"run interrupted: the driver library ended the program\" "
                       "type=\"library_exit\""),
              std::string::npos)
        << xml;
    std::filesystem::remove(junit);

    run::Run ended(oneBoard(), {},
                   std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
    ended.end(EndReason::passes);
    EXPECT_FALSE(run::endOpenRunAtExit()) << "no run open";
}

// A record writer stuck on the disk holds the exit up no longer than its bound.
TEST(RunExitTest, AStalledRecordDoesNotHoldTheExit) {
    TestSink::State state;
    Fixture f;
    run::Run run(oneBoard(), {}, std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
    {
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] { return state.lines.size() == 1; });
        state.hold = true;
    }
    run.pass(0, f.window, f.board, f.counter);  // its line waits behind the held write
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run::endOpenRunAtExit());
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              run::exitCountsWait + run::exitRecordWait + 2s);
    {
        const std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.lines.size(), 1u);
        state.hold = false;
    }
    state.changed.notify_all();
}

// A record writer stuck on the disk holds the end of a run, the window's Stop among them,
// no longer than its bound; the record then says that its writer was given up.
TEST(RunEndTest, AStalledRecordHoldsTheEndNoLongerThanItsBound) {
    TestSink::State state;
    Fixture f;
    {
        run::Run run(oneBoard(), {},
                     std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(lock, [&] { return state.lines.size() == 1; });
            state.hold = true;
        }
        run.pass(0, f.window, f.board, f.counter);  // its line waits behind the held write
        const auto start = std::chrono::steady_clock::now();
        run.end(EndReason::interrupted, 200ms);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms + 2s);
        const std::optional<std::string> stopped = run.recordStopped();
        ASSERT_TRUE(stopped.has_value()) << "the record says nothing of its writer";
        EXPECT_NE(stopped->find("abandoned"), std::string::npos) << *stopped;
        {
            const std::lock_guard lock(state.mutex);
            EXPECT_EQ(state.lines.size(), 1u);
            state.hold = false;
        }
        state.changed.notify_all();
    }
    // The writer given up still owns the state until it has closed the sink.
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.closed; });
}

// --- Readings against limits ------------------------------------------------------------

// The model's entry i reads (i + 1) x 0.3125 V at range 1: entry 0 in limits, entry 2
// marginal, entry 15 (5 V) out of limits with `entry15` set.
limits::Limits benchLimits(bool entry15) {
    limits::Limits l;
    l.path = "bench.csv";
    l.sha256 = std::string(64, 'a');
    limits::Row e0;
    e0.entry = 0;
    e0.low = 0.3;
    e0.high = 0.32;
    limits::Row e2;
    e2.entry = 2;
    e2.low = 0.9;
    e2.high = 1.0;
    e2.marginalLow = 0.95;
    l.rows = {e0, e2};
    if (entry15) {
        limits::Row e15;
        e15.entry = 15;
        e15.low = 4.0;
        e15.high = 4.5;
        l.rows.push_back(e15);
    }
    return l;
}

// A reading out of limits fails the pass with its line after the pass's own; a wrong
// depth keeps its line beside it; words beyond the depth are no readings.
TEST(RunLimitsTest, ReadingsOutOfLimitsFailThePassBesideAWrongDepth) {
    TestSink::State state;
    Fixture f;
    f.board.depths = {std::nullopt, 15u, 17u};
    RunInfo info = oneBoard();
    info.limits = benchLimits(true);
    const std::string limitLine =
        "Limit, entry 15:  5.0000000 V outside  4.0000000 to  4.5000000 V";
    {
        run::Run run(info, {}, std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
        const PassResult& first = run.pass(0, f.window, f.board, f.counter);
        EXPECT_TRUE(first.failed);
        EXPECT_EQ(first.outOfLimits, 1u);
        EXPECT_EQ(first.marginal, 1u);
        EXPECT_EQ(f.window.results, (std::vector<std::string>{"\r\nPASS: 1", limitLine}));
        f.window.results.clear();

        // A failing pass with a wrong depth lists its entries after the error line; the
        // Limit lines come last.
        const auto limitLines = [&] {
            return std::count_if(f.window.results.begin(), f.window.results.end(),
                                 [](const std::string& l) { return l.starts_with("Limit, "); });
        };
        const PassResult& second = run.pass(0, f.window, f.board, f.counter);
        EXPECT_TRUE(second.failed);
        EXPECT_EQ(second.outOfLimits, 0u) << "entry 15 was read beyond the depth";
        ASSERT_GE(f.window.results.size(), 2u);
        EXPECT_EQ(f.window.results[1], "Error, FIFO has wrong amount of data: 15 != 16");
        EXPECT_EQ(limitLines(), 0);
        f.window.results.clear();

        const PassResult& third = run.pass(0, f.window, f.board, f.counter);
        EXPECT_TRUE(third.failed);
        EXPECT_EQ(third.outOfLimits, 1u);
        ASSERT_GE(f.window.results.size(), 3u);
        EXPECT_EQ(f.window.results[0], "\r\nPASS: 3");
        EXPECT_EQ(f.window.results[1], "Error, FIFO has wrong amount of data: 17 != 16");
        EXPECT_EQ(f.window.results.back(), limitLine);
        EXPECT_EQ(limitLines(), 1);

        const record::BoardTally& tally = run.tallies()[0];
        EXPECT_EQ(tally.failed, 3u);
        EXPECT_EQ(tally.kindCount(record::FailureKind::outOfLimits), 2u);
        EXPECT_EQ(tally.kindCount(record::FailureKind::depthHigh), 1u);
        EXPECT_EQ(tally.marginal, 1u) << "pass 2: marginal, none out of limits";
        EXPECT_EQ(tally.firstLimitLine, limitLine);
        EXPECT_EQ(run.summaryLine(),
                  "Summary: 3 passes run, 3 failed, 1 marginal, 2 out of limits");
        run.end(EndReason::passes);
    }
    ASSERT_EQ(state.lines.size(), 5u);
    EXPECT_NE(state.lines[0].find("\"limits\":{\"path\":\"bench.csv\""), std::string::npos)
        << state.lines[0];
    EXPECT_NE(state.lines[1].find("\"ok\":false"), std::string::npos) << state.lines[1];
    EXPECT_NE(state.lines[1].find("\"out_of_limits\":1,\"marginal\":1"), std::string::npos)
        << state.lines[1];
    EXPECT_NE(state.lines[1].find("\"results\":[\"\",\"PASS: 1\",\"" + limitLine + "\"]"),
              std::string::npos)
        << state.lines[1];
    EXPECT_NE(state.lines[2].find("\"out_of_limits\":0,\"marginal\":1"), std::string::npos)
        << state.lines[2];
}

// Marginal readings and none out: the pass passes, adds no line, and is counted.
TEST(RunLimitsTest, MarginalPassPassesAndIsCounted) {
    TestSink::State state;
    Fixture f;
    RunInfo info = oneBoard();
    info.limits = benchLimits(false);
    run::Run run(info, {}, std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
    const PassResult& pass = run.pass(0, f.window, f.board, f.counter);
    EXPECT_FALSE(pass.failed);
    EXPECT_EQ(pass.marginal, 1u);
    EXPECT_TRUE(f.window.results.empty());
    EXPECT_EQ(run.summaryLine(), "Summary: 1 passes run, 0 failed, 1 marginal, 0 out of limits");
    EXPECT_EQ(run.boardSummaryLine(0),
              "Summary: 1 passes run, 0 failed, 1 marginal, 0 out of limits");
    run.end(EndReason::passes);
    const std::lock_guard lock(state.mutex);
    ASSERT_GE(state.lines.size(), 2u);
    EXPECT_NE(state.lines[1].find("\"ok\":true"), std::string::npos) << state.lines[1];
    EXPECT_NE(state.lines[1].find("\"out_of_limits\":0,\"marginal\":1"), std::string::npos)
        << state.lines[1];
}

// Without limits nothing is checked, nothing is added to the lines.
TEST(RunLimitsTest, WithoutLimitsTheLinesStayAsTheyWere) {
    TestSink::State state;
    Fixture f;
    run::Run run(oneBoard(), {}, std::make_unique<RecordWriter>(std::make_unique<TestSink>(state)));
    const PassResult& pass = run.pass(0, f.window, f.board, f.counter);
    EXPECT_FALSE(pass.outOfLimits.has_value());
    EXPECT_EQ(run.summaryLine(), "Summary: 1 passes run, 0 failed");
    run.end(EndReason::passes);
    const std::lock_guard lock(state.mutex);
    ASSERT_GE(state.lines.size(), 2u);
    EXPECT_EQ(state.lines[0].find("\"limits\""), std::string::npos) << state.lines[0];
    EXPECT_EQ(state.lines[1].find("out_of_limits"), std::string::npos) << state.lines[1];
}

}  // namespace
}  // namespace fifo
