// The decimal separator is the first character of the user's own setting
// (LOCALE_SDECIMAL, as set in the Region control panel), read from the system. Each
// case sets the user's setting with SetLocaleInfoW and puts the previous one back.
#include <windows.h>

#include <array>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/decimal_separator.h"

namespace fifo {
namespace {

struct SeparatorCase {
    const char* name;
    const wchar_t* setting;  // what the user enters
    const char* expected;    // UTF-8
};

void PrintTo(const SeparatorCase& c, std::ostream* out) {
    *out << c.name;
}

class UserDecimalSeparator : public ::testing::TestWithParam<SeparatorCase> {
  protected:
    void SetUp() override {
        std::array<wchar_t, 16> text{};
        const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text.data(),
                                             static_cast<int>(text.size()));
        ASSERT_GT(length, 0) << "GetLocaleInfoEx failed: " << ::GetLastError();
        saved_.assign(text.data());
    }
    void TearDown() override {
        if (!saved_.empty()) {
            ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_.c_str());
        }
        common::refreshDecimalSeparator();
    }

    std::wstring saved_;
};

TEST_P(UserDecimalSeparator, IsTheFirstCharacterOfTheUsersSetting) {
    const SeparatorCase& c = GetParam();
    ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, c.setting))
        << c.name << ": SetLocaleInfoW failed: " << ::GetLastError();

    EXPECT_EQ(common::systemDecimalSeparator(), c.expected) << c.name;
    common::refreshDecimalSeparator();
    EXPECT_EQ(common::decimalSeparator(), c.expected)
        << c.name << ": after refreshDecimalSeparator";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UserDecimalSeparator,
    ::testing::Values(SeparatorCase{"comma", L",", ","}, SeparatorCase{"point", L".", "."},
                      SeparatorCase{"middleDot", L"\u00B7", "\xC2\xB7"},
                      SeparatorCase{"arabicDecimalSeparator", L"\u066B", "\xD9\xAB"},
                      SeparatorCase{"threeCharactersGiveTheFirst", L",-:", ","},
                      SeparatorCase{"supplementaryCharacter", L"\U0001D7D8", "\xF0\x9D\x9F\x98"}),
    [](const ::testing::TestParamInfo<SeparatorCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo
