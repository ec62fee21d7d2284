#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/decimal_separator.h"

namespace fifo::common {
namespace {

// UTF-8 of one code point (at most U+10FFFF, never a surrogate).
std::string encodeUtf8(std::uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

bool isHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string systemDecimalSeparator() {
    // The user may enter up to three characters for LOCALE_SDECIMAL; four UTF-16
    // units plus the terminator leave room for a surrogate pair.
    constexpr int kCapacity = 8;
    std::array<wchar_t, kCapacity> text{};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text.data(),
                                       static_cast<int>(text.size()));
    // length counts the terminator: 0 is a failure, 1 an empty setting.
    if (length <= 1) {
        return ".";
    }
    const wchar_t first = text[0];
    if (isHighSurrogate(first)) {
        if (length > 2 && isLowSurrogate(text[1])) {
            const std::uint32_t codePoint = 0x10000 +
                                            ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                                            (static_cast<std::uint32_t>(text[1]) - 0xDC00);
            return encodeUtf8(codePoint);
        }
        return ".";
    }
    if (isLowSurrogate(first)) {
        return ".";
    }
    return encodeUtf8(static_cast<std::uint32_t>(first));
}

}  // namespace fifo::common
