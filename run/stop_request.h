#pragma once

#include <atomic>

#include "record/record_format.h"

namespace fifo::run {

// What asks a run to end from outside it.
enum class StopKind : int {
    none = 0,
    interrupt,  // Ctrl+C (SIGINT)
    terminate,  // SIGTERM; on Windows Ctrl+Break, log-off, shutdown
    hangup,     // SIGHUP; on Windows the console window closed
};

// Requests to end a run, made by a signal handler or by another thread (the Windows
// console's control handler) and read by the run's thread between and during passes.
// Lock-free, so a signal handler may make them.
// - The first request ends the run after the pass in progress; its kind gives the
//   run's end reason.
// - A second request, of any kind, ends the pass in progress at once: that pass is
//   recorded as not completed, neither good nor failed.
class StopRequests {
  public:
    // Counts one request; returns how many there have been, this one included.
    int request(StopKind kind) noexcept {
        int none = static_cast<int>(StopKind::none);
        first_.compare_exchange_strong(none, static_cast<int>(kind));
        return count_.fetch_add(1) + 1;
    }
    // The kind of the first request, or none.
    StopKind first() const noexcept { return static_cast<StopKind>(first_.load()); }
    bool passAbortRequested() const noexcept { return count_.load() > 1; }
    // How many requests there have been.
    int count() const noexcept { return count_.load(); }

  private:
    static_assert(std::atomic<int>::is_always_lock_free);
    std::atomic<int> first_{static_cast<int>(StopKind::none)};
    std::atomic<int> count_{0};
};

// The end reason of a run that a request of `kind` ended.
constexpr record::EndReason endReasonOf(StopKind kind) {
    switch (kind) {
        case StopKind::terminate:
            return record::EndReason::terminated;
        case StopKind::hangup:
            return record::EndReason::hangup;
        default:
            return record::EndReason::interrupted;
    }
}

}  // namespace fifo::run
