#include "common/decimal_separator.h"

#include <cstddef>
#include <utility>

namespace fifo {
namespace {

// Function-local so that it is initialised before any use, also from other
// translation units' static initialisers.
std::string& currentSeparator() {
    static std::string separator = ".";
    return separator;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Length in bytes of the well-formed UTF-8 sequence at the start of `text`, or 0.
// Overlong forms, surrogates (U+D800-U+DFFF) and values above U+10FFFF are not
// well-formed.
std::size_t firstSequenceLength(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Range of the second byte, narrower than 80-BF after some lead bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

}  // namespace

const std::string& decimalSeparator() {
    return currentSeparator();
}

void setDecimalSeparator(std::string separator) {
    currentSeparator() = std::move(separator);
}

void refreshDecimalSeparator() {
    setDecimalSeparator(systemDecimalSeparator());
}

std::string firstCharacter(const std::string& text) {
    const std::size_t length = firstSequenceLength(text);
    return length == 0 ? std::string(".") : text.substr(0, length);
}

}  // namespace fifo
