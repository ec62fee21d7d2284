#include "common/text_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace fifo::common {
namespace {

// The first rounding stage keeps this many significant digits of the magnitude.
constexpr int kSignificantDigits = 18;

// Number of code points in a UTF-8 text: every byte except continuation bytes
// (10xxxxxx) starts one. Widths count characters, not bytes.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

// Appends `padding` blanks and returns the position where the field starts.
std::size_t growForField(std::string& out, std::size_t fieldBytes, std::size_t fieldChars,
                         int width) {
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t padding = wanted > fieldChars ? wanted - fieldChars : 0;
    // Grown once: each growth of a string is a library call, and an entry line has
    // several fields.
    const std::size_t blanks = out.size();
    out.resize(blanks + padding + fieldBytes);
    std::fill_n(out.data() + blanks, padding, ' ');
    return blanks + padding;
}

void appendPadded(std::string& out, std::string_view field, int width) {
    const std::size_t start = growForField(out, field.size(), codePointCount(field), width);
    std::memcpy(out.data() + start, field.data(), field.size());
}

// Digits of `value` in `Base`, written backwards ending at `end`; returns the first.
// The base is a constant, so that the divisions become shifts and multiplications: a
// trace line formats two hexadecimal numbers, and a pass traces dozens of lines.
template <unsigned Base>
char* writeDigitsBackwards(char* end, std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* p = end;
    do {
        *--p = kDigits[value % Base];
        value /= Base;
    } while (value != 0);
    return p;
}

template <unsigned Base>
void appendInteger(std::string& out, bool negative, std::uint64_t magnitude, int minDigits,
                   int width) {
    // 64 bits need at most 20 decimal or 16 hexadecimal digits.
    std::array<char, 24> buffer;
    char* const end = buffer.data() + buffer.size();
    const char* const first = writeDigitsBackwards<Base>(end, magnitude);
    const std::size_t digits = static_cast<std::size_t>(end - first);
    const std::size_t zeros = minDigits > 0 && static_cast<std::size_t>(minDigits) > digits
                                  ? static_cast<std::size_t>(minDigits) - digits
                                  : 0;
    const std::size_t fieldBytes = (negative ? 1 : 0) + zeros + digits;
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t padding = wanted > fieldBytes ? wanted - fieldBytes : 0;
    // A field is laid out whole and appended in one piece: growing the text piece by
    // piece (blanks, zeros, digits) cost more than making the digits.
    std::array<char, 64> field;
    if (padding + fieldBytes > field.size()) {
        const std::size_t start = growForField(out, fieldBytes, fieldBytes, width);
        char* p = out.data() + start;
        if (negative) {
            *p++ = '-';
        }
        p = std::fill_n(p, zeros, '0');
        std::memcpy(p, first, digits);
        return;
    }
    char* p = std::fill_n(field.data(), padding, ' ');
    if (negative) {
        *p++ = '-';
    }
    p = std::fill_n(p, zeros, '0');
    p = std::copy(first, static_cast<const char*>(end), p);
    out.append(field.data(), static_cast<std::size_t>(p - field.data()));
}

// The magnitude of a finite double as 18 significant decimal digits (rounded halves
// to even from its exact binary value) and the decimal exponent of the first one:
// magnitude = d0.d1d2...d17 x 10^exponent.
struct SignificantDigits {
    std::array<char, kSignificantDigits> digits{};
    int exponent = 0;
};

SignificantDigits significantDigits(double magnitude) {
    // "d.ddddddddddddddddde+ddd" fits in 32 characters.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                      std::chars_format::scientific, kSignificantDigits - 1);
    SignificantDigits sig;
    const char* p = text.data();
    sig.digits[0] = *p++;
    ++p;  // the point, always '.' from to_chars
    std::memcpy(sig.digits.data() + 1, p, kSignificantDigits - 1);
    p += kSignificantDigits - 1;
    ++p;  // 'e'
    const bool negativeExponent = *p++ == '-';
    int exponent = 0;
    std::from_chars(p, result.ptr, exponent);
    sig.exponent = negativeExponent ? -exponent : exponent;
    return sig;
}

// N = round(magnitude x 10^places) as decimal digits: `count` digits from `first` (no
// leading zeros, at least one), then `trailingZeros` zeros.
struct RoundedDigits {
    // Possibly one longer than the digits kept, after a carry out of the top digit
    // (9.99999996 -> 10.0000000).
    std::array<char, kSignificantDigits + 1> buffer{};
    std::size_t first = 0;
    std::size_t count = 1;
    std::size_t trailingZeros = 0;

