// One 16-channel FIFO depth pass against an in-process board model and a window that
// discards its lines, with the 30 us waits excluded (a counter whose frequency gives
// zero ticks per microsecond). Reports the time per traced register access: the cost
// of formatting, tracing and the pass logic itself.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "depth_check/depth_pass.h"
#include "fakes/board_model.h"
#include "fakes/recording_window.h"

namespace {

void BM_Pass16Channels(benchmark::State& state) {
    fifo::test::BoardModel board;
    fifo::test::NullWindow window;
    fifo::test::NoWaitCounter counter;
    for (auto _ : state) {
        const fifo::depth_check::PassOutcome outcome =
            fifo::depth_check::runPass(window, board, counter);
        benchmark::DoNotOptimize(outcome);
        if (outcome.failed()) {
            state.SkipWithError("the model board failed a pass");
            break;
        }
    }
    benchmark::DoNotOptimize(window.chars);
    const double accessesPerPass =
        static_cast<double>(board.accesses) / static_cast<double>(state.iterations());
    state.counters["accesses_per_pass"] = accessesPerPass;
    // Seconds per access, printed with an SI prefix (e.g. 135n = 135 ns).
    state.counters["time_per_access"] =
        benchmark::Counter(accessesPerPass * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Pass16Channels);

}  // namespace

BENCHMARK_MAIN();
