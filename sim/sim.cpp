// The simulated board's exported functions: the driver library's binary interface,
// answered by one Simulator configured from BRAXEL_SIM.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "board/braxel_abi.h"
#include "sim/simulator.h"

namespace {

// The library's one simulator, created on the first call into the library, which
// reads BRAXEL_SIM once; destroyed at exit (or unload), when it prints the summary.
class LoadedSimulator final {
  public:
    LoadedSimulator() : simulator_(configText(), fifo::sim::steadyTime()) {
        if (!simulator_.problem().empty()) {
            std::fprintf(stderr, "%s\n", simulator_.problem().c_str());
        }
    }
    ~LoadedSimulator() {
        if (const std::optional<std::string> summary = simulator_.finish()) {
            std::fprintf(stderr, "%s\n", summary->c_str());
            std::fflush(stderr);
        }
    }
    LoadedSimulator(const LoadedSimulator&) = delete;
    LoadedSimulator& operator=(const LoadedSimulator&) = delete;

    fifo::sim::Simulator& get() { return simulator_; }

  private:
    static const char* configText() {
        const char* text = std::getenv("BRAXEL_SIM");
        return text == nullptr ? "" : text;
    }

    fifo::sim::Simulator simulator_;
};

fifo::sim::Simulator& simulator() {
    static LoadedSimulator instance;
    return instance.get();
}

// Creating the simulator may throw (out of memory); no exception crosses the C boundary.
template <typename Call, typename Result>
Result call(Call call, Result onFailure) {
    try {
        return call(simulator());
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

using fifo::sim::Simulator;

extern "C" {

BRAXEL_API int32_t BRD_GetHighestBoardIndex(void) {
    return call([](Simulator& sim) { return sim.highestBoardIndex(); }, std::int32_t{-1});
}

BRAXEL_API uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
    return call([&](Simulator& sim) { return sim.getName(board, capacity, name, length); },
                fifo::sim::statusInternal);
}

BRAXEL_API uint32_t BRD_GetDeviceID(int64_t board, uint32_t* deviceId) {
    return call([&](Simulator& sim) { return sim.getDeviceId(board, deviceId); },
                fifo::sim::statusInternal);
}

BRAXEL_API uint32_t BRD_Reset(int64_t board) {
    return call([&](Simulator& sim) { return sim.reset(board); }, fifo::sim::statusInternal);
}

BRAXEL_API uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
    return call([&](Simulator& sim) { return sim.setDifferential(board, differential); },
                fifo::sim::statusInternal);
}

BRAXEL_API uint32_t ADC_SetRate(int64_t board, int32_t mode, double rate) {
    return call([&](Simulator& sim) { return sim.setRate(board, mode, rate); },
                fifo::sim::statusInternal);
}

BRAXEL_API uint32_t PIO_In32(int64_t board, uint32_t offset) {
    return call([&](Simulator& sim) { return sim.in32(board, offset); }, fifo::sim::badRead);
}

BRAXEL_API uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
    return call([&](Simulator& sim) { return sim.out32(board, offset, value); },
                fifo::sim::statusInternal);
}

}  // extern "C"
