/*
 * Checks the values handed to the driver library and the errors raised when that library cannot be
 * loaded. The loading tests go through one helper that turns the outcome into text, so each can
 * look for the path or function names a user would need.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/BRAXEL.h"

namespace fifo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The casts to unsigned expose the bits: widening -1 without its sign would give
// 0x00000000FFFFFFFF, and a plain true would give 1 instead of 0xFFFFFFFF.
TEST(Binding, BoardIndexIsSignExtendedAndTheDifferentialFlagIsAllBitsOrNone) {
    EXPECT_EQ(static_cast<std::uint64_t>(board::boardIndex(-1)), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(board::boardIndex(0), 0);
    EXPECT_EQ(board::boardIndex(2147483647), 2147483647);
    EXPECT_EQ(static_cast<std::uint32_t>(board::differentialFlag(true)), 0xFFFFFFFFu);
    EXPECT_EQ(board::differentialFlag(false), 0);
}

// A load that succeeds gives "loaded", which contains none of the texts the callers look for, so
// their checks fail.
std::string loadError(const std::filesystem::path& path) {
    try {
        board::LoadedLibrary::load(path);
    } catch (const board::LibraryLoadError& e) {
        return e.what();
    }
    return "loaded";
}

TEST(Binding, AMissingLibraryIsOneErrorNamingIt) {
    const std::string message = loadError("/nonexistent/folder/libBRAXEL.so");
    EXPECT_THAT(message,
                HasSubstr("Cannot load the driver library /nonexistent/folder/libBRAXEL.so"));
}

TEST(Binding, AFileThatIsNotALibraryIsOneErrorNamingIt) {
    const auto path = std::filesystem::temp_directory_path() / "fifo-binding-not-a-library.so";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load.
    std::ofstream(path) << "this is text, not a shared library\n";
    const std::string message = loadError(path);
    std::filesystem::remove(path);
    EXPECT_THAT(message, HasSubstr("Cannot load the driver library " + path.string()));
}

// Stopping at the first missing function would fail here. PIO_Out32 must stay out of the list.
TEST(Binding, ALibraryLackingFunctionsNamesEveryMissingOneAtOnce) {
    const std::string message = loadError(FIFO_PARTIAL_LIBRARY);
    EXPECT_THAT(message, HasSubstr(FIFO_PARTIAL_LIBRARY));
    EXPECT_THAT(message,
                HasSubstr("lacks the functions ADC_SetDifferential, ADC_SetRate, PIO_In32"));
    EXPECT_THAT(message, Not(HasSubstr("PIO_Out32")));
}

TEST(Binding, TheStandardNameIsThePlatformsFileName) {
    const std::string name = board::LoadedLibrary::standardName();
    EXPECT_TRUE(name == "libBRAXEL.so" || name == "BRAXEL.dll") << name;
}

}  // namespace
}  // namespace fifo
