#include "discovery/code_page_posix.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "discovery/discovery.h"

namespace fifo {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isUtf8Name(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return folded == "utf8";
}

std::string validateUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid = 1;
        const std::size_t n = utf8SequenceLength(bytes, invalid);
        if (n > 0) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append(replacement);
            bytes.remove_prefix(invalid);
        }
    }
    return out;
}

std::string asciiOnly(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            out.append(replacement);
        }
    }
    return out;
}

class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (isOpen()) {
            iconv_close(cd_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool isOpen() const { return cd_ != invalid(); }
    iconv_t get() const { return cd_; }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

class Locale {
  public:
    explicit Locale(const char* name) : loc_(newlocale(LC_CTYPE_MASK, name, locale_t{})) {}
    ~Locale() {
        if (loc_ != locale_t{}) {
            freelocale(loc_);
        }
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    locale_t get() const { return loc_; }

  private:
    locale_t loc_;
};

}  // namespace

std::string convertToUtf8(std::string_view bytes, const char* codeset) {
    if (isUtf8Name(codeset)) {
        return validateUtf8(bytes);
    }
    Iconv cd("UTF-8", codeset);
    if (!cd.isOpen()) {
        return asciiOnly(bytes);
    }

    std::string out;
    // Four UTF-8 bytes per input byte covers every 8-bit code page; a multi-byte code
    // page never needs more per byte either, but E2BIG is handled anyway.
    std::string chunk(4 * bytes.size() + 16, '\0');
    // iconv's interface is not const-correct; it never writes through `in`.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(chunk.data(), chunk.size() - outLeft);
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (error == E2BIG) {
            continue;
        }
        // EILSEQ (a byte with no mapping) or EINVAL (a sequence cut off at the end):
        // replace one byte, start the next sequence afresh and go on.
        out.append(replacement);
        ++in;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state back to the initial one.
    char* outPtr = chunk.data();
    std::size_t outLeft = chunk.size();
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk.data(), chunk.size() - outLeft);
    return out;
}

std::string userCodeset() {
    const Locale user("");
    if (user.get() != locale_t{}) {
        return nl_langinfo_l(CODESET, user.get());
    }
    const Locale c("C");
    if (c.get() != locale_t{}) {
        return nl_langinfo_l(CODESET, c.get());
    }
    return "ANSI_X3.4-1968";
}

std::string nameFromCodePage(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const std::string codeset = userCodeset();
    return convertToUtf8(bytes, codeset.c_str());
}

}  // namespace fifo
