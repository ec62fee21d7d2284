// What --watch waits on in the Windows build, through the real console control handler:
// no change notification (the poll interval paces it, also on a shared folder), a wait
// that lasts its timeout, and Ctrl+C, which wakes a wait in progress and ends the watch
// by its name. (Wine delivers Ctrl+C from GenerateConsoleCtrlEvent, not Ctrl+Break.)

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "results_db/watch_wait.h"

namespace fifo::results_db {
namespace {

using namespace std::chrono_literals;

TEST(WatchWaitWinTest, PollsAndCtrlCEndsTheWait) {
    // A console of the test's own, whose events reach only this process.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << "error " << ::GetLastError();
    WatchWait wait;
    EXPECT_FALSE(wait.notifyOn(std::filesystem::temp_directory_path()));
    EXPECT_FALSE(wait.stopRequested());

    auto start = std::chrono::steady_clock::now();
    wait.wait(300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_FALSE(wait.stopRequested());

    // Ctrl+C while a long wait is under way ends it.
    std::thread press([] {
        std::this_thread::sleep_for(200ms);
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    });
    start = std::chrono::steady_clock::now();
    wait.wait(60s);
    press.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(wait.stopSignal(), "Ctrl+C");
    // A stop asked for is not waited past.
    start = std::chrono::steady_clock::now();
    wait.wait(60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace fifo::results_db
