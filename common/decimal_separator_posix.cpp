#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/decimal_separator.h"

namespace fifo {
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

// The user's numeric locale (LC_ALL, LC_NUMERIC, LANG), or "C" when that names
// no installed locale. Never null.
class UserLocale final {
  public:
    UserLocale() {
        handle_ = newlocale(kCategoryMask, "", nullptr);
        if (handle_ == nullptr) {
            handle_ = newlocale(kCategoryMask, "C", nullptr);
        }
    }
    ~UserLocale() {
        if (handle_ != nullptr) {
            freelocale(handle_);
        }
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // Empty when not even "C" could be created.
    std::string item(nl_item which) const {
        if (handle_ == nullptr) {
            return {};
        }
        const char* text = nl_langinfo_l(which, handle_);
        return text != nullptr ? std::string(text) : std::string();
    }

  private:
    locale_t handle_ = nullptr;
};

class Converter final {
  public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != invalidHandle(); }
    iconv_t get() const { return handle_; }

  private:
    static iconv_t invalidHandle() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_;
};

bool isUtf8Name(const std::string& codeset) {
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

// `text` in `codeset` as UTF-8. When the codeset is unknown to iconv or the text is
// not valid in it, the text is returned as it stands: an ASCII radix (by far the
// common case) is still right, and anything else is rejected by firstCharacter.
std::string toUtf8(const std::string& text, const std::string& codeset) {
    if (text.empty() || codeset.empty() || isUtf8Name(codeset)) {
        return text;
    }
    const Converter converter("UTF-8", codeset.c_str());
    if (!converter.valid()) {
        return text;
    }
    // A radix character is one character; even a long multi-character text is cut to
    // its first character later, so a bounded output is enough.
    constexpr std::size_t kMaxOutputBytes = 64;
    std::array<char, kMaxOutputBytes> output{};
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    const bool converted = result != static_cast<std::size_t>(-1) || errno == E2BIG;
    const std::size_t written = output.size() - outLeft;
    if (!converted && written == 0) {
        return text;
    }
    return std::string(output.data(), written);
}

}  // namespace

std::string systemDecimalSeparator() {
    const UserLocale locale;
    const std::string radix = locale.item(RADIXCHAR);
    return firstCharacter(toUtf8(radix, locale.item(kNumericCodeset)));
}

}  // namespace fifo
