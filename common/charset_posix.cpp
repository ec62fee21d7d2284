#include "common/charset_posix.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstddef>

#include "common/utf8.h"

namespace fifo::common {
namespace {

// An iconv descriptor from one codeset to UTF-8.
class ToUtf8 final {
  public:
    explicit ToUtf8(const char* from) : handle_(iconv_open("UTF-8", from)) {}
    ~ToUtf8() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    ToUtf8(const ToUtf8&) = delete;
    ToUtf8& operator=(const ToUtf8&) = delete;

    bool valid() const { return handle_ != invalidHandle(); }

    // Converts from the front of `in` and appends to `out` until `in` is used up
    // (true, shift state flushed) or a byte does not convert (false, `in` starts at
    // that byte and the shift state is back to the initial one).
    bool convert(std::string_view& in, std::string& out) {
        // Four UTF-8 bytes per input byte covers every 8-bit code page; a multi-byte
        // code page never needs more per byte either, but E2BIG is handled anyway.
        std::string chunk(4 * in.size() + 16, '\0');
        // iconv's interface is not const-correct; it never writes through the input.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        bool complete = true;
        while (inLeft > 0) {
            char* outPtr = chunk.data();
            std::size_t outLeft = chunk.size();
            const std::size_t result = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(chunk.data(), chunk.size() - outLeft);
            if (result != static_cast<std::size_t>(-1)) {
                break;
            }
            if (error != E2BIG) {
                // EILSEQ (a byte with no mapping) or EINVAL (a sequence cut off at the
                // end): the caller decides what happens to that byte.
                complete = false;
                break;
            }
        }
        in.remove_prefix(in.size() - inLeft);
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        if (complete) {
            iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
            out.append(chunk.data(), chunk.size() - outLeft);
        } else {
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return complete;
    }

  private:
    static iconv_t invalidHandle() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_;
};

}  // namespace

bool isUtf8Name(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return folded == "utf8";
}

UserLocale::UserLocale(int categoryMask) : handle_(newlocale(categoryMask, "", locale_t{})) {
    if (handle_ == locale_t{}) {
        handle_ = newlocale(categoryMask, "C", locale_t{});
    }
}

UserLocale::~UserLocale() {
    if (valid()) {
        freelocale(handle_);
    }
}

std::string UserLocale::item(nl_item which) const {
    if (!valid()) {
        return {};
    }
    const char* text = nl_langinfo_l(which, handle_);
    return text != nullptr ? std::string(text) : std::string();
}

std::string userCodeset() {
    const UserLocale locale(LC_CTYPE_MASK);
    return locale.valid() ? locale.item(CODESET) : std::string("ANSI_X3.4-1968");
}

std::string convertToUtf8(std::string_view bytes, const char* codeset) {
    if (isUtf8Name(codeset)) {
        return replaceInvalidUtf8(bytes);
    }
    ToUtf8 converter(codeset);
    if (!converter.valid()) {
        return asciiOrReplacement(bytes);
    }
    std::string out;
    while (!converter.convert(bytes, out)) {
        // Replace one byte and start the next sequence afresh.
        out.append(replacementCharacter);
        bytes.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> convertPrefixToUtf8(std::string_view bytes, const char* codeset) {
    ToUtf8 converter(codeset);
    if (!converter.valid()) {
        return std::nullopt;
    }
    std::string out;
    converter.convert(bytes, out);
    return out;
}

}  // namespace fifo::common
