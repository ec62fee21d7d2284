/*
 * Opens the driver library at run time and forwards calls to it through a table of typed function
 * pointers. Both load overloads open the library, by standard name or by path, and hand it to
 * bind, which fills the table and builds the object only when no entry is missing. Failure to open
 * or to resolve ends in a LibraryLoadError, so a constructed object has the complete table. The
 * forwarding methods rely on that and call through the table without a null check, returning the
 * driver's result unchanged.
 */
#include "board/BRAXEL.h"

#include <string_view>
#include <utility>
#include <vector>

#include "board/braxel_abi.h"

namespace fifo::board {

// The entry points, typed from the binary interface's own declarations so that the
// header and the binding cannot drift apart.
struct LoadedLibrary::Functions {
    decltype(&::BRD_GetHighestBoardIndex) getHighestBoardIndex = nullptr;
    decltype(&::BRD_GetNameA) getNameA = nullptr;
    decltype(&::BRD_GetDeviceID) getDeviceId = nullptr;
    decltype(&::BRD_Reset) reset = nullptr;
    decltype(&::ADC_SetDifferential) setDifferential = nullptr;
    decltype(&::ADC_SetRate) setRate = nullptr;
    decltype(&::PIO_In32) in32 = nullptr;
    decltype(&::PIO_Out32) out32 = nullptr;
};

namespace {

// F is deduced from the table field, so the cast takes the declared signature. Nothing ties the
// name to the field, though: a mismatched pair still compiles when the symbol exists. The views
// kept in missing stay valid because the callers pass string literals.
template <typename F>
void resolve(const DynamicLibrary& library, const char* name, F& entry,
             std::vector<std::string_view>& missing) {
    entry = reinterpret_cast<F>(library.symbol(name));
    if (entry == nullptr) {
        missing.emplace_back(name);
    }
}

}  // namespace

const char* LoadedLibrary::standardName() {
    // Static so that the pointer returned by c_str() stays valid after the call; the name is built
    // once, on first use.
    static const std::string name = DynamicLibrary::platformFileName("BRAXEL");
    return name.c_str();
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::load() {
    std::string error;
    DynamicLibrary library = DynamicLibrary::openByName(standardName(), error);
    if (!library.isOpen()) {
        throw LibraryLoadError("Cannot load the driver library " + std::string(standardName()) +
                               ": " + error);
    }
    return bind(std::move(library), standardName());
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::load(const std::filesystem::path& path) {
    std::string error;
    DynamicLibrary library = DynamicLibrary::openPath(path, error);
    const std::string name = path.string();
    if (!library.isOpen()) {
        throw LibraryLoadError("Cannot load the driver library " + name + ": " + error);
    }
    return bind(std::move(library), name);
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::bind(DynamicLibrary library,
                                                   const std::string& name) {
    auto fn = std::make_unique<Functions>();
    // Names are collected rather than thrown on at the first gap, so one error lists them all.
    std::vector<std::string_view> missing;
    resolve(library, "BRD_GetHighestBoardIndex", fn->getHighestBoardIndex, missing);
    resolve(library, "BRD_GetNameA", fn->getNameA, missing);
    resolve(library, "BRD_GetDeviceID", fn->getDeviceId, missing);
    resolve(library, "BRD_Reset", fn->reset, missing);
    resolve(library, "ADC_SetDifferential", fn->setDifferential, missing);
    resolve(library, "ADC_SetRate", fn->setRate, missing);
    resolve(library, "PIO_In32", fn->in32, missing);
    resolve(library, "PIO_Out32", fn->out32, missing);
    if (!missing.empty()) {
        std::string message = "The driver library " + name + " lacks the function";
        // With only PIO_In32 missing the text ends "lacks the function PIO_In32"; with PIO_Out32
        // missing too, "lacks the functions PIO_In32, PIO_Out32".
        message += missing.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < missing.size(); ++i) {
            message += i == 0 ? "" : ", ";
            message += missing[i];
        }
        throw LibraryLoadError(message);
    }
    // The library moves in together with its table, because the pointers are usable only while the
    // library stays loaded.
    return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(std::move(library), std::move(fn)));
}

LoadedLibrary::LoadedLibrary(DynamicLibrary library, std::unique_ptr<Functions> functions)
    : library_(std::move(library)), fn_(std::move(functions)) {}

// Defaulted here, where Functions is a complete type, as unique_ptr needs in order to delete it.
LoadedLibrary::~LoadedLibrary() = default;

std::int32_t LoadedLibrary::BRD_GetHighestBoardIndex() {
    return fn_->getHighestBoardIndex();
}

std::uint32_t LoadedLibrary::BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                                          std::uint32_t* length) {
    return fn_->getNameA(board, capacity, name, length);
}

std::uint32_t LoadedLibrary::BRD_GetDeviceID(std::int64_t board, std::uint32_t* deviceId) {
    return fn_->getDeviceId(board, deviceId);
}

std::uint32_t LoadedLibrary::BRD_Reset(std::int64_t board) {
    return fn_->reset(board);
}

std::uint32_t LoadedLibrary::ADC_SetDifferential(std::int64_t board, std::int32_t differential) {
    return fn_->setDifferential(board, differential);
}

std::uint32_t LoadedLibrary::ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) {
    return fn_->setRate(board, mode, rate);
}

std::uint32_t LoadedLibrary::PIO_In32(std::int64_t board, std::uint32_t offset) {
    return fn_->in32(board, offset);
}

std::uint32_t LoadedLibrary::PIO_Out32(std::int64_t board, std::uint32_t offset,
                                       std::uint32_t value) {
    return fn_->out32(board, offset, value);
}

}  // namespace fifo::board
