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
    board::PerfCounter& counter = board::systemPerfCounter();
    const std::int64_t frequency = counter.frequency();
    EXPECT_GT(frequency, 0);
    EXPECT_GE(board::ticksPerMicrosecond(frequency), 1) << "frequency " << frequency << " Hz";
    EXPECT_EQ(counter.frequency(), frequency) << "the frequency is fixed at boot";
}

TEST(PerfCounterWin, CounterAdvancesAtItsFrequency) {
    board::PerfCounter& counter = board::systemPerfCounter();
    const std::int64_t frequency = counter.frequency();
    ASSERT_GT(frequency, 0);

    // Two readings in a row never go backwards.
    const std::int64_t first = counter.now();
    const std::int64_t second = counter.now();
    EXPECT_GE(second, first);

    // Across a sleep, the counter agrees with the system's millisecond tick count. The
    // counter's interval encloses the tick count's, so it is never shorter than the
    // ticks' less their resolution (up to about 16 ms); a wrong frequency (say, in kHz
    // or halved) shows as a counter far from the ticks.
    constexpr DWORD sleepMs = 200;
    constexpr double tickResolutionMs = 16.0;
    const std::int64_t before = counter.now();
    const ULONGLONG ticksBefore = ::GetTickCount64();
    ::Sleep(sleepMs);
    const ULONGLONG ticksAfter = ::GetTickCount64();
    const std::int64_t after = counter.now();

    const double counterMs =
        static_cast<double>(after - before) * 1000.0 / static_cast<double>(frequency);
    const double tickMs = static_cast<double>(ticksAfter - ticksBefore);
    EXPECT_GE(counterMs, tickMs - tickResolutionMs)
        << (after - before) << " counter ticks at " << frequency << " Hz against " << tickMs
        << " ms of GetTickCount64";
    EXPECT_LE(counterMs, tickMs * 1.25 + tickResolutionMs)
        << (after - before) << " counter ticks at " << frequency << " Hz against " << tickMs
        << " ms of GetTickCount64";
    EXPECT_GE(counterMs, sleepMs - tickResolutionMs)
        << "the counter shows " << counterMs << " ms across Sleep(" << sleepMs << ")";
}

}  // namespace
}  // namespace fifo
