#pragma once

#include <cstdint>

namespace fifo::common {

// A FIFO word in volts: the signed 16-bit count times the factor of the word's range
// code (voltsPerCount), the product formed with a 64-bit significand and then rounded to
// double, as the x87 extended format does. Never traps; range code 6 gives NaN. The pass
// reads its words with it (board::SampleToVolts) and the report and the database read a
// record's words back with it, so that a reading on a limit is judged alike by all.
double sampleToVolts(std::uint32_t word);

}  // namespace fifo::common
