// Start-up and the run start as the run core guards them: what ends them early is one
// results line after what they wrote, and what they read until then is kept.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/recording_window.h"
#include "fakes/scripted_library.h"
#include "run/start_up.h"

namespace fifo {
namespace {

using test::LibraryFunction;

// The scripted library, throwing from one function (on one board, or any).
class ThrowingLibrary : public test::ScriptedLibrary {
  public:
    // While this is empty nothing throws, since an empty optional differs from every function. The
    // tests reassign it between calls to move the failure.
    std::optional<LibraryFunction> throwIn;
    std::int64_t throwOnBoard = -1;  // -1: any board
    bool throwNonStandard = false;

    std::int32_t BRD_GetHighestBoardIndex() override {
        // Enumeration concerns no single board, so it is checked as board -1. With throwOnBoard at
        // 0 or above it therefore cannot throw, and a case that wants it to fail must have
        // throwOnBoard at -1.
        check(LibraryFunction::BRD_GetHighestBoardIndex, -1);
        return ScriptedLibrary::BRD_GetHighestBoardIndex();
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) override {
        check(LibraryFunction::BRD_GetDeviceID, board);
        return ScriptedLibrary::BRD_GetDeviceID(board, id);
    }
    std::uint32_t BRD_Reset(std::int64_t board) override {
        // The check runs before the base call, so a reset that throws does not reach the scripted
        // library and is missing from callsOf(BRD_Reset).
        check(LibraryFunction::BRD_Reset, board);
        return ScriptedLibrary::BRD_Reset(board);
    }
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override {
        check(LibraryFunction::ADC_SetRate, board);
        return ScriptedLibrary::ADC_SetRate(board, mode, rate);
    }

