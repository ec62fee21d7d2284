#pragma once

#include <string>
#include <string_view>

// The conversion behind nameFromCodePage on POSIX systems, exposed so that tests can
// name the character set instead of depending on the locales installed.
namespace fifo {

// Converts `bytes` from the character set `codeset` (an iconv name such as
// "ISO-8859-1" or "ANSI_X3.4-1968") to UTF-8. Every byte that does not convert, and
// an incomplete sequence at the end, becomes U+FFFD and conversion goes on with the
// next byte. A UTF-8 codeset is validated instead (each maximal invalid subsequence
// becomes one U+FFFD). When iconv does not know the codeset, ASCII bytes pass and all
// others become U+FFFD.
std::string convertToUtf8(std::string_view bytes, const char* codeset);

// The character set of the user's locale for LC_CTYPE (from the environment), or the
// C locale's when the user's locale cannot be created.
std::string userCodeset();

}  // namespace fifo