    bool isZero() const { return count == 1 && buffer[first] == '0'; }
    std::size_t length() const { return count + trailingZeros; }
};

// A 128-bit unsigned number as two halves.
struct Wide {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

// a x b, exactly.
Wide multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFFFFFFU;
    const std::uint64_t aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFU;
    const std::uint64_t bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo;
    const std::uint64_t lh = aLo * bHi;
    const std::uint64_t hl = aHi * bLo;
    const std::uint64_t hh = aHi * bHi;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFU) + (hl & 0xFFFFFFFFU);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFU)};
}

// 10^n for n = 0 to 22 as hi:lo: 10^22 needs 74 bits.
constexpr int kMaxWidePower = 22;
constexpr std::array<Wide, kMaxWidePower + 1> kWidePowers = [] {
    std::array<Wide, kMaxWidePower + 1> powers{};
    powers[0] = {0, 1};
    for (int n = 1; n <= kMaxWidePower; ++n) {
        // x 10 = x 8 + x 2, carried across the halves.
        const Wide& p = powers[static_cast<std::size_t>(n - 1)];
        const std::uint64_t lo8 = p.lo << 3;
        const std::uint64_t lo2 = p.lo << 1;
        const std::uint64_t lo = lo8 + lo2;
        const std::uint64_t carry = lo < lo8 ? 1 : 0;
        powers[static_cast<std::size_t>(n)] = {
            (p.hi << 3) + (p.lo >> 61) + (p.hi << 1) + (p.lo >> 63) + carry, lo};
    }
    return powers;
}();
static_assert(kWidePowers[20].hi == 0x5 && kWidePowers[20].lo == 0x6BC75E2D63100000U);
static_assert(kWidePowers[22].hi == 0x21E && kWidePowers[22].lo == 0x19E0C9BAB2400000U);

constexpr std::array<std::uint64_t, 20> kPowers = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t n = 1; n < powers.size(); ++n) {
        powers[n] = powers[n - 1] * 10;
    }
    return powers;
}();

// m x 10^n / 2^k rounded to an integer, halves to even, for m < 2^53, 0 <= n <= 22 and
// 1 <= k <= 127, when the quotient is below 2^64: the exact value, as a decimal
// expansion of the double would give it.
std::uint64_t scaledQuotient(std::uint64_t m, int n, int k) {
    const Wide& power = kWidePowers[static_cast<std::size_t>(n)];
    Wide x = multiply(m, power.lo);
    x.hi += m * power.hi;  // m x power < 2^127
    std::uint64_t q = 0;
    bool half = false;
    bool below = false;  // some bit under the half bit
    if (k < 64) {
        q = (x.lo >> k) | (x.hi << (64 - k));
        half = ((x.lo >> (k - 1)) & 1) != 0;
        below = k > 1 && (x.lo & ((std::uint64_t{1} << (k - 1)) - 1)) != 0;
    } else {
        const int s = k - 64;
        q = x.hi >> s;
        if (s == 0) {
            half = (x.lo >> 63) != 0;
            below = (x.lo & ((std::uint64_t{1} << 63) - 1)) != 0;
        } else {
            half = ((x.hi >> (s - 1)) & 1) != 0;
            below = x.lo != 0 || (s > 1 && (x.hi & ((std::uint64_t{1} << (s - 1)) - 1)) != 0);
        }
    }
    if (half && (below || (q & 1) != 0)) {
        ++q;
    }
    return q;
}

