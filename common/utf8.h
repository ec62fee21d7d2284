#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fifo::common {

// Length in bytes (1-4) of the well-formed UTF-8 sequence at the start of `s`, or 0
// when there is none (empty text, overlong forms, surrogates U+D800-U+DFFF, values above
// U+10FFFF, cut-off sequences). When it returns 0, `invalidLength` receives the length
// of the maximal ill-formed prefix (at least 1 for non-empty text), which a converter
// replaces by one U+FFFD.
std::size_t utf8SequenceLength(std::string_view s, std::size_t& invalidLength);
std::size_t utf8SequenceLength(std::string_view s);

// U+FFFD REPLACEMENT CHARACTER in UTF-8: stands for bytes that cannot be converted.
inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// `bytes` with each maximal ill-formed UTF-8 subsequence replaced by one U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);

// ASCII bytes as they stand, every other byte U+FFFD: the conversion of last resort,
// when the system cannot convert from the character set at all.
std::string asciiOrReplacement(std::string_view bytes);

}  // namespace fifo::common
