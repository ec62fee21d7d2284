#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

#include "board/dynamic_library.h"

namespace fifo::board {

namespace {
std::string lastError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

void* open(const char* file, std::string& error) {
    ::dlerror();
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = lastError();
    }
    return handle;
}
}  // namespace

void DynamicLibrary::Closer::operator()(void* handle) const noexcept {
    ::dlclose(handle);
}

std::string DynamicLibrary::platformFileName(const std::string& base) {
    return "lib" + base + ".so";
}

// A bare file name goes through the ordinary loader search (LD_LIBRARY_PATH, the
// cache, the system folders), which is how a simulated or a real library is chosen.
DynamicLibrary DynamicLibrary::openByName(const std::string& fileName, std::string& error) {
    return DynamicLibrary(open(fileName.c_str(), error));
}

DynamicLibrary DynamicLibrary::openPath(const std::filesystem::path& path, std::string& error) {
    // dlopen searches for a name without a slash; a path must stay a path.
    std::string file = path.string();
    if (file.find('/') == std::string::npos) {
        file = "./" + file;
    }
    return DynamicLibrary(open(file.c_str(), error));
}

std::string DynamicLibrary::filePath() const {
    const link_map* map = nullptr;
    if (handle_ == nullptr || ::dlinfo(handle_.get(), RTLD_DI_LINKMAP, &map) != 0 ||
        map == nullptr || map->l_name == nullptr) {
        return {};
    }
    // The name as the search found it, which may be relative to the current directory.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(map->l_name, error);
    return error ? std::string(map->l_name) : absolute.string();
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_.get(), name) : nullptr;
}

}  // namespace fifo::board
