#include "common/sample_volts.h"

#include <bit>
#include <cmath>

#include "common/data_word.h"

namespace fifo::common {

namespace {

// Rounds `value` to at most `bits` significant bits, halves to even. The result is
// `value` scaled down by 2^shift; the caller keeps track of the scale.
struct Rounded {
    std::uint64_t significand;
    int shift;
};

Rounded roundToBits(std::uint64_t hi, std::uint64_t lo, int bits) {
    const int length = hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(lo);
    if (length <= bits) {
        return {lo, 0};
    }
    const int shift = length - bits;  // below 64 for the products formed here
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    const std::uint64_t rest = lo & mask;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    std::uint64_t q = (lo >> shift) | (hi << (64 - shift));
    if (rest > half || (rest == half && (q & 1) != 0)) {
        ++q;
        if (q == 0) {  // carried out of 64 bits: 2^64 = 2^63 * 2
            return {std::uint64_t{1} << 63, shift + 1};
        }
    }
    return {q, shift};
}

// `significand` x 2^`exponent`, exactly: the significand is not 0 and has at most 53
// significant bits once its trailing zeros are taken off. Put together from its bits when
// the result is a normal double, as every reading of a finite range is; std::ldexp else.
double scaled(std::uint64_t significand, int exponent) {
    const int length = 64 - std::countl_zero(significand);
    std::uint64_t normal = significand;
    int e = exponent;
    if (length > 53) {
        normal >>= length - 53;  // only zeros shifted out
        e += length - 53;
    } else {
        normal <<= 53 - length;
        e -= 53 - length;
    }
    const int biased = e + 52 + 1023;
    if (biased < 1 || biased > 2046) {
        return std::ldexp(static_cast<double>(significand), exponent);
    }
    constexpr std::uint64_t fractionBits = (std::uint64_t{1} << 52) - 1;
    return std::bit_cast<double>((static_cast<std::uint64_t>(biased) << 52) |
                                 (normal & fractionBits));
}

// A positive, finite, normal double as significand x 2^exponent, the significand of 53
// bits.
struct Binary {
    std::uint64_t significand;
    int exponent;
};

Binary binaryOf(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return {(bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52),
            static_cast<int>((bits >> 52) & 0x7FF) - 1075};
}

constexpr bool finiteFactorsArePositiveNormals() {
    for (const double factor : voltsPerCount) {
        const auto bits = std::bit_cast<std::uint64_t>(factor);
        const auto biased = (bits >> 52) & 0x7FF;
        if (factor == factor && (biased == 0 || biased == 0x7FF || (bits >> 63) != 0)) {
            return false;
        }
    }
    return true;
}
static_assert(finiteFactorsArePositiveNormals(), "binaryOf takes every finite factor apart");

}  // namespace

// The product of a 16-bit count and a double is exact in 69 bits. It is rounded to a
// 64-bit significand first and to double's 53 bits second, each time to nearest with
// halves to even: exactly what an x87 multiply in extended precision followed by a
// store to double gives, without needing an 80-bit type.
double sampleToVolts(std::uint32_t word) {
    const auto count = static_cast<std::int16_t>(word & 0xFFFF);
    const double factor = voltsPerCount[word::rangeCode(word)];
    if (!std::isfinite(factor) || count == 0 || factor == 0.0) {
        return factor * count;  // NaN stays a quiet NaN; zero stays zero
    }

    const auto [significand, exponent] = binaryOf(factor);

    const std::uint64_t magnitude =
        count < 0 ? std::uint64_t(-std::int32_t{count}) : std::uint64_t(count);
    // magnitude * significand as a 128-bit hi:lo pair (magnitude <= 2^15, significand < 2^53).
    const std::uint64_t lowPart = magnitude * (significand & 0xFFFFFFFFu);
    const std::uint64_t highPart = magnitude * (significand >> 32);
    std::uint64_t lo = lowPart + (highPart << 32);
    const std::uint64_t hi = (highPart >> 32) + (lo < lowPart ? 1 : 0);

    const Rounded extended = roundToBits(hi, lo, 64);
    const Rounded dbl = roundToBits(0, extended.significand, 53);
    const double result = scaled(dbl.significand, exponent + extended.shift + dbl.shift);
    return count < 0 ? -result : result;
}

}  // namespace fifo::common
