#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

// The FIFO data word and the ranges it is read in: known to the pass that reads the
// words and to the report that reads them back from a record.
namespace fifo::common {

namespace word {
// Bits 0-15 a signed 16-bit count, bits 16-18 the range code the sample was taken
// with, bits 19-31 not interpreted.
constexpr unsigned rangeShift = 16;
constexpr std::uint32_t rangeMask = 0x7;
// The count that reads as the nominal limit of every range (+/-16,000).
constexpr int nominalCount = 16'000;
// The reserved range code: its readings are NaN and it has no span.
constexpr unsigned reservedRange = 6;

constexpr unsigned rangeCode(std::uint32_t w) {
    return (w >> rangeShift) & rangeMask;
}
constexpr std::int16_t count(std::uint32_t w) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(w & 0xFFFFu));
}
}  // namespace word

// Volts per count by range code. Each finite factor is the nominal half-span of its
// range divided by 16,000, so a count of +/-16,000 reads as the nominal limit.
// Code 6 is reserved and reads as a quiet NaN.
inline constexpr std::array<double, 8> voltsPerCount = {
    0.00075,                                   // 0: +/-12 V
    0.0003125,                                 // 1: +/-5 V
    0.00015625,                                // 2: +/-2.5 V
    0.000078125,                               // 3: +/-1.25 V
    0.0000390625,                              // 4: +/-.625 V
    0.00001953125,                             // 5: +/-.3125 V
    std::numeric_limits<double>::quiet_NaN(),  // 6: reserved
    0.000625,                                  // 7: +/-10 V
};

// The Range group's captions by range code, as the window shows them (UTF-8; the
// plus-minus sign spelt in octal bytes, whatever the compiler's execution character set).
inline constexpr std::array<std::string_view, 8> rangeCaptions = {
    "\302\26112V",   "\302\2615V",     "\302\2612.5V", "\302\2611.25V",
    "\302\261.625V", "\302\261.3125V", "(reserved)",   "\302\26110V",
};

}  // namespace fifo::common
