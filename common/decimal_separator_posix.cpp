#include <langinfo.h>
#include <locale.h>

#include <optional>
#include <string>
#include <utility>

#include "common/charset_posix.h"
#include "common/decimal_separator.h"

namespace fifo::common {
namespace {

// Which codeset the radix character is encoded in. glibc records it per category,
// so LC_NUMERIC alone is enough there; elsewhere it is the LC_CTYPE codeset, which
// is then loaded from the environment too.
#if defined(__GLIBC__)
constexpr int kCategoryMask = LC_NUMERIC_MASK;
constexpr nl_item kNumericCodeset = _NL_NUMERIC_CODESET;
#else
constexpr int kCategoryMask = LC_NUMERIC_MASK | LC_CTYPE_MASK;
constexpr nl_item kNumericCodeset = CODESET;
#endif

// `text` in `codeset` as UTF-8. When the codeset is unknown to iconv or the text does
// not start with a character valid in it, the text is returned as it stands: an ASCII
// radix (by far the common case) is still right, and anything else is rejected by
// firstCharacter, which gives ".".
std::string toUtf8(const std::string& text, const std::string& codeset) {
    if (text.empty() || codeset.empty() || isUtf8Name(codeset)) {
        return text;
    }
    std::optional<std::string> converted = convertPrefixToUtf8(text, codeset.c_str());
    if (!converted || converted->empty()) {
        return text;
    }
    return *std::move(converted);
}

}  // namespace

std::string systemDecimalSeparator() {
    const UserLocale locale(kCategoryMask);
    const std::string radix = locale.item(RADIXCHAR);
    return firstCharacter(toUtf8(radix, locale.item(kNumericCodeset)));
}

}  // namespace fifo::common
