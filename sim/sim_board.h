#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace fifo::sim {

using Clock = std::chrono::steady_clock;

// Where the boards take the time from: the steady clock in the library, a clock moved by
// hand in tests, so that conversion times and stuck conversions cost no waiting there.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual Clock::time_point now() = 0;
    // The delay of the slow fault.
    virtual void sleepFor(Clock::duration duration) = 0;
};

// The steady clock and a real sleep.
TimeSource& steadyTime();

// What the simulator injected, over all boards, for the summary line at exit.
struct Stats {
    std::uint64_t passes = 0;
    // Passes whose depth read differed from the number of start commands written in
    // the pass (including starts on an ADC the board lacks), or in which a conversion
    // stayed busy: exactly the passes a correct test program must report as failed.
    std::uint64_t faultedPasses = 0;
    // Passes in which each kind took effect, indexed by FaultKind.
    std::array<std::uint64_t, faultKindCount> injected{};
    std::uint64_t overflowWords = 0;  // words dropped at a full FIFO
};

// "BRAXEL_SIM: passes=P faulted_passes=F lost=.. dup=.. depth_off=.. garbage=.. stale=..
// rotate=.. stuck=.. late=.. slow=.. overflow_words=.." (one line, no line break).
std::string summaryLine(const Stats& stats);

// One simulated board: its register file, FIFO and two ADCs, with the faults of its
// settings. Conversions complete lazily: a conversion whose time is up pushes its word
// on the next access to the board, so the simulator needs no thread.
//
// A pass runs from one FIFO reset to the next. The reset that opens pass n (from 1)
// decides which faults are armed for it; the pass's verdict is recorded when the next
// reset closes it, or by closePass() at exit.
class SimBoard final {
  public:
    // `shared` gives the settings of every board: conversion time, noise, inputs, drift.
    SimBoard(BoardSettings settings, const Config& shared, std::mt19937_64& rng, Stats& stats,
             TimeSource& time);

    const BoardSettings& settings() const { return settings_; }

    // Register access; `offset` is 0-255.
    std::uint32_t read(std::uint32_t offset);
    // How much longer the read about to be made takes: the slow fault's time for the
    // pass's first read, once, else 0. The caller waits it out before read(), without
    // holding up the other boards.
    Clock::duration readDelay();
    void write(std::uint32_t offset, std::uint32_t value);

    // BRD_Reset: empties the FIFO, ends conversions and clears both control registers.
    void reset();
    void setDifferential(bool differential) { differential_ = differential; }
    void setRate(std::int32_t mode, double rate);

    // Records the verdict of the open pass (at exit).
    void closePass();

  private:
    struct Conversion {
        bool busy = false;
        bool stuck = false;  // stays busy until the next start or a FIFO reset
        bool lose = false;
        bool twice = false;
        Clock::time_point due;
        std::uint32_t word = 0;
    };

    struct Pass {
        std::uint64_t number = 0;  // 0: before the first FIFO reset, not a pass
        std::array<bool, faultKindCount> armed{};
        std::uint32_t lostAt = 0, dupAt = 0, stuckAt = 0, lateAt = 0;
        std::uint32_t garbage = 0;
        std::uint32_t starts = 0;
        std::vector<std::uint32_t> held;  // rotated words not yet pushed
        bool released = false;
        bool slowDone = false;
        bool depthOffDone = false;
        bool garbageDone = false;
        bool depthMismatch = false;
        bool stuck = false;
        bool offsetDone = false;
    };

    bool armed(FaultKind kind) const { return pass_.armed[index(kind)]; }
    void count(FaultKind kind) { ++stats_.injected[index(kind)]; }
    bool fires(const Trigger& trigger);
    std::uint32_t drawBelow(std::uint32_t bound);

    void advance(Clock::time_point now);
    void complete(Conversion& conversion);
    void deliver(std::uint32_t word);
    void push(std::uint32_t word);
    void releaseHeld();
    void startConversion(unsigned adc, std::uint32_t control, Clock::time_point now);
    std::int32_t sampleOf(std::size_t entry, std::int32_t exact, std::uint32_t range,
                          Clock::time_point now);
    double gaussian();
    void resetFifo(Clock::time_point now);
    void openPass();
    std::uint32_t readDepth();
    std::uint32_t popWord();

    BoardSettings settings_;
    std::chrono::microseconds busyTime_;
    double noise_;  // millivolts
    std::array<std::optional<double>, entryCount> inputs_;
    std::array<double, entryCount> driftPerMinute_;
    Clock::time_point driftStart_;  // the board's creation, at the library's first call
    std::mt19937_64& rng_;
    Stats& stats_;
    TimeSource& time_;

    std::array<std::uint32_t, 256> registers_{};
    std::deque<std::uint32_t> fifo_;
    std::deque<std::uint32_t> recent_;  // last words pushed, for the stale fault
    std::size_t recentLimit_ = 0;
    std::array<Conversion, 2> adcs_{};
    bool differential_ = false;
    std::int32_t rateMode_ = 0;
    double rate_ = 0.0;
    std::uint64_t passCount_ = 0;
    Pass pass_;
};

}  // namespace fifo::sim
