// The system's performance counter on Windows: QueryPerformanceFrequency and
// QueryPerformanceCounter. The microsecond wait divides counter ticks by
// ticksPerMicrosecond(frequency), so the frequency must be at least 500 kHz and the
// counter must count at that frequency.
#include <windows.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "board/perf_counter.h"

namespace fifo {
namespace {

TEST(PerfCounterWin, FrequencyIsFixedAndFineEnoughForMicrosecondWaits) {
    PerfCounter& counter = systemPerfCounter();
    const std::int64_t frequency = counter.frequency();
    EXPECT_GT(frequency, 0);
    EXPECT_GE(ticksPerMicrosecond(frequency), 1) << "frequency " << frequency << " Hz";
    EXPECT_EQ(counter.frequency(), frequency) << "the frequency is fixed at boot";
}

TEST(PerfCounterWin, CounterAdvancesAtItsFrequency) {
    PerfCounter& counter = systemPerfCounter();
    const std::int64_t frequency = counter.frequency();
    ASSERT_GT(frequency, 0);

    // Two readings in a row never go backwards.
    const std::int64_t first = counter.now();
    const std::int64_t second = counter.now();
    EXPECT_GE(second, first);

    // Across a 50 ms sleep the counter shows at least 40 ms, and agrees with the
    // millisecond tick count (resolution up to about 16 ms) to within 40 ms.
    constexpr DWORD sleepMs = 50;
    const ULONGLONG ticksBefore = ::GetTickCount64();
    const std::int64_t before = counter.now();
    ::Sleep(sleepMs);
    const std::int64_t after = counter.now();
    const ULONGLONG ticksAfter = ::GetTickCount64();

    const double counterMs =
        static_cast<double>(after - before) * 1000.0 / static_cast<double>(frequency);
    const double tickMs = static_cast<double>(ticksAfter - ticksBefore);
    EXPECT_GE(counterMs, 40.0) << "counter " << (after - before) << " ticks at " << frequency
                               << " Hz over a " << sleepMs << " ms sleep";
    EXPECT_NEAR(counterMs, tickMs, 40.0) << "counter and GetTickCount64 disagree";
}

}  // namespace
}  // namespace fifo
