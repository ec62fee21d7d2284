#pragma once

#include <cstdint>

namespace fifo {

// The high-resolution performance counter (QueryPerformanceCounter on Windows, the
// monotonic clock elsewhere). Injectable so that tests control time.
class PerfCounter {
  public:
    virtual ~PerfCounter() = default;
    virtual std::int64_t frequency() = 0;  // ticks per second
    virtual std::int64_t now() = 0;        // ticks
};

// The system's counter (perf_counter_posix.cpp / perf_counter_win.cpp).
PerfCounter& systemPerfCounter();

// Counter ticks per microsecond: frequency / 1,000,000 rounded to the nearest integer,
// halves to even (500,000 Hz gives 0). A frequency of zero or below gives 0.
std::int64_t ticksPerMicrosecond(std::int64_t frequency);

}  // namespace fifo
