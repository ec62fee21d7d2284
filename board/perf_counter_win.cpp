/*
 * Supplies the counter from the Windows performance counter; elapsed seconds are the difference of
 * two now() readings divided by frequency().
 */
#include <windows.h>

#include "board/perf_counter.h"

namespace fifo::board {

namespace {
class QueryPerformanceCounterClock final : public PerfCounter {
  public:
    std::int64_t frequency() override {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }
    std::int64_t now() override {
        LARGE_INTEGER t{};
        ::QueryPerformanceCounter(&t);
        return t.QuadPart;
    }
};
}  // namespace

PerfCounter& systemPerfCounter() {
    // Built on the first call and shared by later callers.
    static QueryPerformanceCounterClock counter;
    return counter;
}

}  // namespace fifo::board