// roundToPlaces by integer arithmetic alone, for a normal magnitude from 10^-5 to
// below 2^52 and up to 9 decimals, where the two stages need at most 127 bits: every
// reading of a finite range is one. None for other values, which to_chars serves.
std::optional<RoundedDigits> roundToPlacesQuickly(double magnitude, int places) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const int k = 1075 - biased;  // magnitude = m / 2^k
    if (biased == 0 || k < 1 || places > 9) {
        return std::nullopt;
    }
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // The decimal exponent of the first digit, or one less: 1.f x 2^(biased - 1023)
    // lies in [10^e, 10^(e + 2)) for e = floor((biased - 1023) x log10(2)), here with
    // log10(2) as 1292913986 / 2^32 (an arithmetic shift: floor for negative ones too).
    int exponent = static_cast<int>((std::int64_t{biased - 1023} * 1292913986) >> 32);
    if (exponent < -5 || exponent > 15) {
        return std::nullopt;
    }
    // The 18 significant digits, halves to even: 10^17 <= sig <= 10^18 once the exponent
    // is that of the first digit (10^18 when they round up to it).
    std::uint64_t sig = scaledQuotient(m, kSignificantDigits - 1 - exponent, k);
    if (sig >= kPowers[kSignificantDigits]) {
        ++exponent;
        if (exponent > 15) {
            return std::nullopt;
        }
        sig = scaledQuotient(m, kSignificantDigits - 1 - exponent, k);
    }
    if (sig < kPowers[kSignificantDigits - 1]) {
        return std::nullopt;  // not reached while the estimate is as said
    }
    // Those digits to `places` decimals, halves away from zero: sig stands for
    // sig x 10^(exponent - 17), and `dropped` of its digits go.
    const int dropped = kSignificantDigits - 1 - exponent - places;
    if (dropped < 1) {
        return std::nullopt;
    }
    // Below half the last place: N is 0 (sig < 10^18 + 1 < 5 x 10^19).
    const std::uint64_t n = dropped >= static_cast<int>(kPowers.size())
                                ? 0
                                : (sig + 5 * kPowers[static_cast<std::size_t>(dropped - 1)]) /
                                      kPowers[static_cast<std::size_t>(dropped)];
    RoundedDigits out;
    char* const end = out.buffer.data() + out.buffer.size();
    const char* const first = writeDigitsBackwards<10>(end, n);
    out.first = static_cast<std::size_t>(first - out.buffer.data());
    out.count = static_cast<std::size_t>(end - first);
    return out;
}

// Rounds a finite, non-negative magnitude to `places` decimals: N is built from its 18
// significant digits, the first `kept` of them, rounded up when the next one is 5 or
// more (halves away from zero on the magnitude), then any zeros that the 18 digits do
// not reach.
RoundedDigits roundToPlaces(double magnitude, int places) {
    if (const std::optional<RoundedDigits> quick = roundToPlacesQuickly(magnitude, places)) {
        return *quick;
    }
    SignificantDigits sig;
    int kept = 0;
    bool roundUp = false;
    if (magnitude != 0) {
        sig = significantDigits(magnitude);
        // Digit i stands for 10^(exponent - i); N keeps those down to 10^-places.
        const long long wanted = static_cast<long long>(sig.exponent) + places + 1;
        if (wanted >= 0) {
            kept = wanted < kSignificantDigits ? static_cast<int>(wanted) : kSignificantDigits;
            roundUp = kept < kSignificantDigits && sig.digits[kept] >= '5';
        }
        // wanted < 0: the magnitude is below a tenth of the last place; N is 0.
    }

    RoundedDigits n;
    n.trailingZeros =
        kept == kSignificantDigits
            ? static_cast<std::size_t>(static_cast<long long>(sig.exponent) + places + 1 - kept)
            : 0;
    std::size_t length = 0;
    if (kept > 0) {
        n.buffer[0] = '0';
        std::memcpy(n.buffer.data() + 1, sig.digits.data(), static_cast<std::size_t>(kept));
        std::size_t i = static_cast<std::size_t>(kept);
        bool carry = roundUp;
        while (carry) {
            if (n.buffer[i] == '9') {
                n.buffer[i] = '0';
                --i;
            } else {
                ++n.buffer[i];
                carry = false;
            }
        }
        length = static_cast<std::size_t>(kept) + 1;
    } else {
        n.buffer[0] = roundUp ? '1' : '0';
        length = 1;
    }
    // Drop the leading zeros of N, keeping at least one digit.
    while (n.first + 1 < length && n.buffer[n.first] == '0') {
        ++n.first;
    }
    n.count = length - n.first;
    return n;
}

