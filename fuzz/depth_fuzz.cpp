// libFuzzer target: start-up, run start and a few passes through the real logic, on a
// driver library and a performance counter that answer every call from the fuzz
// input. The recording window checks every line the logic appends (LineChecker) and
// aborts on any line out of form or out of place; the sanitizers catch the rest.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "board/registers.h"
#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/line_checker.h"

namespace fifo::fuzz {
namespace {

// Bounds on the work of one input, so that no input can stall the fuzzer. The highest
// board index is not capped here: enumeration bounds the list itself.
constexpr unsigned maxPasses = 4;
// Name bytes a board may report: beyond the 260-byte buffer, to test the cut.
constexpr std::size_t maxNameBytes = 400;

constexpr std::uint32_t nameCapacityExpected = 260;
// What the calls whose results the logic ignores answer: a failure status, which the
// logic must not act on.
constexpr std::uint32_t ignoredStatus = 0xFFFFFFFF;

// Values a register read may take besides the healthy one; the interesting depths
// (0, 16, 32, 0x80000000 and their neighbours) and all-ones sit in reach of one byte.
std::uint32_t registerValue(FuzzInput& in, std::uint32_t healthy) {
    if (in.empty()) {
        return healthy;
    }
    switch (in.byte() % 16) {
        case 0:
        case 1:
        case 2:
            return healthy;
        case 3:
            return 0;
        case 4:
            return 0xFFFFFFFF;
        case 5:
            return 0x80000000;
        case 6:
            return 0x80000001;
        case 7:
            return 0x7FFFFFFF;
        case 8:
            return 16;
        case 9:
            return 31;
        case 10:
            return 32;
        case 11:
            return 33;
        case 12:
            return healthy + 1;
        case 13:
            return healthy - 1;
        case 14:
            return healthy | board::reg::busyBit;
        default:
            return in.u32();
    }
}

// A performance counter whose frequency and pace come from the input. It advances by
// at least one microsecond's worth of ticks per reading, as a real counter does between
// two reads of a busy loop, so every wait ends after a bounded number of readings.
class FuzzCounter final : public board::PerfCounter {
  public:
    explicit FuzzCounter(FuzzInput& in) {
        constexpr std::array<std::int64_t, 12> frequencies = {
            0,          1,
            999,        500'000,
            500'001,    1'500'000,
            2'500'000,  3'579'545,
            10'000'000, 1'000'000'000,
            -1,         std::numeric_limits<std::int64_t>::max()};
        const std::uint8_t pick = in.byte();
        hz_ = pick < frequencies.size() * 16 ? frequencies[pick % frequencies.size()]
                                             : static_cast<std::int64_t>(in.u64());
        constexpr std::array<std::int64_t, 6> steps = {1, 2, 10, 1000, 100'000, 1'000'000'000};
        step_ = steps[in.byte() % steps.size()];
        const std::int64_t perMicrosecond = board::ticksPerMicrosecond(hz_);
        step_ = std::max(step_, perMicrosecond);
        // Start anywhere, also just below the wrap-around of a signed 64-bit counter.
        ticks_ = static_cast<std::int64_t>(in.u64());
    }

    std::int64_t frequency() override { return hz_; }
    std::int64_t now() override {
        ticks_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks_) +
                                           static_cast<std::uint64_t>(step_));
        return ticks_;
    }

  private:
    std::int64_t hz_ = 0;
    std::int64_t step_ = 1;
    std::int64_t ticks_ = 0;
};

// A driver library that answers from the input. It keeps a minimal healthy board as
// the default answer (a FIFO fed by the starts, busy bits clear), so that the input
// only has to spell out where it departs from it.
class FuzzLibrary final : public board::BoardLibrary {
  public:
    FuzzLibrary(FuzzInput& in, LineChecker& window) : in_(in), window_(window) {
        const std::uint8_t pick = in.byte();
        switch (pick % 8) {
            case 0:
                highest_ = -1;
                break;
            case 1:
                highest_ = 0;
                break;
            case 2:
                highest_ = 1;
                break;
            case 3:
                highest_ = std::numeric_limits<std::int32_t>::min();
                break;
            case 4:
                highest_ = std::numeric_limits<std::int32_t>::max();
                break;
            case 5:
            case 6:
                highest_ = static_cast<std::int32_t>(in.byte() % 64);
                break;
            default:
                highest_ = static_cast<std::int32_t>(in.u32());
                break;
        }
        constexpr std::array<std::uint32_t, 8> ids = {0,      0x4230, 0x4234, 0x5A60,
                                                      0x7121, 0x7342, 0x7124, 0xFFFF4230};
        const std::uint8_t idPick = in.byte();
        deviceId_ = idPick < 128 ? ids[idPick % ids.size()] : in.u32();
        revision_ = in.u32();
        const std::uint8_t stuck = in.byte();
        // One input in four has a conversion that never clears: with a counter too slow
        // for the time limit it costs the pass its whole poll limit, so not more often.
        if ((stuck & 0xC0) == 0xC0) {
            stuckPass_ = 1 + (stuck >> 4 & 0x3);
            stuckStart_ = stuck & 0xF;
        }
    }

