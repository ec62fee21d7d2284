#include <windows.h>

#include <string>
#include <string_view>

#include "discovery/discovery.h"

namespace fifo {

namespace {

// When the system cannot convert at all: ASCII as is, every other byte U+FFFD.
std::string asciiOnly(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

}  // namespace

// CP_ACP is the system's 8-bit code page. Without MB_ERR_INVALID_CHARS, bytes that the
// code page does not define convert to the code page's default character or U+FFFD,
// never to an error; unpaired surrogates become U+FFFD on the way to UTF-8. The name
// holds at most 260 bytes, so the int lengths of the API cannot overflow.
std::string nameFromCodePage(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int byteCount = static_cast<int>(bytes.size());
    const int wideCount = MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount, nullptr, 0);
    if (wideCount <= 0) {
        return asciiOnly(bytes);
    }
    std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount, wide.data(), wideCount);

    const int utf8Count =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
    if (utf8Count <= 0) {
        return asciiOnly(bytes);
    }
    std::string utf8(static_cast<std::size_t>(utf8Count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, utf8.data(), utf8Count, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace fifo
