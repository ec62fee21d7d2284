#pragma once

// A lean in-process board and a counter, for the benchmarks and for the tests that need
// a healthy board rather than a record of its calls (fakes/scripted_library.h records
// them). Nothing is recorded and nothing is allocated per call, so the benchmarks'
// figures show the program's cost, not the fake's.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"

namespace fifo::test {

// Device ID of a two-ADC board (family 0x4230, bit 2 clear): 16 channels single-ended.
inline constexpr std::uint32_t dualAdcDeviceId = 0x4230;
inline constexpr std::uint32_t benchRevision = 0x00031507;
inline constexpr std::string_view benchBoardName = "Bench board 0";

// One healthy two-ADC board 0: every start pushes one word, busy reads clear at once.
// The depth register reads the words pushed and not yet read, unless `depths` says
// otherwise for the pass.
class BoardModel : public board::BoardLibrary {
  public:
    // What the depth register reads in each pass, from pass 1; none (or a pass beyond
    // the list): the true depth.
    std::vector<std::optional<std::uint32_t>> depths;

    std::int32_t BRD_GetHighestBoardIndex() override { return 0; }
    std::uint32_t BRD_GetNameA(std::int64_t, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override {
        const auto size = static_cast<std::uint32_t>(benchBoardName.size());
        std::memcpy(name, benchBoardName.data(), std::min(size, capacity));
        *length = size;
        return 0;
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t, std::uint32_t* deviceId) override {
        *deviceId = dualAdcDeviceId;
        return 0;
    }
    std::uint32_t BRD_Reset(std::int64_t) override { return 0; }
    std::uint32_t ADC_SetDifferential(std::int64_t, std::int32_t) override { return 0; }
    std::uint32_t ADC_SetRate(std::int64_t, std::int32_t, double) override { return 0; }

    std::uint32_t PIO_In32(std::int64_t, std::uint32_t offset) override {
        ++accesses;
        switch (offset) {
            case 0x28:
                if (passes_ >= 1 && passes_ <= depths.size() && depths[passes_ - 1]) {
                    return *depths[passes_ - 1];
                }
                return count_ - head_;
            case 0x30:
                return head_ < count_ ? words_[head_++] : 0;
            case 0x68:
                return benchRevision;
            default:
                return 0;  // control base 0; busy bit (16) clear
        }
    }
    std::uint32_t PIO_Out32(std::int64_t, std::uint32_t offset, std::uint32_t value) override {
        ++accesses;
        if (offset == 0x00 && (value & 0x40) != 0) {
            head_ = count_ = 0;
            ++passes_;
        } else if ((offset == 0x38 || offset == 0x3C) && (value & 0x30000) == 0x30000) {
            if (count_ < words_.size()) {
                const std::uint32_t sample = 1000 * (count_ + 1);
                words_[count_++] = (((value >> 7) & 7) << 16) | (sample & 0xFFFF);
            }
        }
        return 0;
    }

    // FIFO resets so far: the number of the pass under way.
    std::uint64_t passes() const { return passes_; }

    std::uint64_t accesses = 0;

  private:
    std::array<std::uint32_t, 64> words_{};
    std::uint32_t head_ = 0;
    std::uint32_t count_ = 0;
    std::uint64_t passes_ = 0;
};

// A counter whose frequency gives zero ticks per microsecond, so every wait returns at
// once: the figures leave the 30 us waits out.
class NoWaitCounter final : public board::PerfCounter {
  public:
    std::int64_t frequency() override { return 0; }
    std::int64_t now() override { return ++ticks_; }

  private:
    std::int64_t ticks_ = 0;
};

}  // namespace fifo::test
