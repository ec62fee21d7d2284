#pragma once

#include <cstdint>

namespace fifo::board {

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

// Whether a counter `reading` has reached `deadline`: their difference, taken as a
// signed 64-bit number, is no longer negative, so that a counter that wraps around
// still orders readings less than 2^63 ticks apart.
constexpr bool counterReached(std::int64_t reading, std::int64_t deadline) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(reading) -
                                     static_cast<std::uint64_t>(deadline)) >= 0;
}

// The counter reading `ticks` after `reading`, wrapping around like the counter.
constexpr std::int64_t counterAfter(std::int64_t reading, std::int64_t ticks) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(reading) +
                                     static_cast<std::uint64_t>(ticks));
}

}  // namespace fifo::board
