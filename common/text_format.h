#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The number formats of the screen texts. All of them are exact and independent
// of the C library's locale; the decimal separator is passed in explicitly.
namespace fifo::common {

// "%x" with an optional precision and width: the value as unsigned 32-bit, upper-case
// hexadecimal, at least `minDigits` digits (zero-padded; zero shows as "0" when
// minDigits <= 1), then right-aligned with blanks in at least `width` places.
// "%.8x" is formatHex(v, 8); "%08x" is formatHex(v, 1, 8).
std::string formatHex(std::uint32_t value, int minDigits = 1, int width = 0);

// "%d" with an optional precision and width: signed decimal, at least `minDigits`
// digits after any minus sign, then right-aligned with blanks in `width` places.
std::string formatDec(std::int64_t value, int minDigits = 1, int width = 0);

// Plain unsigned decimal, no grouping (pass numbers, counts, status values).
std::string formatUnsigned(std::uint64_t value);

// "%W.Pf": fixed notation with `decimals` decimals, right-aligned with blanks in
// `width` places; a longer field is shown whole. Rounding is done in two stages:
// the magnitude is first rounded to 18 significant digits (halves to even), and
// those digits are then rounded to `decimals` decimals with halves away from zero.
// A value that rounds to zero has no sign; NaN shows as "NAN" and infinity as
// "INF" or "-INF". `separator` is inserted as the decimal separator (UTF-8).
std::string formatFixed(double value, int width, int decimals, std::string_view separator);

// Exactly `digits` upper-case hexadecimal digits of `value` (the low 4 x `digits` bits),
// with leading zeros, written from `out` on; returns the end. For a value that fits in
// them it is "%.Nx" of it: a trace line's "%.2x" of an 8-bit offset and "%.8x" of a word.
inline char* writeHexDigits(char* out, std::uint32_t value, int digits) {
    constexpr char digitChars[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = digitChars[value & 0xFU];
        value >>= 4;
    }
    return out + digits;
}

// Appends instead of returning, for hot paths that reuse one buffer.
void appendHex(std::string& out, std::uint32_t value, int minDigits = 1, int width = 0);
void appendDec(std::string& out, std::int64_t value, int minDigits = 1, int width = 0);
void appendFixed(std::string& out, double value, int width, int decimals,
                 std::string_view separator);

}  // namespace fifo::common
