#pragma once

#include <cstddef>
#include <string_view>

namespace fifo {

// Length in bytes (1-4) of the well-formed UTF-8 sequence at the start of `s`, or 0
// when there is none (empty text, overlong forms, surrogates U+D800-U+DFFF, values above
// U+10FFFF, cut-off sequences). When it returns 0, `invalidLength` receives the length
// of the maximal ill-formed prefix (at least 1 for non-empty text), which a converter
// replaces by one U+FFFD.
std::size_t utf8SequenceLength(std::string_view s, std::size_t& invalidLength);
std::size_t utf8SequenceLength(std::string_view s);

}  // namespace fifo
