// The failed share under a C library locale whose decimal point is a comma, as the
// window's toolkit sets it from the user's: still "<0.01%", never "0,00%".

#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "record/tally.h"

namespace fifo::record {
namespace {

namespace fs = std::filesystem;

// Compiles a locale of LC_NUMERIC alone with a comma for its decimal point into a
// private folder (localedef, with the charmaps of Debian's `locales`, which
// scripts/setup installs), and selects it for LC_NUMERIC for the test's duration.
class CommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("share_locale_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "comma.def")
            << "comment_char %\nescape_char /\nLC_NUMERIC\ndecimal_point \"<U002C>\"\n"
               "thousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
        // -c: a definition of LC_NUMERIC alone is incomplete, which localedef reports
        // but still compiles.
        const std::string command = "localedef -c -i '" + (dir_ / "comma.def").string() +
                                    "' -f UTF-8 '" + (dir_ / "xx_COMMA.UTF-8").string() +
                                    "' >/dev/null 2>&1";
        std::system(command.c_str());
        ::setenv("LOCPATH", dir_.c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8"), nullptr)
            << "localedef could not make the locale";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        fs::remove_all(dir_);
    }

    fs::path dir_;
};

TEST_F(CommaLocale, ShareKeepsItsPoint) {
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 0.5);
    ASSERT_EQ(std::string(printed), "0,50") << "the comma locale is not in effect";
    EXPECT_EQ(failedShare(1, 30'000), "<0.01%");
    EXPECT_EQ(failedShare(1, 3), "33.33%");
    EXPECT_EQ(failedShare(29'999, 30'000), ">99.99%");
}

}  // namespace
}  // namespace fifo::record
