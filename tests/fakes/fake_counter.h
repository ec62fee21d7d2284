#pragma once

#include <cstdint>

#include "board/perf_counter.h"

namespace fifo::test {

// A performance counter that advances by `step` ticks on every reading, so that
// waits end after a known number of readings.
class FakeCounter : public board::PerfCounter {
  public:
    explicit FakeCounter(std::int64_t hz = 10'000'000, std::int64_t stepTicks = 1)
        : hz(hz), step(stepTicks) {}

    std::int64_t frequency() override {
        ++frequencyReads;
        return hz;
    }
    std::int64_t now() override {
        ++reads;
        // Wraps around like a hardware counter instead of overflowing.
        ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks) +
                                          static_cast<std::uint64_t>(step));
        return ticks;
    }

    std::int64_t hz;  // ticks per second
    std::int64_t step;
    std::int64_t ticks = 0;
    std::int64_t reads = 0;
    std::int64_t frequencyReads = 0;
};

}  // namespace fifo::test
