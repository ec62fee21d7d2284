// The simulated board's exported functions: the driver library's binary interface,
// answered by the boards that BRAXEL_SIM describes.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "board/braxel_abi.h"
#include "sim/sim_board.h"
#include "sim/sim_config.h"

namespace fifo::sim {
namespace {

// Statuses of the simulated library; 0 is success.
constexpr std::uint32_t statusBadBoard = 2;     // no board with this index
constexpr std::uint32_t statusBadArgument = 3;  // null pointer or offset above 255
constexpr std::uint32_t statusInternal = 4;     // out of memory or similar
constexpr std::uint32_t badRead = 0xFFFFFFFF;   // PIO_In32 of a bad board or offset
constexpr std::uint32_t registerSpace = 256;    // bytes

// All boards of one loaded library. Created on the first call into the library, which
// reads BRAXEL_SIM once; destroyed at exit (or unload), when it prints the summary.
class Simulator final {
  public:
    Simulator() {
        const char* text = std::getenv("BRAXEL_SIM");
        try {
            config_ = parseConfig(text == nullptr ? "" : text);
        } catch (const ConfigError& error) {
            std::fprintf(stderr, "BRAXEL_SIM: %s; the simulated library reports no boards\n",
                         error.what());
            config_ = Config{};
            return;
        }
        rng_.seed(config_.seed);
        for (const auto& settings : config_.boards) {
            boards_.push_back(std::make_unique<SimBoard>(settings, config_.busyTime, config_.noise,
                                                         rng_, stats_));
        }
    }

    ~Simulator() {
        for (auto& board : boards_) {
            board->closePass();
        }
        if (config_.report) {
            std::fprintf(stderr, "%s\n", summaryLine(stats_).c_str());
            std::fflush(stderr);
        }
    }

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::mutex& mutex() { return mutex_; }
    std::int32_t highestIndex() const { return config_.highestIndex; }

    // The board with this index, or null when there is none.
    SimBoard* board(std::int64_t index) {
        if (index < 0 || static_cast<std::uint64_t>(index) >= boards_.size()) {
            return nullptr;
        }
        return boards_[static_cast<std::size_t>(index)].get();
    }

  private:
    std::mutex mutex_;
    Config config_;
    std::mt19937_64 rng_;
    Stats stats_;
    std::vector<std::unique_ptr<SimBoard>> boards_;  // boards hold references to rng_, stats_
};

Simulator& simulator() {
    static Simulator instance;
    return instance;
}

// Runs `action` on the board under the library's lock; never lets an exception cross
// the C boundary.
template <typename Action>
std::uint32_t onBoard(std::int64_t index, Action action) {
    try {
        auto& sim = simulator();
        std::lock_guard lock(sim.mutex());
        SimBoard* board = sim.board(index);
        if (board == nullptr) {
            return statusBadBoard;
        }
        return action(*board);
    } catch (...) {
        return statusInternal;
    }
}

}  // namespace
}  // namespace fifo::sim

using fifo::sim::SimBoard;

extern "C" {

BRAXEL_API int32_t BRD_GetHighestBoardIndex(void) {
    try {
        auto& sim = fifo::sim::simulator();
        std::lock_guard lock(sim.mutex());
        return sim.highestIndex();
    } catch (...) {
        return -1;
    }
}

// Copies at most `capacity` bytes (no terminator) and reports the name's whole length,
// which exceeds `capacity` for an over-long name.
BRAXEL_API uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
    return fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        const auto& settings = simBoard.settings();
        if (settings.nameStatus != 0) {
            return settings.nameStatus;
        }
        if (name == nullptr || length == nullptr) {
            return fifo::sim::statusBadArgument;
        }
        const auto copied = std::min<std::size_t>(settings.name.size(), capacity);
        std::memcpy(name, settings.name.data(), copied);
        *length = static_cast<std::uint32_t>(settings.name.size());
        return 0;
    });
}

BRAXEL_API uint32_t BRD_GetDeviceID(int64_t board, uint32_t* deviceId) {
    return fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        if (deviceId == nullptr) {
            return fifo::sim::statusBadArgument;
        }
        *deviceId = simBoard.settings().deviceId;
        return 0;
    });
}

BRAXEL_API uint32_t BRD_Reset(int64_t board) {
    return fifo::sim::onBoard(board, [](SimBoard& simBoard) -> std::uint32_t {
        simBoard.reset();
        return 0;
    });
}

BRAXEL_API uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
    return fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        simBoard.setDifferential(differential != 0);
        return 0;
    });
}

BRAXEL_API uint32_t ADC_SetRate(int64_t board, int32_t mode, double rate) {
    return fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        simBoard.setRate(mode, rate);
        return 0;
    });
}

BRAXEL_API uint32_t PIO_In32(int64_t board, uint32_t offset) {
    std::uint32_t value = fifo::sim::badRead;
    const auto status = fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        if (offset >= fifo::sim::registerSpace) {
            return fifo::sim::statusBadArgument;
        }
        value = simBoard.read(offset);
        return 0;
    });
    return status == 0 ? value : fifo::sim::badRead;
}

BRAXEL_API uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
    return fifo::sim::onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        if (offset >= fifo::sim::registerSpace) {
            return fifo::sim::statusBadArgument;
        }
        simBoard.write(offset, value);
        return 0;
    });
}

}  // extern "C"
