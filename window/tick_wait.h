#pragma once

#include <chrono>

namespace fifo {

// Returns at `deadline` on the steady clock, or at once when it has passed. Meant for
// the last few milliseconds before a tick: precise to well below a millisecond.
// tick_wait_posix.cpp sleeps; tick_wait_win.cpp spins, because a sleep there lasts
// whole periods of the system timer (up to 15.6 ms).
void waitUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace fifo