  private:
    // Throws when the function matches and the board filter lets it through. With throwIn at
    // BRD_GetDeviceID and throwOnBoard at 1, a query of board 0 returns and goes on to the script,
    // while a query of board 1 throws.
    void check(LibraryFunction function, std::int64_t board) {
        if (throwIn != function || (throwOnBoard >= 0 && board != throwOnBoard)) {
            return;
        }
        if (throwNonStandard) {
            // An int does not derive from std::exception, so a handler for that type misses it and
            // just a catch-all can hold it. With no what() to quote, the expected line says
            // "unknown error".
            throw 42;
        }
        throw std::runtime_error("the driver gave up");
    }
};

// A window that cannot take a results line.
class FullWindow final : public test::RecordingWindow {
  public:
    // Reporting the failure fails in turn, so start-up meets a second exception while it deals
    // with the first one.
    void appendResults(std::string_view) override { throw std::bad_alloc(); }
};

// Highest index 1 means boards 0 and 1, and names has an entry for both. The device ID and
// revision are single fields shared by the two boards; revision 0x21 comes back in the results as
// the eight digits 00000021.
void twoBoards(ThrowingLibrary& library) {
    library.highestIndex = 1;
    library.names[0] = {0, "Alpha", std::nullopt};
    library.names[1] = {0, "Beta", std::nullopt};
    library.deviceId = 0x1234;
    library.revision = 0x21;
}

// The defaults describe a start-up that completes, so a row states just what its failure changes.
// A null error means the revision line is the whole of the results.
struct StartUpCase {
    const char* name;
    std::optional<LibraryFunction> throwIn;
    bool nonStandard = false;
    bool highestRead = true;
    bool board0Read = true;
    const char* error = nullptr;  // the last results line, if any
};

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpTest, SaysWhereItEndedAndKeepsWhatItRead) {
    const StartUpCase& c = GetParam();
    ThrowingLibrary library;
    twoBoards(library);
    library.throwIn = c.throwIn;
    library.throwNonStandard = c.nonStandard;
    test::RecordingWindow window;

    const run::StartUp read = run::startUp(window, library);

    EXPECT_EQ(read.highestBoard.has_value(), c.highestRead);
    // The device list is checked whenever enumeration finished, also in the rows where
    // identification throws afterwards: a later failure must not take back what was already
    // listed.
    if (c.highestRead) {
        EXPECT_EQ(*read.highestBoard, 1);
        EXPECT_EQ(window.devices, (std::vector<std::string>{"[0] Alpha", "[1] Beta"}));
    }
    // Fatal on a mismatch, because the lines below dereference board0.
    ASSERT_EQ(read.board0.has_value(), c.board0Read);
    if (c.board0Read) {
        EXPECT_EQ(read.board0->deviceId, 0x1234u);
        EXPECT_EQ(read.board0->revision, 0x21u);
    }
    if (c.error != nullptr) {
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // written. Just the last line is compared, which leaves room for lines written before the
        // failure.
        ASSERT_FALSE(window.results.empty());
        EXPECT_EQ(window.results.back(), c.error);
    } else {
        EXPECT_EQ(window.results, (std::vector<std::string>{"FPGA Rev code: 00000021"}));
    }
}

// Enumeration comes first, so its failure leaves both parts unread, while a failure in
// identification keeps the highest board.
INSTANTIATE_TEST_SUITE_P(
    Ends, StartUpTest,
    ::testing::Values(StartUpCase{"Complete", std::nullopt},
                      StartUpCase{"InEnumeration", LibraryFunction::BRD_GetHighestBoardIndex, false,
                                  false, false, "Error, start-up ended early: the driver gave up"},
                      StartUpCase{"InIdentification", LibraryFunction::BRD_GetDeviceID, false, true,
                                  false, "Error, start-up ended early: the driver gave up"},
                      StartUpCase{"ByANonStandardException", LibraryFunction::BRD_GetDeviceID, true,
                                  true, false, "Error, start-up ended early: unknown error"}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });

TEST(StartUp, ARackListsThenIdentifiesEachBoardInItsWindow) {
    ThrowingLibrary library;
    twoBoards(library);
    // Just board 1's identification is armed, so listing both boards and identifying board 0 must
    // succeed with the same library, and the error line must land in the second window alone.
    library.throwIn = LibraryFunction::BRD_GetDeviceID;
    library.throwOnBoard = 1;
    test::RecordingWindow listing;
    EXPECT_EQ(run::listBoards(listing, listing, library), 1);
    EXPECT_TRUE(listing.results.empty());

    test::RecordingWindow first;
    test::RecordingWindow second;
    EXPECT_TRUE(run::identifyInWindow(first, library, 0).has_value());
    EXPECT_FALSE(run::identifyInWindow(second, library, 1).has_value());
    EXPECT_EQ(first.results, (std::vector<std::string>{"FPGA Rev code: 00000021"}));
    EXPECT_EQ(second.results,
              (std::vector<std::string>{"Error, start-up ended early: the driver gave up"}));

    library.throwIn = LibraryFunction::BRD_GetHighestBoardIndex;
    library.throwOnBoard = -1;
    test::RecordingWindow failed;
    EXPECT_EQ(run::listBoards(failed, failed, library), std::nullopt);
    EXPECT_EQ(failed.results,
              (std::vector<std::string>{"Error, start-up ended early: the driver gave up"}));
}

// The error line cannot be written here, yet startUp must still return normally and keep the
// highest board it read before the failure.
TEST(StartUp, AWindowThatCannotTakeTheLineStillEndsIt) {
    ThrowingLibrary library;
    twoBoards(library);
    library.throwIn = LibraryFunction::BRD_GetDeviceID;
    FullWindow window;
    const run::StartUp read = run::startUp(window, library);
    EXPECT_TRUE(read.highestBoard.has_value());
    EXPECT_FALSE(read.board0.has_value());
}

struct RunStartCase {
    const char* name;
    std::optional<LibraryFunction> throwIn;
    std::int64_t throwOnBoard = -1;
    bool beginThrows = false;
    bool started = true;
    int begun = 1;                           // calls of begin
    std::vector<std::string> resets;         // boards reset, in order (a throw is no call)
    std::vector<std::string> firstResults;   // window of board 0
    std::vector<std::string> secondResults;  // window of board 1
};

class RunStartTest : public ::testing::TestWithParam<RunStartCase> {};

TEST_P(RunStartTest, StartsEachBoardInTurnUntilOneFails) {
    const RunStartCase& c = GetParam();
    ThrowingLibrary library;
    twoBoards(library);
    library.throwIn = c.throwIn;
    library.throwOnBoard = c.throwOnBoard;
    test::RecordingWindow first;
    test::RecordingWindow second;
    first.selected = 0;
    second.selected = 1;
    // The order of this array is the order in which the boards are started, and selected ties each
    // window to its board.
    common::WindowOps* const windows[] = {&first, &second};
    int begun = 0;

    const bool started = run::startBoards(windows, library, true, [&] {
        // Counted before the throw, so a begin that fails still counts as one call, and 0 proves
        // that a board failure kept it from being reached.
        ++begun;
        if (c.beginThrows) {
            throw std::runtime_error("no record");
        }
    });

    EXPECT_EQ(started, c.started);
    EXPECT_EQ(begun, c.begun);
    std::vector<std::string> resets;
    for (const auto& call : library.callsOf(LibraryFunction::BRD_Reset)) {
        resets.push_back(std::to_string(call.board));
    }
    EXPECT_EQ(resets, c.resets);
    EXPECT_EQ(first.results, c.firstResults);
    EXPECT_EQ(second.results, c.secondResults);
}

// In the row for the second board's rate both resets are listed, which shows that a board is reset
// before its rate is set. When begin fails, both boards are already started and the line goes to
// the last window.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunStartTest,
    ::testing::Values(RunStartCase{"Started", std::nullopt, -1, false, true, 1, {"0", "1"}, {}, {}},
                      RunStartCase{"InTheFirstBoardsReset",
                                   LibraryFunction::BRD_Reset,
                                   0,
                                   false,
                                   false,
                                   0,
                                   {},
                                   {"Error, run not started: the driver gave up"},
                                   {}},
                      RunStartCase{"InTheSecondBoardsRate",
                                   LibraryFunction::ADC_SetRate,
                                   1,
                                   false,
                                   false,
                                   0,
                                   {"0", "1"},
                                   {},
                                   {"Error, run not started: the driver gave up"}},
                      RunStartCase{"InTheFrontEndsBegin",
                                   std::nullopt,
                                   -1,
                                   true,
                                   false,
                                   1,
                                   {"0", "1"},
                                   {},
                                   {"Error, run not started: no record"}}),
    [](const ::testing::TestParamInfo<RunStartCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo
