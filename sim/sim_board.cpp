#include "sim/sim_board.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace fifo::sim {
namespace {

// Register map (byte offsets).
constexpr std::uint32_t fifoCommand = 0x00;
constexpr std::uint32_t fifoDepth = 0x28;
constexpr std::uint32_t fifoData = 0x30;
constexpr std::uint32_t adc0Control = 0x38;
constexpr std::uint32_t adc1Control = 0x3C;
constexpr std::uint32_t fpgaRevision = 0x68;

constexpr std::uint32_t fifoResetBit = 0x40;  // in a FIFO command word
// ADC control word: bits 16 and 17 start a conversion; bit 16 reads as busy; bit 11
// selects single-ended inputs (channel in bits 12-14, else differential in bits 13-14);
// bits 7-9 hold the range code.
constexpr std::uint32_t startBits = 0x30000;
constexpr std::uint32_t busyBit = 0x10000;
constexpr std::uint32_t singleEndedBit = 0x800;
// FIFO word: the signed 16-bit count in bits 0-15, the range code in bits 16-18.
constexpr unsigned wordRangeShift = 16;

// Counts that name their source: 1000 x (8a + c + 1) single-ended, -1000 x (4a + c + 1)
// differential, for ADC a and channel c.
constexpr std::int32_t countStep = 1000;

// Volts of one count by range code: the range's full scale over 16,000 counts. Code 6
// is reserved and has none.
constexpr std::array<double, 8> fullScaleVolts = {12.0, 5.0, 2.5, 1.25, 0.625, 0.3125, 0.0, 10.0};
constexpr double countsPerFullScale = 16000.0;
constexpr std::uint32_t reservedRange = 6;

constexpr double twoToMinus53 = 1.0 / 9007199254740992.0;

unsigned adcOf(std::uint32_t offset) {
    return offset == adc0Control ? 0 : 1;
}

class SteadyTime final : public TimeSource {
  public:
    Clock::time_point now() override { return Clock::now(); }
    void sleepFor(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

TimeSource& steadyTime() {
    static SteadyTime time;
    return time;
}

std::string summaryLine(const Stats& stats) {
    std::string line = "BRAXEL_SIM: passes=" + std::to_string(stats.passes) +
                       " faulted_passes=" + std::to_string(stats.faultedPasses);
    for (std::size_t kind = 0; kind < faultKindCount; ++kind) {
        line += " " + std::string(faultKeys[kind]) + "=" + std::to_string(stats.injected[kind]);
    }
    line += " overflow_words=" + std::to_string(stats.overflowWords);
    return line;
}

SimBoard::SimBoard(BoardSettings settings, const Config& shared, std::mt19937_64& rng, Stats& stats,
                   TimeSource& time)
    : settings_(std::move(settings)),
      busyTime_(shared.busyTime),
      noise_(shared.noise),
      inputs_(shared.inputs),
      driftPerMinute_(shared.driftPerMinute),
      driftStart_(time.now()),
      rng_(rng),
      stats_(stats),
      time_(time) {
    registers_[fpgaRevision] = settings_.revision;
    if (settings_.faults.triggers[index(FaultKind::stale)].mode != Trigger::Mode::never) {
        recentLimit_ = settings_.faults.staleWords;
    }
}

void SimBoard::setRate(std::int32_t mode, double rate) {
    rateMode_ = mode;
    rate_ = rate;
}

Clock::duration SimBoard::readDelay() {
    if (pass_.number != 0 && armed(FaultKind::slow) && !pass_.slowDone) {
        pass_.slowDone = true;
        count(FaultKind::slow);
        return settings_.faults.slowBy;
    }
    return Clock::duration::zero();
}

std::uint32_t SimBoard::read(std::uint32_t offset) {
    advance(time_.now());
    switch (offset) {
        case fifoDepth:
            return readDepth();
        case fifoData:
            return popWord();
        case adc0Control:
        case adc1Control: {
            const auto adc = adcOf(offset);
            const bool busy = adc < settings_.adcs && adcs_[adc].busy;
            return (registers_[offset] & ~busyBit) | (busy ? busyBit : 0);
        }
        default:
            return registers_[offset];
    }
}

void SimBoard::write(std::uint32_t offset, std::uint32_t value) {
    const auto now = time_.now();
    advance(now);
    switch (offset) {
        case fifoDepth:
        case fifoData:
        case fpgaRevision:
            return;  // read-only
        case fifoCommand:
            registers_[offset] = value;
            if ((value & fifoResetBit) != 0) {
                resetFifo(now);
            }
            return;
        case adc0Control:
        case adc1Control: {
            registers_[offset] = value;
            const auto adc = adcOf(offset);
            if ((value & startBits) != startBits) {
                return;
            }
            if (adc < settings_.adcs) {
                startConversion(adc, value, now);
            } else if (pass_.number != 0) {
                // A start on an ADC the board lacks yields nothing, yet the program
                // counted it: the pass's depth must fall short.
                ++pass_.starts;
            }
            return;
        }
        default:
            registers_[offset] = value;
    }
}

void SimBoard::reset() {
    advance(time_.now());
    adcs_ = {};
    fifo_.clear();
    registers_[adc0Control] = 0;
    registers_[adc1Control] = 0;
}

void SimBoard::closePass() {
    if (pass_.number == 0) {
        return;
    }
    ++stats_.passes;
    if (pass_.depthMismatch || pass_.stuck) {
        ++stats_.faultedPasses;
    }
    pass_ = Pass{};
}

// A probability is compared with a 53-bit fraction taken from the generator directly,
// not through a library distribution, so a seed gives the same faults on every platform.
bool SimBoard::fires(const Trigger& trigger) {
    switch (trigger.mode) {
        case Trigger::Mode::never:
            return false;
        case Trigger::Mode::always:
            return true;
        case Trigger::Mode::passes:
            return std::find(trigger.passes.begin(), trigger.passes.end(), pass_.number) !=
                   trigger.passes.end();
        case Trigger::Mode::probability: {
            const double fraction = static_cast<double>(rng_() >> 11) * twoToMinus53;
            return fraction < trigger.probability;
        }
    }
    return false;
}

std::uint32_t SimBoard::drawBelow(std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(rng_() % bound);
}

void SimBoard::openPass() {
    pass_ = Pass{};
    pass_.number = ++passCount_;
    const auto& faults = settings_.faults;
    for (std::size_t kind = 0; kind < faultKindCount; ++kind) {
        pass_.armed[kind] = fires(faults.triggers[kind]);
    }
    // The affected conversion, unless configured: any start of a pass as the program
    // would run it on this board in the current input mode.
    const auto startsPerPass = settings_.adcs * (differential_ ? 4u : 8u);
    const auto at = [&](FaultKind kind, const std::optional<std::uint32_t>& fixed) {
        return armed(kind) ? fixed.value_or(drawBelow(startsPerPass)) : 0;
    };
    pass_.lostAt = at(FaultKind::lost, faults.lostAt);
    pass_.dupAt = at(FaultKind::dup, faults.dupAt);
    pass_.stuckAt = at(FaultKind::stuck, faults.stuckAt);
    pass_.lateAt = at(FaultKind::late, faults.lateAt);
    if (armed(FaultKind::garbage)) {
        switch (faults.garbage) {
            case GarbageKind::allOnes:
                pass_.garbage = 0xFFFFFFFF;
                break;
            case GarbageKind::topBit:
                pass_.garbage = 0x80000000u | static_cast<std::uint32_t>(rng_() & 0x7FFFFFFF);
                break;
            case GarbageKind::random:
                pass_.garbage = static_cast<std::uint32_t>(rng_());
                break;
            case GarbageKind::fixed:
                pass_.garbage = faults.garbageValue;
                break;
        }
    }
}

// Conversions in progress are completed in the order of their deadlines.
void SimBoard::advance(Clock::time_point now) {
    while (true) {
        Conversion* next = nullptr;
        for (auto& conversion : adcs_) {
            if (conversion.busy && !conversion.stuck && conversion.due <= now &&
                (next == nullptr || conversion.due < next->due)) {
                next = &conversion;
            }
        }
        if (next == nullptr) {
            return;
        }
        complete(*next);
    }
}

void SimBoard::complete(Conversion& conversion) {
    conversion.busy = false;
    if (conversion.lose) {
        count(FaultKind::lost);
        return;
    }
    deliver(conversion.word);
    if (conversion.twice) {
        count(FaultKind::dup);
        deliver(conversion.word);
    }
}

// With the rotate fault, the pass's first words are held back and pushed behind the
// others when the pass first reads the depth or the data register.
void SimBoard::deliver(std::uint32_t word) {
    if (armed(FaultKind::rotate) && !pass_.released &&
        pass_.held.size() < settings_.faults.rotateBy) {
        pass_.held.push_back(word);
        return;
    }
    push(word);
}

void SimBoard::push(std::uint32_t word) {
    if (fifo_.size() >= settings_.fifoCapacity) {
        ++stats_.overflowWords;
        return;
    }
    fifo_.push_back(word);
    if (recentLimit_ > 0) {
        recent_.push_back(word);
        if (recent_.size() > recentLimit_) {
            recent_.pop_front();
        }
    }
}

void SimBoard::releaseHeld() {
    if (!armed(FaultKind::rotate) || pass_.released) {
        return;
    }
    pass_.released = true;
    if (pass_.held.empty()) {
        return;
    }
    count(FaultKind::rotate);
    for (const auto word : pass_.held) {
        push(word);
    }
    pass_.held.clear();
}

void SimBoard::startConversion(unsigned adc, std::uint32_t control, Clock::time_point now) {
    auto& conversion = adcs_[adc];
    // A start ends the previous conversion on this ADC: a stuck one without a word, one
    // still running by completing it now, so that every other start yields its word.
    if (conversion.busy) {
        if (conversion.stuck) {
            conversion = Conversion{};
        } else {
            complete(conversion);
        }
    }

    const bool singleEnded = (control & singleEndedBit) != 0;
    const auto channel = singleEnded ? (control >> 12) & 0x7 : (control >> 13) & 0x3;
    const auto range = (control >> 7) & 0x7;
    const auto source = static_cast<std::int32_t>((singleEnded ? 8 : 4) * adc + channel + 1);
    const std::int32_t exact = singleEnded ? countStep * source : -countStep * source;
    const std::int32_t sample = sampleOf(static_cast<std::size_t>(source - 1), exact, range, now);

    conversion = Conversion{};
    conversion.busy = true;
    conversion.word = (static_cast<std::uint32_t>(sample) & 0xFFFF) | (range << wordRangeShift);
    Clock::duration busyFor = busyTime_;
    if (pass_.number != 0) {
        const auto start = pass_.starts++;
        conversion.lose = armed(FaultKind::lost) && pass_.lostAt == start;
        conversion.twice = armed(FaultKind::dup) && pass_.dupAt == start;
        if (armed(FaultKind::stuck) && pass_.stuckAt == start) {
            conversion.stuck = true;
            pass_.stuck = true;
            count(FaultKind::stuck);
        }
        if (armed(FaultKind::late) && pass_.lateAt == start) {
            busyFor += settings_.faults.lateBy;
            count(FaultKind::late);
        }
    }
    conversion.due = now + busyFor;
    if (!conversion.stuck && busyFor <= Clock::duration::zero()) {
        complete(conversion);
    }
}

// Entry `entry`'s count: `exact` unless an input, drift, noise or the offset fault applies;
// then its volts (the input, or the exact count's volts) plus the millivolts added,
// rounded to the nearest count of the range. Noise is drawn whatever the range, so the
// generator's sequence does not depend on it.
std::int32_t SimBoard::sampleOf(std::size_t entry, std::int32_t exact, std::uint32_t range,
                                Clock::time_point now) {
    double millivolts = 0.0;
    bool changed = inputs_[entry].has_value();
    if (noise_ > 0.0) {
        millivolts += noise_ * gaussian();
        changed = true;
    }
    if (driftPerMinute_[entry] != 0.0) {
        const std::chrono::duration<double, std::ratio<60>> minutes = now - driftStart_;
        millivolts += driftPerMinute_[entry] * minutes.count();
        changed = true;
    }
    if (pass_.number != 0 && armed(FaultKind::offset)) {
        millivolts += static_cast<double>(settings_.faults.offsetMillivolts);
        changed = true;
        if (!pass_.offsetDone) {
            pass_.offsetDone = true;
            count(FaultKind::offset);
        }
    }
    if (!changed || range == reservedRange) {
        return exact;
    }
    const double voltsPerCount = fullScaleVolts[range] / countsPerFullScale;
    const double volts = inputs_[entry].value_or(exact * voltsPerCount) + millivolts / 1000.0;
    const double count = std::clamp(std::round(volts / voltsPerCount), -32768.0, 32767.0);
    return static_cast<std::int32_t>(count);
}

// A standard normal value by the Box-Muller transform from two 53-bit fractions of the
// generator, not through a library distribution, so a seed gives the same noise on every
// platform.
double SimBoard::gaussian() {
    const double u1 = static_cast<double>((rng_() >> 11) + 1) * twoToMinus53;  // (0, 1]
    const double u2 = static_cast<double>(rng_() >> 11) * twoToMinus53;        // [0, 1)
    constexpr double twoPi = 6.283185307179586;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(twoPi * u2);
}

// A FIFO reset closes the pass and opens the next; it also ends every conversion in
// progress (without a word) and clears a stuck busy bit.
void SimBoard::resetFifo(Clock::time_point now) {
    advance(now);
    closePass();
    openPass();
    adcs_ = {};
    fifo_.clear();
    if (armed(FaultKind::stale)) {
        const auto keep = std::min<std::size_t>(settings_.faults.staleWords, recent_.size());
        fifo_.assign(recent_.end() - static_cast<std::ptrdiff_t>(keep), recent_.end());
        if (keep > 0) {
            count(FaultKind::stale);
        }
    }
}

std::uint32_t SimBoard::readDepth() {
    releaseHeld();
    auto depth = static_cast<std::uint32_t>(fifo_.size());
    if (armed(FaultKind::garbage)) {
        depth = pass_.garbage;
        if (!pass_.garbageDone) {
            pass_.garbageDone = true;
            count(FaultKind::garbage);
        }
    } else if (armed(FaultKind::depthOff)) {
        depth += static_cast<std::uint32_t>(settings_.faults.depthOffBy);
        if (!pass_.depthOffDone) {
            pass_.depthOffDone = true;
            count(FaultKind::depthOff);
        }
    }
    if (pass_.number != 0 && depth != pass_.starts) {
        pass_.depthMismatch = true;
    }
    return depth;
}

std::uint32_t SimBoard::popWord() {
    releaseHeld();
    if (fifo_.empty()) {
        return 0;
    }
    const auto word = fifo_.front();
    fifo_.pop_front();
    return word;
}

}  // namespace fifo::sim
