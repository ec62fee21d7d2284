/*
 * Turns each library call into an action on one simulated board and a status code. The constructor
 * parses the settings, seeds the one generator and builds the boards, which share it and the
 * statistics. Calls that address a board then go through onBoard, which locks, checks the index
 * and turns exceptions into a status. At the end, finish closes the open passes before it formats
 * the shared statistics.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <cstring>

namespace fifo::sim {
namespace {

constexpr std::uint32_t registerSpace = 256;  // bytes

}  // namespace

Simulator::Simulator(std::string_view configText, TimeSource& time) : time_(time) {
    try {
        config_ = parseConfig(configText);
    } catch (const ConfigError& error) {
        problem_ = std::string("BRAXEL_SIM: ") + error.what() +
                   "; the simulated library reports no boards";
        // The defaults have highestIndex -1 and report false, so with boards_ still empty, board
        // calls return statusBadBoard and finish gives no line.
        config_ = Config{};
        return;
    }
    rng_.seed(config_.seed);
    for (const auto& settings : config_.boards) {
        boards_.push_back(std::make_unique<SimBoard>(settings, config_, rng_, stats_, time));
    }
}

Simulator::~Simulator() = default;

std::optional<std::string> Simulator::finish() {
    const std::lock_guard lock(mutex_);
    for (auto& board : boards_) {
        board->closePass();
    }
    if (!config_.report) {
        return std::nullopt;
    }
    return summaryLine(stats_);
}

// The mutex is not recursive, so an action must not call another locking method of Simulator.
template <typename Action>
std::uint32_t Simulator::onBoard(std::int64_t index, Action action) {
    try {
        // Taken inside the try, since locking a std::mutex may itself throw.
        const std::lock_guard lock(mutex_);
        if (index < 0 || static_cast<std::uint64_t>(index) >= boards_.size()) {
            return statusBadBoard;
        }
        return action(*boards_[static_cast<std::size_t>(index)]);
    } catch (...) {
        return statusInternal;
    }
}

std::int32_t Simulator::highestBoardIndex() {
    const std::lock_guard lock(mutex_);
    // The configured value, not one derived from boards_.size(), so the two may differ.
    return config_.highestIndex;
}

std::uint32_t Simulator::getName(std::int64_t board, std::uint32_t capacity, char* name,
                                 std::uint32_t* length) {
    return onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        const auto& settings = simBoard.settings();
        // A configured failure comes before the pointer check, so it is returned even for null
        // arguments.
        if (settings.nameStatus != 0) {
            return settings.nameStatus;
        }
        if (name == nullptr || length == nullptr) {
            return statusBadArgument;
        }
        // With a 10-byte name and capacity 4, 4 bytes are copied and the length reported is 10.
        const auto copied = std::min<std::size_t>(settings.name.size(), capacity);
        std::memcpy(name, settings.name.data(), copied);
        *length = static_cast<std::uint32_t>(settings.name.size());
        return 0;
    });
}

std::uint32_t Simulator::getDeviceId(std::int64_t board, std::uint32_t* deviceId) {
    return onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        if (deviceId == nullptr) {
            return statusBadArgument;
        }
        *deviceId = simBoard.settings().deviceId;
        return 0;
    });
}

std::uint32_t Simulator::reset(std::int64_t board) {
    return onBoard(board, [](SimBoard& simBoard) -> std::uint32_t {
        simBoard.reset();
        return 0;
    });
}

std::uint32_t Simulator::setDifferential(std::int64_t board, std::int32_t differential) {
    return onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        simBoard.setDifferential(differential != 0);
        return 0;
    });
}

std::uint32_t Simulator::setRate(std::int64_t board, std::int32_t mode, double rate) {
    return onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        simBoard.setRate(mode, rate);
        return 0;
    });
}

std::uint32_t Simulator::in32(std::int64_t board, std::uint32_t offset) {
    // Stays zero for a bad offset or board, so such a read fails without sleeping.
    Clock::duration delay{};
    if (offset < registerSpace) {
        onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
            delay = simBoard.readDelay();
            return 0;
        });
    }
    // The lock is free during the sleep, so other calls, even on this board, may run before the
    // value is read.
    if (delay > Clock::duration::zero()) {
        time_.sleepFor(delay);
    }
    std::uint32_t value = badRead;
    const auto status = onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        if (offset >= registerSpace) {
            return statusBadArgument;
        }
        value = simBoard.read(offset);
        return 0;
    });
    return status == 0 ? value : badRead;
}

std::uint32_t Simulator::out32(std::int64_t board, std::uint32_t offset, std::uint32_t value) {
    return onBoard(board, [&](SimBoard& simBoard) -> std::uint32_t {
        // Checked only once the board is found: offset 256 on a missing board gives
        // statusBadBoard.
        if (offset >= registerSpace) {
            return statusBadArgument;
        }
        simBoard.write(offset, value);
        return 0;
    });
}

}  // namespace fifo::sim
