#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_config.h"

namespace fifo::sim {

// Statuses of the simulated library; 0 is success.
constexpr std::uint32_t statusBadBoard = 2;     // no board with this index
constexpr std::uint32_t statusBadArgument = 3;  // null pointer or offset above 255
constexpr std::uint32_t statusInternal = 4;     // out of memory or similar
constexpr std::uint32_t badRead = 0xFFFFFFFF;   // PIO_In32 of a bad board or offset

// All boards of one loaded library, configured by one BRAXEL_SIM text, answering the
// driver library's eight functions with the same arguments and results. Calls may come
// from any thread; they are serialised, except that a slow read waits out its time
// before it takes its turn, so that it holds up only the thread that made it, as a
// driver call blocked on its own board does. No exception leaves a call.
class Simulator final {
  public:
    // A text that cannot be used leaves no boards, and problem() says why.
    Simulator(std::string_view configText, TimeSource& time);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // "BRAXEL_SIM: <what is wrong>; the simulated library reports no boards" (no line
    // break), or empty when the text was usable.
    const std::string& problem() const { return problem_; }

    // Closes every board's open pass and returns the summary line (no line break) when
    // the configuration asks for one. Called once, at exit or unload.
    std::optional<std::string> finish();

    std::int32_t highestBoardIndex();
    // Copies at most `capacity` bytes (no terminator) and reports the name's whole
    // length, which exceeds `capacity` for an over-long name.
    std::uint32_t getName(std::int64_t board, std::uint32_t capacity, char* name,
                          std::uint32_t* length);
    std::uint32_t getDeviceId(std::int64_t board, std::uint32_t* deviceId);
    std::uint32_t reset(std::int64_t board);
    std::uint32_t setDifferential(std::int64_t board, std::int32_t differential);
    std::uint32_t setRate(std::int64_t board, std::int32_t mode, double rate);
    std::uint32_t in32(std::int64_t board, std::uint32_t offset);
    std::uint32_t out32(std::int64_t board, std::uint32_t offset, std::uint32_t value);

  private:
    // Runs `action` on the board under the lock; statusBadBoard when there is none.
    template <typename Action>
    std::uint32_t onBoard(std::int64_t index, Action action);

    TimeSource& time_;
    std::mutex mutex_;
    Config config_;
    std::string problem_;
    std::mt19937_64 rng_;
    Stats stats_;
    std::vector<std::unique_ptr<SimBoard>> boards_;  // boards hold references to rng_, stats_
};

}  // namespace fifo::sim
