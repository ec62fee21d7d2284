#pragma once

#include <functional>
#include <memory>

#include "record/record_format.h"

namespace fifo::window {

// Turns the requests from outside to end the program into one call of `stop` on the
// user-interface thread, with the end reason that a run they end records and the exit
// status the program then ends with, for as long as it lives (platform file). Needs the
// application object.
// - POSIX: SIGINT, SIGTERM and SIGHUP, as the console takes them (reasons interrupted,
//   terminated, hangup; status 128 + the signal's number). The handler writes the
//   signal's number into a pipe that a QSocketNotifier reads, so `stop` runs from the
//   event loop, never inside the handler. A signal ignored when the program started
//   (nohup) stays ignored. The first request gives the three signals back their default
//   action: a second one ends the program at once, also while a driver library call
//   holds the event loop up.
// - Windows: the session's end (WM_ENDSESSION: log-off, shutdown), after which the system
//   ends the process as soon as the message is handled (reason terminated). Closing the
//   window is a close, as always (reason closed).
class StopSignals {
  public:
    using Stop = std::function<void(record::EndReason reason, int status)>;

    explicit StopSignals(Stop stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fifo::window
