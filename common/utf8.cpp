/*
 * Validates UTF-8 one sequence at a time and builds replacement text on top of that check.
 * replaceInvalidUtf8 advances by the sequence length, or by the ill-formed length when that is 0;
 * for non-empty text one of the two is at least 1, so its loop ends. asciiOrReplacement decodes
 * nothing and judges each byte alone.
 */
#include "common/utf8.h"

namespace fifo::common {

std::size_t utf8SequenceLength(std::string_view s, std::size_t& invalidLength) {
    if (s.empty()) {
        invalidLength = 0;
        return 0;
    }
    invalidLength = 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    unsigned char low = 0x80;   // bounds of the second byte (excludes overlongs,
    unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF)
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the final else,
    // as do stray continuation bytes and F5-FF; each counts as one ill-formed byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) {
            return 0;
        }
        const unsigned char c = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            return 0;
        }
        // Counts the bytes accepted so far, in case a later one fails. E2 82 41 returns 0 with
        // length 2: E2 82 becomes one replacement and 41 is read afresh as "A".
        invalidLength = i + 1;
    }
    return need;
}

std::size_t utf8SequenceLength(std::string_view s) {
    std::size_t invalidLength = 0;
    return utf8SequenceLength(s, invalidLength);
}

std::string replaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid = 1;
        const std::size_t n = utf8SequenceLength(bytes, invalid);
        if (n > 0) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append(replacementCharacter);
            bytes.remove_prefix(invalid);
        }
    }
    return out;
}

std::string asciiOrReplacement(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Here a two-byte character yields two replacement characters, since bytes are not grouped
        // into sequences.
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            out.append(replacementCharacter);
        }
    }
    return out;
}

}  // namespace fifo::common
