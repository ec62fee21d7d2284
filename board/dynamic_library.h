#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace fifo::board {

// A shared library opened at run time; closed when the object goes. Platform code
// lives in dynamic_library_posix.cpp and dynamic_library_win.cpp.
class DynamicLibrary {
  public:
    DynamicLibrary() = default;

    // Opens a library by its bare file name with the platform's search for driver
    // libraries (on Windows: the application's folder and the system folder, never
    // the current directory). On failure the result is not open and `error` says why.
    static DynamicLibrary openByName(const std::string& fileName, std::string& error);
    // Opens the library at exactly this path.
    static DynamicLibrary openPath(const std::filesystem::path& path, std::string& error);

    // The file name of a library called `base` on this platform: base.dll on Windows,
    // libbase.so elsewhere.
    static std::string platformFileName(const std::string& base);

    bool isOpen() const { return handle_ != nullptr; }
    // The file the loader actually opened, UTF-8; empty when not open or unknown.
    std::string filePath() const;
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;

  private:
    // Closes a handle the platform's loader gave (dlclose, FreeLibrary).
    struct Closer {
        void operator()(void* handle) const noexcept;
    };

    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    // Moved, never copied; closed when the object goes.
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace fifo::board
