#include "window/tick_wait.h"

namespace fifo {

void waitUntil(std::chrono::steady_clock::time_point deadline) {
    // Sleep() counts whole periods of the system timer; the wait is a few milliseconds
    // at most, so it spins.
    while (std::chrono::steady_clock::now() < deadline) {
    }
}

}  // namespace fifo
