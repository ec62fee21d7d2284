/*
 * Turns text into a displayable single line by copying stretches that need no change and replacing
 * whatever interrupts them. visiblePrefix measures such a stretch; isVisible asks whether it
 * covers the whole text, and appendVisible alternates between copying one and replacing the single
 * item that ended it. Both sides rely on the same sequence check, so what stops the scan is either
 * ill-formed or a character to escape.
 */
#include "common/visible_text.h"

#include <cstdint>

#include "common/text_format.h"
#include "common/utf8.h"

namespace fifo::common {

namespace {

// UTF-8 of U+240D SYMBOL FOR CARRIAGE RETURN and U+240A SYMBOL FOR LINE FEED.
constexpr std::string_view crSymbol = "\xE2\x90\x8D";
constexpr std::string_view lfSymbol = "\xE2\x90\x8A";

bool printableAscii(char c) {
    // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
    // 0x7E), and so go to the UTF-8 check.
    return c >= 0x20 && c < 0x7F;
}

// The code point of the well-formed sequence of `length` bytes at the start of `s`.
char32_t decode(std::string_view s, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
    };
    // Needs a length of 1 to 4 from utf8SequenceLength, as nothing is checked here. E2 80 AE gives
    // 0x2000 | 0 | 0x2E = U+202E.
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3:
            return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default:
            return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                   (byte(3) & 0x3F);
    }
}

bool shownEscaped(char32_t c) {
    // U+FFFD is not in this set, so text that was already converted passes through unchanged.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFFFE ||
           c == 0xFFFF;
}

void appendEscape(std::string& out, char32_t c) {
    if (c == '\r') {
        out += crSymbol;
        return;
    }
    if (c == '\n') {
        out += lfSymbol;
        return;
    }
    const int digits = c < 0x100 ? 2 : 4;
    char text[6] = {'\\', digits == 2 ? 'x' : 'u'};
    writeHexDigits(text + 2, static_cast<std::uint32_t>(c), digits);
    out.append(text, static_cast<std::size_t>(2 + digits));
}

// Length of the part at the start of `text` that stands as it is, up to the first
// character that does not.
std::size_t visiblePrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (printableAscii(text[i])) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text.substr(i));
        // Length 0 is ill-formed and length 1 can only be an ASCII control or DEL here, so neither
        // needs decoding.
        if (length <= 1 || shownEscaped(decode(text.substr(i), length))) {
            return i;
        }
        i += length;
    }
    return i;
}

}  // namespace

bool isVisible(std::string_view text) {
    return visiblePrefix(text) == text.size();
}

void appendVisible(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t plain = visiblePrefix(text);
        out.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty()) {
            return;
        }
        std::size_t invalid = 0;
        const std::size_t length = utf8SequenceLength(text, invalid);
        // The prefix scan stopped at this position, so a well-formed sequence here is one that
        // must be escaped.
        if (length == 0) {
            out += replacementCharacter;
            text.remove_prefix(invalid);
        } else {
            appendEscape(out, decode(text, length));
            text.remove_prefix(length);
        }
    }
}

std::string visibleText(std::string_view text) {
    const std::size_t plain = visiblePrefix(text);
    if (plain == text.size()) {
        return std::string(text);
    }
    // Keeps the stretch already scanned, so that only the remainder goes through appendVisible.
    std::string out(text.substr(0, plain));
    appendVisible(out, text.substr(plain));
    return out;
}

}  // namespace fifo::common
