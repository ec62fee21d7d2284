#pragma once

#include <chrono>

namespace fifo::run {

class Run;

// The exit status of a program that something within it ended, by exit() or
// quick_exit(), while a run was open: the driver library, since neither front end ends
// the program during a run. Never 0, whatever status the library gave: a run that has
// not ended did not pass. Distinct from 0, 1, 2 and the signals' 128 + n (sysexits'
// EX_SOFTWARE, an internal fault).
inline constexpr int exitLibraryEnded = 70;

// How long the exit handler waits for the run's counts (a pass of another board may
// hold them a moment) and then for the record writer to put run_end on the disk. The
// handler never blocks beyond them: the exiting thread may be the run's own, inside a
// pass, and the disk may be stalled.
inline constexpr std::chrono::milliseconds exitCountsWait{500};
inline constexpr std::chrono::milliseconds exitRecordWait{2000};

// Installs, once, handlers of exit() and quick_exit() (platform file: on Windows exit()
// only, quick_exit not being in every C runtime there) that look after a run still open: they
// end it as Run::endAtExit does, then end the process at once with exitLibraryEnded
// (std::_Exit: no static destructor runs after them, nor any later handler). With no run
// open they do nothing, and the exit goes on as asked. Call early in main: static objects
// made before the call are destroyed after the handler, and the handler uses none made
// later.
void installExitGuard();

// The run that is open (constructed and not yet ended), which the handlers end; the run
// core calls these, one run at a time.
void runOpened(Run* run) noexcept;
void runClosed(Run* run) noexcept;

// The handlers' work, for a test: ends the open run, if any, and says whether there was
// one. The process goes on.
bool endOpenRunAtExit() noexcept;

}  // namespace fifo::run