    std::int32_t BRD_GetHighestBoardIndex() override {
        window_.noteHighestIndex(highest_);
        return highest_;
    }

    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override {
        if (capacity != nameCapacityExpected || name == nullptr || length == nullptr ||
            *length != nameCapacityExpected ||
            std::any_of(name, name + capacity, [](char c) { return c != 0; })) {
            // The caller's side of the contract: 260 zero bytes, length preset to 260.
            __builtin_trap();
        }
        NameAnswer answer;
        answer.board = board;
        const std::uint8_t kind = in_.byte();
        if (kind % 8 == 7) {
            constexpr std::array<std::uint32_t, 4> statuses = {1, 5, 0xFFFFFFFF, 0};
            answer.status = statuses[kind / 8 % statuses.size()];
            if (answer.status == 0) {
                answer.status = in_.u32() | 1;
            }
            window_.noteName(answer);
            return answer.status;
        }
        // A name of 0 to maxNameBytes bytes, any byte values, repeated from a short seed.
        const std::size_t size =
            kind & 0x80 ? 250 + in_.byte() % (maxNameBytes - 249) : in_.byte() % 24;
        std::string bytes(size, 'A');
        const std::size_t seed = std::min<std::size_t>(size, 1 + in_.byte() % 8);
        for (std::size_t i = 0; i < seed; ++i) {
            bytes[i] = static_cast<char>(in_.byte());
        }
        for (std::size_t i = seed; i < size; ++i) {
            bytes[i] = bytes[i % seed];
        }
        const std::size_t copied = std::min<std::size_t>(size, capacity);
        std::copy_n(bytes.begin(), copied, name);
        std::uint32_t reported = static_cast<std::uint32_t>(size);
        switch (kind >> 4 & 0x7) {
            case 1:
                reported = 0;
                break;
            case 2:
                reported = 260;
                break;
            case 3:
                reported = 261;
                break;
            case 4:
                reported = 0xFFFFFFFF;
                break;
            case 5:
                reported = in_.u32();
                break;
            default:
                break;
        }
        *length = reported;
        // What the buffer holds up to the reported length (zeros past the name).
        answer.bytes.assign(name, std::min<std::size_t>(reported, capacity));
        window_.noteName(answer);
        return 0;
    }

    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* deviceId) override {
        window_.noteDeviceId(board, deviceId_);
        if (deviceId != nullptr) {
            *deviceId = deviceId_;
        }
        return ignoredStatus;
    }

    std::uint32_t BRD_Reset(std::int64_t) override { return ignoredStatus; }
    std::uint32_t ADC_SetDifferential(std::int64_t, std::int32_t) override { return ignoredStatus; }
    std::uint32_t ADC_SetRate(std::int64_t, std::int32_t, double) override { return ignoredStatus; }

    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        std::uint32_t value = 0;
        switch (offset) {
            case board::reg::fpgaRevision:
                value = revision_;
                break;
            case board::reg::fifoDepth:
                value = registerValue(in_, fifoWords_);
                break;
            case board::reg::fifoData:
                value = registerValue(in_, 0x10000 | (fifoRead_++ & 0xFFFF));
                break;
            case board::reg::adc0Control:
            case board::reg::adc1Control: {
                value = registerValue(in_, 0);
                const unsigned adc = offset == board::reg::adc0Control ? 0 : 1;
                if (stuckAdc_ == static_cast<int>(adc)) {
                    value |= board::reg::busyBit;  // never clears within the pass
                }
                break;
            }
            default:
                value = registerValue(in_, 0);
                break;
        }
        window_.noteIn32(board, offset, value);
        return value;
    }

    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        window_.noteOut32(board, offset, value);
        if (offset == board::reg::fifoCommand && (value & board::reg::fifoReset) != 0) {
            ++pass_;
            starts_ = 0;
            fifoWords_ = 0;
            stuckAdc_ = -1;
        } else if (offset == board::reg::adc0Control || offset == board::reg::adc1Control) {
            stuckAdc_ = -1;
            if (pass_ == stuckPass_ && starts_ == stuckStart_) {
                stuckAdc_ = offset == board::reg::adc0Control ? 0 : 1;
            } else {
                ++fifoWords_;
            }
            ++starts_;
        }
        return ignoredStatus;
    }

  private:
    FuzzInput& in_;
    LineChecker& window_;
    std::int32_t highest_ = -1;
    std::uint32_t deviceId_ = 0;
    std::uint32_t revision_ = 0;
    unsigned stuckPass_ = 0;  // 0: no conversion sticks
    unsigned stuckStart_ = 0;
    unsigned pass_ = 0;
    unsigned starts_ = 0;
    std::uint32_t fifoWords_ = 0;
    std::uint32_t fifoRead_ = 0;
    int stuckAdc_ = -1;
};

// The operator's settings for the next pass: what the window's controls may hold.
void applySettings(FuzzInput& in, LineChecker& window, int boards) {
    const std::uint8_t settings = in.byte();
    window.differential = (settings & 0x01) != 0;
    window.sleep = (settings & 0x02) == 0;
    window.range = settings >> 2 & 0x7;
    if ((settings & 0x20) != 0) {
        // Another device, or none (-1), as the list allows.
        window.selected = static_cast<int>(in.byte() % static_cast<unsigned>(boards + 1)) - 1;
    }
}

}  // namespace
}  // namespace fifo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fifo::fuzz;
    FuzzInput in(data, size);
    LineChecker window;
    FuzzCounter counter(in);
    FuzzLibrary library(in, window);
    const unsigned passes = 1 + in.byte() % maxPasses;

    fifo::discovery::FormCreate(window, library);
    window.endStartup();

    applySettings(in, window, window.deviceCount());
    fifo::depth_check::startRun(library, window.selectedDevice(), window.differential);
    for (unsigned pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            applySettings(in, window, window.deviceCount());
        }
        const fifo::depth_check::PassOutcome outcome =
            fifo::depth_check::runPass(window, library, counter);
        window.endPass(outcome);
    }
    return 0;
}
