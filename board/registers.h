#pragma once

#include <cstdint>

#include "common/data_word.h"

// The board's register map and word layouts. Every register is 32 bits wide;
// offsets are byte offsets into the board's register space.
namespace fifo::board::reg {

constexpr std::uint8_t fifoCommand = 0x00;   // write fifoReset to empty the ADC FIFO
constexpr std::uint8_t fifoDepth = 0x28;     // words waiting in the ADC FIFO (all 32 bits)
constexpr std::uint8_t fifoData = 0x30;      // read: the next FIFO word
constexpr std::uint8_t adc0Control = 0x38;   // ADC 0 control/status
constexpr std::uint8_t adc1Control = 0x3C;   // ADC 1 control/status
constexpr std::uint8_t fpgaRevision = 0x68;  // read once at start-up, untraced

// The control/status register of ADC n (0 or 1).
constexpr std::uint8_t adcControl(unsigned adc) {
    return static_cast<std::uint8_t>(adc0Control + 4 * adc);
}

constexpr std::uint32_t fifoReset = 0x40;  // command word

// ADC control word, as written to start one conversion:
//   bits 0-4, 6, 10, 15, 18-31  carried over from the base word read from 0x38
//   bit 5        0
//   bits 7-9     range code 0-7
//   bit 11       1 single-ended, 0 differential
//   bits 12-14   channel: single-ended 0-7 in bits 12-14; differential 0-3 in 13-14
//   bits 16-17   both 1 (start)
constexpr std::uint32_t singleEndedBit = 0x800;
constexpr std::uint32_t startBits = 0x30000;
constexpr std::uint32_t bit5 = 0x20;
constexpr std::uint32_t rangeAndChannelBits = 0x7380;
constexpr unsigned rangeShift = 7;
constexpr unsigned singleEndedChannelShift = 12;
constexpr unsigned differentialChannelShift = 13;

// Status read back from a control/status register: bit 16 is set while converting.
constexpr std::uint32_t busyBit = 0x10000;

// FIFO data word: bits 0-15 a signed 16-bit count, bits 16-18 the range code the
// sample was taken with, bits 19-31 not interpreted (common/data_word.h).
constexpr unsigned wordRangeShift = common::word::rangeShift;
constexpr std::uint32_t wordRangeMask = common::word::rangeMask;

}  // namespace fifo::board::reg

namespace fifo::board {

// Converts a FIFO word to volts: the signed 16-bit count times the factor of the
// word's range code, the product formed with a 64-bit significand and then rounded
// to double (as the x87 extended format does). Never traps; code 6 gives NaN.
double SampleToVolts(std::uint32_t word);

}  // namespace fifo::board
