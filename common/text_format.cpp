#include "common/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <system_error>

namespace fifo {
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
    out.append(padding, ' ');
    const std::size_t start = out.size();
    out.resize(start + fieldBytes);
    return start;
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

// Rounds a finite, non-negative magnitude to `places` decimals: N is built from its 18
// significant digits, the first `kept` of them, rounded up when the next one is 5 or
// more (halves away from zero on the magnitude), then any zeros that the 18 digits do
// not reach.
RoundedDigits roundToPlaces(double magnitude, int places) {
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

char* writeHexDigits(char* out, std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xFU];
        value >>= 4;
    }
    return out + digits;
}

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

}  // namespace fifo
