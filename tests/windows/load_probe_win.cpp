// load_probe: binds the driver library by its standard name exactly as the programs do
// and reports which file was loaded. dynamic_library_win_test copies it into folders of
// its own making to see what the safe search picks up.
//
// Exit status 0 with the loaded file's full path on standard output, or 2 with the
// binding's error message.
#include <windows.h>

#include <iostream>
#include <string>

#include "board/BRAXEL.h"

int main() {
    try {
        const auto library = fifo::board::LoadedLibrary::load();
        HMODULE module = ::GetModuleHandleA(fifo::board::LoadedLibrary::standardName());
        std::wstring path(MAX_PATH, L'\0');
        const DWORD length =
            module == nullptr
                ? 0
                : ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        path.resize(length);
        // The path goes out as UTF-8 so that the test can compare it whatever the code page.
        const int size = ::WideCharToMultiByte(
            CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(),
                              size, nullptr, nullptr);
        std::cout << utf8 << '\n';
        return 0;
    } catch (const fifo::board::LibraryLoadError& e) {
        std::cout << e.what() << '\n';
        return 2;
    }
}
