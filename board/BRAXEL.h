#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "board/dynamic_library.h"

namespace fifo::board {

// The driver library as the logic calls it: the eight functions of braxel_abi.h,
// same names and widths. The loaded library implements it; tests substitute fakes.
class BoardLibrary {
  public:
    virtual ~BoardLibrary() = default;

    virtual std::int32_t BRD_GetHighestBoardIndex() = 0;
    virtual std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                                       std::uint32_t* length) = 0;
    virtual std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* deviceId) = 0;
    virtual std::uint32_t BRD_Reset(std::int64_t board) = 0;
    virtual std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) = 0;
    virtual std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) = 0;
    virtual std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) = 0;
    virtual std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                                    std::uint32_t value) = 0;
};

// The Boolean of ADC_SetDifferential: all bits set for differential, 0 for single-ended.
constexpr std::int32_t differentialFlag(bool differential) {
    return differential ? -1 : 0;
}

// Passes every call on to another library: the base of wrappers that watch or change
// some of the calls and leave the rest as they are.
class ForwardingLibrary : public BoardLibrary {
  public:
    explicit ForwardingLibrary(BoardLibrary& target) : target_(target) {}

    std::int32_t BRD_GetHighestBoardIndex() override { return target_.BRD_GetHighestBoardIndex(); }
    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override {
        return target_.BRD_GetNameA(board, capacity, name, length);
    }
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* deviceId) override {
        return target_.BRD_GetDeviceID(board, deviceId);
    }
    std::uint32_t BRD_Reset(std::int64_t board) override { return target_.BRD_Reset(board); }
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override {
        return target_.ADC_SetDifferential(board, differential);
    }
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override {
        return target_.ADC_SetRate(board, mode, rate);
    }
    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        return target_.PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        return target_.PIO_Out32(board, offset, value);
    }

  private:
    BoardLibrary& target_;
};

// The board index at the library boundary: the list's 32-bit item index, sign-extended,
// so an empty selection (-1) passes -1 in all 64 bits.
constexpr std::int64_t boardIndex(int listIndex) {
    return std::int64_t{listIndex};
}

// Raised when the driver library cannot be loaded or lacks functions. what() is one
// message that names the library and every missing function.
class LibraryLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The driver library bound at run time. All eight functions are resolved at load.
class LoadedLibrary final : public BoardLibrary {
  public:
    // The standard name: BRAXEL.dll on Windows (application folder and system folder
    // only), libBRAXEL.so elsewhere (the ordinary loader search).
    static const char* standardName();

    // Loads the library by its standard name, or from `path` when one is given.
    // Throws LibraryLoadError.
    static std::unique_ptr<LoadedLibrary> load();
    static std::unique_ptr<LoadedLibrary> load(const std::filesystem::path& path);

    ~LoadedLibrary() override;

    // The file that was loaded (UTF-8), as the system's loader reports it.
    std::string filePath() const { return library_.filePath(); }

    std::int32_t BRD_GetHighestBoardIndex() override;
    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override;
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* deviceId) override;
    std::uint32_t BRD_Reset(std::int64_t board) override;
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override;
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override;
    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override;
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset, std::uint32_t value) override;

    struct Functions;  // the resolved entry points

  private:
    LoadedLibrary(DynamicLibrary library, std::unique_ptr<Functions> functions);
    static std::unique_ptr<LoadedLibrary> bind(DynamicLibrary library, const std::string& name);

    DynamicLibrary library_;
    std::unique_ptr<Functions> fn_;
};

}  // namespace fifo::board
