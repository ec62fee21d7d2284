#pragma once

// The simulated boards in-process (sim_core) behind the driver library's C++ interface,
// on a time of the test's: a suite that uses it links sim_core.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "board/BRAXEL.h"
#include "fakes/fake_counter.h"
#include "sim/simulator.h"

namespace fifo::test {

// The simulator's time read from a FakeCounter without moving it, so that conversion
// times pass as the counter readings of the pass and its driver make them pass; a sleep
// of the simulator (its slow fault) moves the counter on.
class CounterTime final : public sim::TimeSource {
  public:
    explicit CounterTime(FakeCounter& counter) : counter_(counter) {}

    sim::Clock::time_point now() override {
        // An hour on, as the simulator's own tests begin: nothing is due at the epoch.
        return sim::Clock::time_point{} + std::chrono::hours(1) +
               std::chrono::duration_cast<sim::Clock::duration>(std::chrono::duration<double>(
                   static_cast<double>(counter_.ticks) / static_cast<double>(counter_.hz)));
    }
    void sleepFor(sim::Clock::duration duration) override {
        counter_.ticks += static_cast<std::int64_t>(
            std::chrono::duration<double>(duration).count() * static_cast<double>(counter_.hz));
    }

  private:
    FakeCounter& counter_;
};

// Every board of one BRAXEL_SIM text, answering the eight functions as the built library
// does.
class SimLibrary final : public board::BoardLibrary {
  public:
    SimLibrary(std::string_view config, sim::TimeSource& time) : sim_(config, time) {}

    const std::string& problem() const { return sim_.problem(); }

    std::int32_t BRD_GetHighestBoardIndex() override { return sim_.highestBoardIndex(); }
    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override {
        return sim_.getName(board, capacity, name, length);
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) override {
        return sim_.getDeviceId(board, id);
    }
    std::uint32_t BRD_Reset(std::int64_t board) override { return sim_.reset(board); }
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override {
        return sim_.setDifferential(board, differential);
    }
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override {
        return sim_.setRate(board, mode, rate);
    }
    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        return sim_.in32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        return sim_.out32(board, offset, value);
    }

  private:
    sim::Simulator sim_;
};

}  // namespace fifo::test
