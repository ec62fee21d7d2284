/*
 * Opens Windows DLLs by bare name or by path, resolves their exports and reports the file behind a
 * handle. Both open functions pass the module handle to a DynamicLibrary, which frees it through
 * Closer; a failed load leaves a null handle and puts the system's message into `error`.
 */
#include <windows.h>

#include <string>

#include "board/dynamic_library.h"

namespace fifo::board {

namespace {
std::string lastError() {
    // The code is read first, since the calls below may replace the thread's last error.
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length)
                                                         : "error " + std::to_string(code);
    if (text != nullptr) {
        ::LocalFree(text);
    }
    // System messages usually end in a full stop and a line break; both go, so that the number can
    // follow on the same line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(code) + ")";
}

HMODULE handleOf(void* handle) {
    return static_cast<HMODULE>(handle);
}
}  // namespace

void DynamicLibrary::Closer::operator()(void* handle) const noexcept {
    ::FreeLibrary(handleOf(handle));
}

std::string DynamicLibrary::platformFileName(const std::string& base) {
    return base + ".dll";
}

// The safe search: the application's folder and System32 only. The current directory
// and PATH are never searched, so a planted DLL cannot be picked up.
DynamicLibrary DynamicLibrary::openByName(const std::string& fileName, std::string& error) {
    // Widening byte by byte is right for ASCII alone: a multi-byte UTF-8 character would become
    // several wrong ones.
    const std::wstring wide(fileName.begin(), fileName.end());  // the name is ASCII
    HMODULE module = ::LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        error = lastError();
    }
    return DynamicLibrary(module);
}

DynamicLibrary DynamicLibrary::openPath(const std::filesystem::path& path, std::string& error) {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path; it lets the library's own dependencies
    // be found beside it.
    const std::filesystem::path full = std::filesystem::absolute(path);
    HMODULE module = ::LoadLibraryExW(
        full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        error = lastError();
    }
    return DynamicLibrary(module);
}

std::string DynamicLibrary::filePath() const {
    if (handle_ == nullptr) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = ::GetModuleFileNameW(handleOf(handle_.get()), path.data(), size);
        if (length == 0) {
            return {};
        }
        // A result equal to `size` means the path was cut short, so just a smaller one is
        // complete. It leaves out the terminator: 40 characters in a buffer of 260 shrink the
        // string to 40.
        if (length < size) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);  // cut short: a longer buffer
    }
    // The first call measures and the second converts. With the length passed explicitly, no
    // terminator is counted or written.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                            nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(),
                          bytes, nullptr, nullptr);
    return utf8;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(handleOf(handle_.get()), name));
}

}  // namespace fifo::board
