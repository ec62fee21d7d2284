// The checks that a record agrees with itself: each contradiction named with its line,
// and records as their writers write them passing clean.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/record_fixture.h"
#include "record/record_check.h"

namespace fifo::record {
namespace {

using namespace test::fixture;

// Feeds record texts, joined from the lines that fixture helpers produce, to readRecord with a
// RecordCheck as receiver, and returns the contradictions the checker has gathered by the end.
// Tests of agreeing records want an empty list; the table of cases wants exactly one entry, with
// its line and its wording. Each helper call adds one line, counted from 1, so the order of the
// calls in a text decides the line number a case expects.
std::vector<Contradiction> check(const std::string& text) {
    std::istringstream in(text);
    RecordCheck checker;
    readRecord(in, "r.jsonl", checker);
    return checker.contradictions();
}

const std::string twoBoards = runStart({board(0, "A"), board(1, "B")});

// A rack run with a board that left, a pass cut short by a second interrupt, a settings
// change and a second run appended after a crash: nothing to object to.
TEST(RecordCheckTest, AgreeingRecordsPass) {
    // The first run's end counts 4 passes and 2 failed: two good ones of board 0 and two short
    // ones of board 1. Pass 3 of board 0 was not completed and is in neither number. The second
    // run begins at pass 7, which is accepted because a board's first pass in a run has no earlier
    // one to follow.
    const std::string text = twoBoards + pass(0, 1, 100) + shortPass(1, 1, 101) + pass(0, 2, 200) +
                             shortPass(1, 2, 201) + boardLeft(1, 201, 2, 2) + settingsLine(250, 3) +
                             pass(0, 3, 300, Json{{"ok", nullptr}, {"completed", false}}) +
                             runEnd(400, 4, 2, Json{{"reason", "interrupted"}}) +
                             runStart({board(0, "A")}, Json{{"started", at(500)}}) +
                             pass(0, 7, 600);
    EXPECT_TRUE(check(text).empty());
}

// A pass failed by its readings alone, its depth right: a failure, not a contradiction.
TEST(RecordCheckTest, AReadingOutOfLimitsFailsAPass) {
    // Pass 1 keeps the helper's matching depth and fails through its one reading out of limits, so
    // run_end counts 1 failed. Pass 2 has a marginal reading and is still ok: marginal readings do
    // not fail a pass.
    const std::string text =
        twoBoards + pass(0, 1, 100, Json{{"ok", false}, {"out_of_limits", 1}, {"marginal", 2}}) +
        pass(0, 2, 200, Json{{"out_of_limits", 0}, {"marginal", 1}}) + runEnd(300, 2, 1);
    EXPECT_TRUE(check(text).empty());
}

// The checks of a run start afresh with each run_start: a run appended later may have
// been written by a host whose clock is behind the first's.
TEST(RecordCheckTest, EachRunIsCheckedOnItsOwn) {
    // The second run starts at 100, before the first one's end at 400, its settings line at 200 is
    // earlier than the one at 300, and board 0 is at pass 1 again. Times, pass numbers or counts
    // carried over from the first run would each give a contradiction here.
    const std::string text = runStart({board(0, "A")}) + settingsLine(300, 2) + pass(0, 1, 350) +
                             runEnd(400, 1, 0) +
                             runStart({board(0, "A")}, Json{{"started", at(100)}}) +
                             settingsLine(200, 3) + pass(0, 1, 250) + runEnd(260, 1, 0);
    EXPECT_TRUE(check(text).empty());
}

// One record text with a single contradiction in it, and how that must be reported.
struct ContradictionCase {
    const char* name;
    std::string text;
    // Where the contradiction comes to light, which is the later of two lines that disagree: a
    // wrong total is reported at run_end, not at the passes it counts.
    std::uint64_t line;
    // Compared in full, so the wording, the singular in "1 pass" and the format of the times are
    // all part of what is checked.
    std::string what;
};

// Keeps GoogleTest from dumping the struct, record text included, when it prints the parameter.
void PrintTo(const ContradictionCase& c, std::ostream* os) {
    *os << c.name;
}

class ContradictionTest : public ::testing::TestWithParam<ContradictionCase> {};

// A new case has to agree with itself in all other respects, such as its run_end counts, or a
// second finding fails it.
TEST_P(ContradictionTest, NamesTheLine) {
    const ContradictionCase& c = GetParam();
    const std::vector<Contradiction> found = check(c.text);
    // Stops the test when the list is empty or longer than one, so found[0] below exists.
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].line, c.line);
    EXPECT_EQ(found[0].what, c.what);
}

