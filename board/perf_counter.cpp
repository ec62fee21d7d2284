#include "board/perf_counter.h"

namespace fifo::board {

std::int64_t ticksPerMicrosecond(std::int64_t frequency) {
    constexpr std::int64_t perSecond = 1'000'000;
    if (frequency <= 0) {
        return 0;
    }
    std::int64_t ticks = frequency / perSecond;
    const std::int64_t rest = frequency % perSecond;
    // Nearest, halves to even: 500,000 Hz gives 0, 1,500,000 Hz gives 2.
    if (rest > perSecond / 2 || (rest == perSecond / 2 && ticks % 2 != 0)) {
        ++ticks;
    }
    return ticks;
}

}  // namespace fifo::board
