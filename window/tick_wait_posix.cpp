#include <thread>

#include "window/tick_wait.h"

namespace fifo {

void waitUntil(std::chrono::steady_clock::time_point deadline) {
    // nanosleep on the monotonic clock: the thread wakes within tens of microseconds.
    std::this_thread::sleep_until(deadline);
}

}  // namespace fifo
