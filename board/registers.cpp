/*
 * Forwards the board's volt conversion to the shared one in common.
 */
#include "board/registers.h"

#include "common/sample_volts.h"

namespace fifo::board {

double SampleToVolts(std::uint32_t word) {
    return common::sampleToVolts(word);
}

}  // namespace fifo::board
