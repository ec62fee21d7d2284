/*
 * Checks the conversion of a FIFO word to volts, first on chosen words and then on every count of
 * every range code. Results are compared bit for bit, because a tolerance would hide an error in
 * the last place. NaN results are tested as NaN only, since their bits may differ.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "board/registers.h"

namespace fifo {
namespace {

// Copying the bytes reads the representation without breaking aliasing rules, and tells 0.0 from
// -0.0, which == does not.
std::uint64_t bitsOf(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct VoltsCase {
    const char* name;
    std::uint32_t word;
    double volts;
};

class SampleToVoltsExamples : public ::testing::TestWithParam<VoltsCase> {};

TEST_P(SampleToVoltsExamples, ConvertsTheWord) {
    const VoltsCase& c = GetParam();
    EXPECT_EQ(bitsOf(board::SampleToVolts(c.word)), bitsOf(c.volts))
        << c.name << ": got " << board::SampleToVolts(c.word) << ", want " << c.volts;
}

// Bits 16 to 18 hold the range code and the low 16 bits a signed count. 0x1FFFF is range 1 with
// 0xFFFF, or -1, giving -0.0003125 V. In 0xFFF80001 the bits above 18 are dropped, leaving range 0
// and count 1.
INSTANTIATE_TEST_SUITE_P(
    Words, SampleToVoltsExamples,
    ::testing::Values(VoltsCase{"range1_count1", 0x10001, 0.0003125},
                      VoltsCase{"range1_countMinus1", 0x1FFFF, -0.0003125},
                      VoltsCase{"allZero", 0x0, 0.0},
                      VoltsCase{"range0_countMinus32768", 0x8000, -24.576},
                      VoltsCase{"range0_count16000_nominalLimit", 16000, 12.0},
                      VoltsCase{"range7_countMinus16000", 0x70000 | (0x10000 - 16000), -10.0},
                      VoltsCase{"upperBitsIgnored", 0xFFF80001, 0.00075},
                      VoltsCase{"range5_count32767", 0x57FFF, 32767 * 0.00001953125}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleToVolts, ReservedRangeCodeIsNaNWhateverTheCount) {
    // The last word has its upper bits set and still carries code 6, with count -1.
    for (std::uint32_t word : {0x60000u, 0x60001u, 0x6FFFFu, 0x68000u, 0xFFFEFFFFu}) {
        EXPECT_TRUE(std::isnan(board::SampleToVolts(word))) << std::hex << "word 0x" << word;
    }
}

// The product is formed with a 64-bit significand and then rounded to double. Where
// the platform's long double is the x87 extended format, it is the reference: every
// count of every range code must match it bit for bit.
TEST(SampleToVolts, MatchesExtendedPrecisionForEveryCountAndRange) {
    if constexpr (LDBL_MANT_DIG != 64) {
        GTEST_SKIP() << "long double is not the 64-bit-significand format here";
    } else {
        int mismatches = 0;
        for (std::uint32_t code = 0; code < 8; ++code) {
            for (std::uint32_t low = 0; low <= 0xFFFF; ++low) {
                const std::uint32_t word = (code << 16) | low;
                const auto count = static_cast<std::int16_t>(low);
                const long double product = static_cast<long double>(count) *
                                            static_cast<long double>(common::voltsPerCount[code]);
                // This second rounding is part of the reference: multiplying directly in double
                // could differ in the last bit.
                const auto want = static_cast<double>(product);
                const double got = board::SampleToVolts(word);
                const bool same = std::isnan(want) ? std::isnan(got) : bitsOf(got) == bitsOf(want);
                // The counter rises only on a mismatch, and only the first five of the 524,288
                // words are reported singly; the total is checked at the end.
                if (!same && ++mismatches <= 5) {
                    ADD_FAILURE() << "code " << code << " count " << count << ": got " << got
                                  << ", want " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace fifo
