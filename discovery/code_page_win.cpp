#include <windows.h>

#include <string>
#include <string_view>

#include "common/utf8.h"
#include "discovery/discovery.h"

namespace fifo::discovery {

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
        return common::asciiOrReplacement(bytes);
    }
    std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount, wide.data(), wideCount);

    const int utf8Count =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
    if (utf8Count <= 0) {
        return common::asciiOrReplacement(bytes);
    }
    std::string utf8(static_cast<std::size_t>(utf8Count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, utf8.data(), utf8Count, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace fifo::discovery
