#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fifo::fuzz {

// The fuzz input read front to back. An exhausted input reads as zeros, so every input
// decodes to a complete run.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    std::uint8_t byte() {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return *data_++;
    }

    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }

    std::uint64_t u64() { return (std::uint64_t{u32()} << 32) | u32(); }

  private:
    const std::uint8_t* data_;
    std::size_t left_;
};

}  // namespace fifo::fuzz
