#include <time.h>

#include "board/perf_counter.h"

namespace fifo::board {

namespace {
// The monotonic clock in nanoseconds, as a 1 GHz counter.
class MonotonicCounter final : public PerfCounter {
  public:
    std::int64_t frequency() override { return 1'000'000'000; }
    std::int64_t now() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
    }
};
}  // namespace

PerfCounter& systemPerfCounter() {
    static MonotonicCounter counter;
    return counter;
}

}  // namespace fifo::board
