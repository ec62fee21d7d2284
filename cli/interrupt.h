#pragma once

#include "run/stop_request.h"

namespace fifo::cli {

// Makes the signals (SIGINT, SIGTERM, SIGHUP) or, on Windows, the console's events
// (Ctrl+C, Ctrl+Break, closing the console, log-off, shutdown) stop requests of the run
// (platform file):
// - the first ends the run after the pass in progress, and standard error says so;
// - a second ends the pass in progress at once;
// - a third ends the program at once, the system's default, for a driver library call
//   that never returns.
// A signal that was ignored when the program started (nohup, a background job of a
// script) stays ignored. SIGPIPE is ignored: a standard output that is gone is an error
// of the write, which ends the run with its verdict. `errorIsTerminal`: standard error shows a
// progress line, which the message starts below. Returns the requests, which live for the program's
// life.
run::StopRequests& installStopHandlers(bool errorIsTerminal);

// The run has left everything it leaves (record, JUnit, summary): a console that is being
// closed may end the process now (Windows; nothing to do elsewhere).
void runFinished();

// What the handlers write on standard error for the `count`th request, of `kind`, or
// null. Plain text, written from a signal handler as it stands.
const char* stopMessage(run::StopKind kind, int count);

}  // namespace fifo::cli
