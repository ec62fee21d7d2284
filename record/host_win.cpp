/*
 * Answers the host, user and process questions through the wide Windows calls and turns the names
 * into UTF-8 with one shared helper.
 */
#include <windows.h>

#include <string>

#include "record/host.h"

namespace fifo::record {

namespace {

std::string utf8(const wchar_t* text, DWORD length) {
    // The first call only measures, the second fills. With an explicit length no terminating zero
    // is counted or written, and a failed measurement gives an empty string.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                            nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr,
                          nullptr);
    return out;
}

}  // namespace

std::string hostName(std::string_view unknown) {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &length)) {
        return std::string(unknown);
    }
    // Unlike GetUserNameW, this call leaves the terminating zero out of `length`.
    return utf8(name, length);
}

std::string userName() {
    wchar_t name[257];
    DWORD length = 257;  // counts the terminating zero on success
    if (!::GetUserNameW(name, &length) || length == 0) {
        return {};
    }
    return utf8(name, length - 1);
}

std::int64_t processId() {
    return static_cast<std::int64_t>(::GetCurrentProcessId());
}

}  // namespace fifo::record
