#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

// What --watch waits on between two looks at its folder: a change in the folder (inotify
// on Linux, where the folder's file system reports changes; a folder shared over the
// network may not), the poll interval running out, or SIGTERM or SIGINT (on Windows,
// which polls only: Ctrl+C, Ctrl+Break or the console's closing), which end the watch.
namespace fifo::results_db {

class WatchWait {
  public:
    // Catches SIGTERM and SIGINT from here on (the process's previous handlers are put
    // back by the destructor).
    WatchWait();
    ~WatchWait();
    WatchWait(const WatchWait&) = delete;
    WatchWait& operator=(const WatchWait&) = delete;

    // Also wakes the wait when a file in `dir` changes. False when the system cannot say
    // (no inotify, or none left): then the poll interval alone paces the watch.
    bool notifyOn(const std::filesystem::path& dir);

    // Until something changed, `timeout` passed or a signal came.
    void wait(std::chrono::milliseconds timeout);

    // The signal that asked the watch to end ("SIGTERM", "SIGINT"; on Windows the console
    // event, "Ctrl+C"), or empty.
    std::string stopSignal() const;
    bool stopRequested() const { return !stopSignal().empty(); }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fifo::results_db
