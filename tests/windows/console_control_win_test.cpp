// The Windows console's events as the run's stop requests, through the real console
// control handler: the first Ctrl+C ends the run after the pass in progress, a second
// cuts the pass in progress short. (Wine delivers Ctrl+C from GenerateConsoleCtrlEvent,
// not Ctrl+Break, and cannot close a console under a test: those are mapped by the same
// handler.)

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/interrupt.h"

namespace fifo::cli {
namespace {

// Waits (at most 10 s) until `done` holds: the system calls the handler on a thread of
// its own.
template <typename Done>
bool waitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ConsoleControlTest, FirstCtrlCStopsTheRunSecondThePass) {
    // A console of the test's own, whose events reach only this process: the one ctest
    // gives may take no events (Wine's console without a window does not).
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << "error " << ::GetLastError();
    const run::StopRequests& stops = installStopHandlers(false);
    ASSERT_EQ(stops.first(), run::StopKind::none);

    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << ::GetLastError();
    ASSERT_TRUE(waitFor([&] { return stops.first() != run::StopKind::none; }));
    EXPECT_EQ(stops.first(), run::StopKind::interrupt);
    EXPECT_FALSE(stops.passAbortRequested());

    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << ::GetLastError();
    ASSERT_TRUE(waitFor([&] { return stops.passAbortRequested(); }));
    EXPECT_EQ(stops.first(), run::StopKind::interrupt);
}

}  // namespace
}  // namespace fifo::cli
