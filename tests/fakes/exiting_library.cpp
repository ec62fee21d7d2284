// The simulated board as a driver library that ends the program in the middle of a run,
// as a faulty vendor library may: the FIFO_EXIT_AT_WRITE-th call of PIO_Out32 (counted
// over all boards and threads) calls exit(0), or quick_exit(0) with
// FIFO_EXIT_CALL=quick_exit, instead of writing. Everything else is the simulator's,
// configured by BRAXEL_SIM.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/braxel_abi.h"
#include "sim/sim_board.h"
#include "sim/simulator.h"

namespace {

using fifo::sim::Simulator;

// Never destroyed: the exit runs static destructors while other threads of a rack run
// may still call in.
Simulator& simulator() {
    static Simulator* const instance = [] {
        const char* config = std::getenv("BRAXEL_SIM");
        return new Simulator(config == nullptr ? "" : config, fifo::sim::steadyTime());
    }();
    return *instance;
}

std::atomic<long> writes{0};

void exitIfDue() {
    const char* at = std::getenv("FIFO_EXIT_AT_WRITE");
    if (at == nullptr || ++writes != std::atol(at)) {
        return;
    }
    const char* how = std::getenv("FIFO_EXIT_CALL");
    if (how != nullptr && std::strcmp(how, "quick_exit") == 0) {
        std::quick_exit(0);
    }
    std::exit(0);
}

}  // namespace

extern "C" {

BRAXEL_API int32_t BRD_GetHighestBoardIndex(void) {
    return simulator().highestBoardIndex();
}

BRAXEL_API uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
    return simulator().getName(board, capacity, name, length);
}

BRAXEL_API uint32_t BRD_GetDeviceID(int64_t board, uint32_t* deviceId) {
    return simulator().getDeviceId(board, deviceId);
}

BRAXEL_API uint32_t BRD_Reset(int64_t board) {
    return simulator().reset(board);
}

BRAXEL_API uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
    return simulator().setDifferential(board, differential);
}

BRAXEL_API uint32_t ADC_SetRate(int64_t board, int32_t mode, double rate) {
    return simulator().setRate(board, mode, rate);
}

BRAXEL_API uint32_t PIO_In32(int64_t board, uint32_t offset) {
    return simulator().in32(board, offset);
}

BRAXEL_API uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
    exitIfDue();
    return simulator().out32(board, offset, value);
}

}  // extern "C"
