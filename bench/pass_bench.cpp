// One 16-channel FIFO depth pass against an in-process board model and a window that
// discards its lines, with the 30 us waits excluded (a counter whose frequency gives
// zero ticks per microsecond). Reports the time per traced register access: the cost
// of formatting, tracing and the pass logic itself.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "depth_check/depth_pass.h"
#include "fakes/recording_window.h"

namespace {

// A healthy two-ADC board: every start pushes one word, busy reads clear at once.
class BoardModel final : public fifo::BoardLibrary {
  public:
    std::int32_t BRD_GetHighestBoardIndex() override { return 0; }
    std::uint32_t BRD_GetNameA(std::int64_t, std::uint32_t, char*, std::uint32_t*) override {
        return 1;
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t, std::uint32_t*) override { return 0; }
    std::uint32_t BRD_Reset(std::int64_t) override { return 0; }
    std::uint32_t ADC_SetDifferential(std::int64_t, std::int32_t) override { return 0; }
    std::uint32_t ADC_SetRate(std::int64_t, std::int32_t, double) override { return 0; }
    std::uint32_t PIO_In32(std::int64_t, std::uint32_t offset) override {
        ++accesses;
        switch (offset) {
            case 0x28:
                return count_ - head_;
            case 0x30:
                return head_ < count_ ? words_[head_++] : 0;
            default:
                return 0;
        }
    }
    std::uint32_t PIO_Out32(std::int64_t, std::uint32_t offset, std::uint32_t value) override {
        ++accesses;
        if (offset == 0x00) {
            head_ = count_ = 0;
        } else if ((value & 0x30000) == 0x30000 && count_ < words_.size()) {
            const std::uint32_t sample = 1000 * (count_ + 1);
            words_[count_++] = (((value >> 7) & 7) << 16) | (sample & 0xFFFF);
        }
        return 0;
    }

    std::uint64_t accesses = 0;

  private:
    std::array<std::uint32_t, 64> words_{};
    std::uint32_t head_ = 0;
    std::uint32_t count_ = 0;
};

class NoWaitCounter final : public fifo::PerfCounter {
  public:
    std::int64_t frequency() override { return 0; }
    std::int64_t now() override { return ++ticks_; }

  private:
    std::int64_t ticks_ = 0;
};

void BM_Pass16Channels(benchmark::State& state) {
    BoardModel board;
    fifo::test::NullWindow window;
    NoWaitCounter counter;
    for (auto _ : state) {
        const fifo::PassOutcome outcome = fifo::runPass(window, board, counter);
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
