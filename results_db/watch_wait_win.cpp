#include <windows.h>

#include <atomic>

#include "results_db/watch_wait.h"

namespace fifo::results_db {

namespace {

// The console event that asked the watch to end, or -1; the event object wakes a wait
// in progress. The system runs the handler on a thread of its own.
std::atomic<long> caught{-1};
HANDLE wake = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    caught = static_cast<long>(event);
    if (wake != nullptr) {
        ::SetEvent(wake);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning ends the process at once: give the import its moment to commit or roll
        // back (the system ends the process some 5 s after such an event anyway).
        ::Sleep(3000);
    }
    return TRUE;
}

}  // namespace

// No change notification: a folder shared over the network reports none, and one that
// does is read just as well on the poll interval, which alone paces the watch here.
struct WatchWait::Impl {};

WatchWait::WatchWait() : impl_(std::make_unique<Impl>()) {
    caught = -1;
    wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

WatchWait::~WatchWait() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (wake != nullptr) {
        ::CloseHandle(wake);
        wake = nullptr;
    }
}

bool WatchWait::notifyOn(const std::filesystem::path&) {
    return false;
}

void WatchWait::wait(std::chrono::milliseconds timeout) {
    if (caught >= 0 || wake == nullptr) {
        return;
    }
    ::WaitForSingleObject(wake, static_cast<DWORD>(timeout.count()));
}

std::string WatchWait::stopSignal() const {
    switch (caught.load()) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "the console closing";
        case CTRL_LOGOFF_EVENT:
            return "log-off";
        case CTRL_SHUTDOWN_EVENT:
            return "shutdown";
        default:
            return {};
    }
}

}  // namespace fifo::results_db