// Rules these cases pin down: a pass that was not completed is left out of the counts, so
// RunEndCountsTheCutShortPass has 1 pass against the 2 claimed. A first pass may have a number
// other than 1, but the next must be one higher, so 5 then 5 and 1 then 3 are both reported.
// run_end is compared with the latest time of the whole run, here 300 from board 1. Several
// reasons against one "ok" share one message, and limits are mentioned in it if the pass line has
// out_of_limits, even as 0.
INSTANTIATE_TEST_SUITE_P(
    Contradictions, ContradictionTest,
    ::testing::Values(
        ContradictionCase{"RunEndCountsMorePasses",
                          twoBoards + pass(0, 1, 100) + shortPass(1, 1, 100) + runEnd(200, 3, 1), 4,
                          "run_end says 3 passes and 1 failed; the run's pass lines hold 2 "
                          "passes and 1 failed"},
        ContradictionCase{"RunEndCountsTheCutShortPass",
                          twoBoards + pass(0, 1, 100) +
                              pass(1, 1, 100, Json{{"ok", nullptr}, {"completed", false}}) +
                              runEnd(200, 2, 0),
                          4,
                          "run_end says 2 passes and 0 failed; the run's pass lines hold 1 "
                          "pass and 0 failed"},
        ContradictionCase{"BoardLeftCounts",
                          twoBoards + shortPass(1, 1, 100) + boardLeft(1, 100, 1, 2), 3,
                          "board_left of board 1 says 1 pass and 2 failed; its pass lines "
                          "hold 1 pass and 1 failed"},
        ContradictionCase{
            "PassAfterLeaving",
            twoBoards + shortPass(1, 1, 100) + boardLeft(1, 100, 1, 1) + pass(1, 2, 200), 4,
            "pass 2 of board 1 comes after the board left the run, on line 3"},
        ContradictionCase{"PassNumberSkipped", twoBoards + pass(0, 1, 100) + pass(0, 3, 200), 3,
                          "pass 3 of board 0 follows its pass 1: pass numbers go up by one"},
        ContradictionCase{"PassNumberRepeated", twoBoards + pass(0, 5, 100) + pass(0, 5, 200), 3,
                          "pass 5 of board 0 follows its pass 5: pass numbers go up by one"},
        ContradictionCase{"PassBackInTime", twoBoards + pass(0, 1, 200) + pass(0, 2, 150), 3,
                          "time goes backwards: pass 2 of board 0 at 2026-12-15T09:00:00.150Z "
                          "follows its pass 1 at 2026-12-15T09:00:00.200Z"},
        ContradictionCase{"PassBeforeTheStart",
                          runStart({board(0, "A")}, Json{{"started", at(500)}}) + pass(0, 1, 100),
                          2,
                          "time goes backwards: pass 1 of board 0 at 2026-12-15T09:00:00.100Z "
                          "is before the run's start at 2026-12-15T09:00:00.500Z"},
        ContradictionCase{"RunEndBeforeTheLastPass",
                          twoBoards + pass(0, 1, 100) + pass(1, 1, 300) + runEnd(200, 2, 0), 4,
                          "time goes backwards: run_end at 2026-12-15T09:00:00.200Z follows "
                          "the run's latest line at 2026-12-15T09:00:00.300Z"},
        ContradictionCase{"SettingsBackInTime",
                          twoBoards + settingsLine(300, 2) + settingsLine(200, 3), 3,
                          "time goes backwards: a settings line at 2026-12-15T09:00:00.200Z "
                          "follows the settings line before at 2026-12-15T09:00:00.300Z"},
        ContradictionCase{"RunStartedTwice",
                          runStart({board(0, "A")}, Json{{"run_id", "8c1d"}}) + pass(0, 1, 100) +
                              runEnd(200, 1, 0) +
                              runStart({board(0, "A")}, Json{{"run_id", "8c1d"}}),
                          4,
                          "run ID 8c1d was started before, on line 1: one run, two run_start "
                          "lines"},
        ContradictionCase{"OkWithTheDepthShort",
                          twoBoards + pass(0, 1, 100, Json{{"depth", 15}}) + runEnd(200, 1, 0), 2,
                          "pass 1 of board 0 says \"ok\": true, but its depth 15 is not the "
                          "expected 16"},
        ContradictionCase{"OkWithConversionsStillBusy",
                          twoBoards + pass(1, 1, 100, Json{{"stuck", 3}}), 2,
                          "pass 1 of board 1 says \"ok\": true, but 3 conversions were still "
                          "busy"},
        ContradictionCase{
            "OkEndedByAnError",
            twoBoards + pass(0, 1, 100, Json{{"depth", nullptr}, {"error", "Access violation"}}), 2,
            "pass 1 of board 0 says \"ok\": true, but it has no depth and an "
            "error ended it"},
        ContradictionCase{"FailedWithNothingWrong",
                          twoBoards + pass(0, 1, 100, Json{{"ok", false}}) + runEnd(200, 1, 1), 2,
                          "pass 1 of board 0 says \"ok\": false, but its depth 16 is the "
                          "expected 16, no conversion was still busy and no error ended it"},
        ContradictionCase{"OkWithReadingsOutOfLimits",
                          twoBoards + pass(0, 1, 100, Json{{"out_of_limits", 2}, {"marginal", 0}}),
                          2,
                          "pass 1 of board 0 says \"ok\": true, but 2 readings were out of "
                          "limits"},
        ContradictionCase{
            "FailedWithAllReadingsInLimits",
            twoBoards + pass(0, 1, 100, Json{{"ok", false}, {"out_of_limits", 0}, {"marginal", 3}}),
            2,
            "pass 1 of board 0 says \"ok\": false, but its depth 16 is the "
            "expected 16, no conversion was still busy and no error ended it, "
            "and no reading was out of limits"},
        ContradictionCase{"BoardNamedTwice", runStart({board(0, "A"), board(0, "B")}), 1,
                          "run_start names board 0 twice"}),
    [](const ::testing::TestParamInfo<ContradictionCase>& info) {
        // Names the test after the case instead of its index, so names must be unique within the
        // table.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo::record
