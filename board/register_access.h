#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "common/window_ops.h"

namespace fifo::board {

// Traced register access within one test pass. Every access appends one line to the
// register trace pane, so the trace shows every access of a pass in order.
class RegisterAccess {
  public:
    // `board` and `ticksPerMicrosecond` are fixed by the pass at its start.
    RegisterAccess(BoardLibrary& library, common::Panes& panes, PerfCounter& counter,
                   std::int64_t board, std::int64_t ticksPerMicrosecond)
        : library_(library),
          panes_(panes),
          counter_(counter),
          board_(board),
          ticksPerMicrosecond_(ticksPerMicrosecond) {}

    // Traces "+OO << VVVVVVVV : label" first, then writes, so the line stands even
    // when the write fails.
    void WriteRegister(std::uint8_t offset, std::uint32_t value, std::string_view label);
    // Reads first, then traces "+OO >> VVVVVVVV : label" with the value read; whatever
    // the library returns is register content.
    std::uint32_t ReadRegister(std::uint8_t offset, std::string_view label);
    // channel + 8 * ADC: 0-7 poll ADC 0 (0x38), 8 and above ADC 1 (0x3C).
    bool IsAdcBusy(std::uint8_t channelNumber);
    // Busy-waits n microseconds on the performance counter.
    void WaitMicroseconds(std::int64_t n);
    // The counter reading at which a wait of n microseconds begun now ends: the one
    // reading WaitMicroseconds takes before it waits.
    std::int64_t deadlineAfter(std::int64_t n);

    std::int64_t board() const { return board_; }
    PerfCounter& counter() { return counter_; }

  private:
    // Traces a write (`write`) or a read of `value` at `offset`.
    void trace(std::uint8_t offset, bool write, std::uint32_t value, std::string_view label);

    BoardLibrary& library_;
    common::Panes& panes_;
    PerfCounter& counter_;
    std::int64_t board_;
    std::int64_t ticksPerMicrosecond_;
    // Every trace line whose label fits is laid out here: a pass traces some 50 lines.
    char line_[96]{};
};

// The trace line texts, for tests and the pass.
std::string writeTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label);
std::string readTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label);

}  // namespace fifo::board
