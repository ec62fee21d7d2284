/*
 * Wraps one BoardLibrary in another, passing arguments, output pointers and return codes through
 * unchanged. It keeps no state but the reference to the wrapped library. An override can call the
 * base version to reach that library, before or after its own work, and since the wrapper is
 * itself a BoardLibrary, wrappers can be stacked.
 */
#pragma once

#include <cstdint>

#include "board/BRAXEL.h"

namespace fifo::test {

// A driver library that hands every call to another one; a test overrides the calls it
// watches or changes.
class ForwardingLibrary : public BoardLibrary {
  public:
    explicit ForwardingLibrary(BoardLibrary& inner) : inner_(inner) {}

    std::int32_t BRD_GetHighestBoardIndex() override { return inner_.BRD_GetHighestBoardIndex(); }
    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override {
        return inner_.BRD_GetNameA(board, capacity, name, length);
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) override {
        return inner_.BRD_GetDeviceID(board, id);
    }
    std::uint32_t BRD_Reset(std::int64_t board) override { return inner_.BRD_Reset(board); }
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override {
        return inner_.ADC_SetDifferential(board, differential);
    }
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override {
        return inner_.ADC_SetRate(board, mode, rate);
    }
    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        return inner_.PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        return inner_.PIO_Out32(board, offset, value);
    }

  private:
    // Not owned: the wrapped library must outlive this object.
    BoardLibrary& inner_;
};

}  // namespace fifo::test