// Lays out N with `places` decimals: an optional minus, at least one integer digit
// ("0.0007500"), the separator (none without decimals), right-aligned in `width`
// characters.
void appendFixedField(std::string& out, bool negative, const RoundedDigits& n, int places,
                      int width, std::string_view separator) {
    const std::size_t totalDigits = n.length();
    const std::size_t fracDigits = static_cast<std::size_t>(places);
    const std::size_t intDigits = totalDigits > fracDigits ? totalDigits - fracDigits : 1;
    const std::size_t leadingZeros = intDigits + fracDigits - totalDigits;
    const std::string_view sep = places > 0 ? separator : std::string_view{};

    const std::size_t digitsBytes = intDigits + fracDigits;
    const std::size_t fieldBytes = (negative ? 1 : 0) + digitsBytes + sep.size();
    const std::size_t fieldChars = (negative ? 1 : 0) + digitsBytes + codePointCount(sep);
    const std::size_t start = growForField(out, fieldBytes, fieldChars, width);
    char* p = out.data() + start;

    if (negative) {
        *p++ = '-';
    }
    // Emits the digit string "leading zeros, N, trailing zeros" with the separator
    // placed after the first intDigits digits.
    std::size_t position = 0;
    auto put = [&](char digit) {
        if (position == intDigits) {
            std::memcpy(p, sep.data(), sep.size());
            p += sep.size();
        }
        *p++ = digit;
        ++position;
    };
    for (std::size_t i = 0; i < leadingZeros; ++i) {
        put('0');
    }
    for (std::size_t i = 0; i < n.count; ++i) {
        put(n.buffer[n.first + i]);
    }
    for (std::size_t i = 0; i < n.trailingZeros; ++i) {
        put('0');
    }
}

}  // namespace

void appendHex(std::string& out, std::uint32_t value, int minDigits, int width) {
    appendInteger<16>(out, false, value, minDigits, width);
}

void appendDec(std::string& out, std::int64_t value, int minDigits, int width) {
    const bool negative = value < 0;
    // Unsigned negation keeps INT64_MIN exact.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    appendInteger<10>(out, negative, magnitude, minDigits, width);
}

void appendFixed(std::string& out, double value, int width, int decimals,
                 std::string_view separator) {
    if (std::isnan(value)) {
        appendPadded(out, "NAN", width);
        return;
    }
    if (std::isinf(value)) {
        appendPadded(out, value < 0 ? "-INF" : "INF", width);
        return;
    }
    const int places = decimals > 0 ? decimals : 0;
    const RoundedDigits n = roundToPlaces(std::fabs(value), places);
    // A value that rounds to zero has no sign.
    appendFixedField(out, std::signbit(value) && !n.isZero(), n, places, width, separator);
}

std::string formatHex(std::uint32_t value, int minDigits, int width) {
    std::string out;
    appendHex(out, value, minDigits, width);
    return out;
}

std::string formatDec(std::int64_t value, int minDigits, int width) {
    std::string out;
    appendDec(out, value, minDigits, width);
    return out;
}

std::string formatUnsigned(std::uint64_t value) {
    std::string out;
    appendInteger<10>(out, false, value, 1, 0);
    return out;
}

std::string formatFixed(double value, int width, int decimals, std::string_view separator) {
    std::string out;
    appendFixed(out, value, width, decimals, separator);
    return out;
}

}  // namespace fifo::common
