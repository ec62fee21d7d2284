// The user's decimal separator as the POSIX locale gives it: the locale environment
// is set per test, and locales that are not installed are built into a private folder.
#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/decimal_separator.h"

namespace {

// U+066B ARABIC DECIMAL SEPARATOR (2 bytes) and U+00B7 MIDDLE DOT in UTF-8.
const std::string kArabicSeparator = "\xD9\xAB";
const std::string kMiddleDot = "\xC2\xB7";

// Keeps the process-wide separator as it was, whatever a test sets.
class CurrentSeparator : public testing::Test {
  protected:
    void SetUp() override { saved_ = fifo::common::decimalSeparator(); }
    void TearDown() override { fifo::common::setDecimalSeparator(saved_); }

  private:
    std::string saved_;
};

TEST_F(CurrentSeparator, DefaultIsPoint) {
    // Every test that changes it restores it, so this holds in any order.
    EXPECT_EQ(fifo::common::decimalSeparator(), ".");
}

TEST_F(CurrentSeparator, SetIsSeenByLaterReads) {
    fifo::common::setDecimalSeparator(kArabicSeparator);
    EXPECT_EQ(fifo::common::decimalSeparator(), kArabicSeparator);
    fifo::common::setDecimalSeparator(",");
    EXPECT_EQ(fifo::common::decimalSeparator(), ",");
}

// Sets the locale environment for one test and restores it afterwards.
class LocaleEnvironment : public CurrentSeparator {
  protected:
    static constexpr std::array<const char*, 4> kVariables = {"LC_ALL", "LC_NUMERIC", "LANG",
                                                              "LOCPATH"};

    void SetUp() override {
        CurrentSeparator::SetUp();
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            const char* value = std::getenv(kVariables[i]);
            saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(kVariables[i]);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (saved_[i]) {
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
        CurrentSeparator::TearDown();
    }

  private:
    std::array<std::optional<std::string>, kVariables.size()> saved_;
};

struct SystemLocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    std::string expected;
};

void PrintTo(const SystemLocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemSeparatorBuiltIn : public LocaleEnvironment,
                               public testing::WithParamInterface<SystemLocaleCase> {};

// Locales that every glibc system has, and names that exist nowhere.
TEST_P(SystemSeparatorBuiltIn, ReadsTheUsersLocale) {
    const SystemLocaleCase& c = GetParam();
    if (c.lcAll != nullptr) {
        setenv("LC_ALL", c.lcAll, 1);
    }
    if (c.lcNumeric != nullptr) {
        setenv("LC_NUMERIC", c.lcNumeric, 1);
    }
    if (c.lang != nullptr) {
        setenv("LANG", c.lang, 1);
    }
    EXPECT_EQ(fifo::common::systemDecimalSeparator(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemSeparatorBuiltIn,
    testing::Values(SystemLocaleCase{"LcAllC", "C", nullptr, nullptr, "."},
                    SystemLocaleCase{"LcAllPosix", "POSIX", nullptr, nullptr, "."},
                    SystemLocaleCase{"LcAllCUtf8", "C.UTF-8", nullptr, nullptr, "."},
                    SystemLocaleCase{"NothingSet", nullptr, nullptr, nullptr, "."},
                    SystemLocaleCase{"UnknownLocaleFallsBackToC", "xx_NOWHERE.UTF-8", nullptr,
                                     nullptr, "."},
                    SystemLocaleCase{"UnknownLangFallsBackToC", nullptr, nullptr,
                                     "xx_NOWHERE.ISO-8859-1", "."}),
    [](const testing::TestParamInfo<SystemLocaleCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(LocaleEnvironment, RefreshMakesTheSystemSettingCurrent) {
    fifo::common::setDecimalSeparator(",");
    setenv("LC_ALL", "C", 1);
    fifo::common::refreshDecimalSeparator();
    EXPECT_EQ(fifo::common::decimalSeparator(), ".");
}

// Locales that may be missing here. An installed one is used as it is; otherwise it is
// compiled with localedef into a private folder that LOCPATH points to.
class GeneratedLocales {
  public:
    static GeneratedLocales& instance() {
        static GeneratedLocales locales;
        return locales;
    }

    // The LOCPATH to use for `name` ("" for the system's own locales), or nullopt with
    // the reason in `why` when it is neither installed nor can be generated.
    std::optional<std::string> locate(const std::string& name, std::string& why) {
        if (isInstalled(name, nullptr)) {
            return std::string();
        }
        const auto found = generated_.find(name);
        if (found == generated_.end()) {
            why = name + " is not installed and no recipe exists for it";
            return std::nullopt;
        }
        Recipe& recipe = found->second;
        if (!recipe.attempted) {
            recipe.attempted = true;
            recipe.ok = generate(name, recipe);
        }
        if (!recipe.ok) {
            why = recipe.failure;
            return std::nullopt;
        }
        return directory_.string();
    }

    GeneratedLocales(const GeneratedLocales&) = delete;
    GeneratedLocales& operator=(const GeneratedLocales&) = delete;

  private:
    struct Recipe {
        std::string definition;  // locale source text; only LC_NUMERIC is ever read
        std::string charmap;
        bool attempted = false;
        bool ok = false;
        std::string failure;
    };

    GeneratedLocales() {
        std::error_code error;
        directory_ = std::filesystem::temp_directory_path(error) /
                     ("text_format_test_locales_" + std::to_string(getpid()));
        // The numeric part of the shipped German locale, in two codesets.
        add("de_DE.UTF-8", numeric("copy \"de_DE\"\n"), "UTF-8");
        add("de_DE.ISO-8859-1", numeric("copy \"de_DE\"\n"), "ISO-8859-1");
        // Separators no shipped locale uses: a non-ASCII one in an 8-bit codeset (which
        // must be converted) and a multi-byte one in UTF-8.
        add("xx_MIDDOT.ISO-8859-1", numeric(decimalPoint("<U00B7>")), "ISO-8859-1");
        add("xx_ARABIC.UTF-8", numeric(decimalPoint("<U066B>")), "UTF-8");
    }
    ~GeneratedLocales() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    void add(const std::string& name, std::string definition, std::string charmap) {
        Recipe recipe;
        recipe.definition = std::move(definition);
        recipe.charmap = std::move(charmap);
        generated_.emplace(name, std::move(recipe));
    }

    static std::string numeric(const std::string& body) {
        return "comment_char %\nescape_char /\nLC_NUMERIC\n" + body + "END LC_NUMERIC\n";
    }

    static std::string decimalPoint(const std::string& symbol) {
        return "decimal_point \"" + symbol + "\"\nthousands_sep \"\"\ngrouping -1\n";
    }

    static bool isInstalled(const std::string& name, const char* locpath) {
        const char* saved = std::getenv("LOCPATH");
        const std::optional<std::string> previous =
            saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
        if (locpath != nullptr) {
            setenv("LOCPATH", locpath, 1);
        } else {
            unsetenv("LOCPATH");
        }
        const locale_t handle = newlocale(LC_NUMERIC_MASK, name.c_str(), nullptr);
        if (handle != nullptr) {
            freelocale(handle);
        }
        if (previous) {
            setenv("LOCPATH", previous->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        return handle != nullptr;
    }

    bool generate(const std::string& name, Recipe& recipe) {
        std::error_code error;
        std::filesystem::create_directories(directory_, error);
        if (error) {
            recipe.failure = name + " is not installed and " + directory_.string() +
                             " cannot be created: " + error.message();
            return false;
        }
        const std::filesystem::path sourceFile = directory_ / (name + ".def");
        std::ofstream(sourceFile) << recipe.definition;
        // -c: a definition of LC_NUMERIC alone is incomplete, which localedef
        // reports but still compiles.
        const std::string command = "localedef -c -i '" + sourceFile.string() + "' -f " +
                                    recipe.charmap + " '" + (directory_ / name).string() +
                                    "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (!isInstalled(name, directory_.c_str())) {
            recipe.failure = name +
                             " is not installed and could not be generated with localedef "
                             "(needs the locale sources of the 'locales' package; status " +
                             std::to_string(status) + ")";
            return false;
        }
        return true;
    }

    std::filesystem::path directory_;
    std::map<std::string, Recipe> generated_;
};

struct OptionalLocaleCase {
    const char* name;
    const char* locale;
    bool viaLcNumeric;  // set LC_NUMERIC (with LANG=C) instead of LC_ALL
    std::string expected;
};

void PrintTo(const OptionalLocaleCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemSeparatorOptional : public LocaleEnvironment,
                                public testing::WithParamInterface<OptionalLocaleCase> {};

TEST_P(SystemSeparatorOptional, ReadsTheUsersLocale) {
    const OptionalLocaleCase& c = GetParam();
    std::string why;
    const std::optional<std::string> locpath = GeneratedLocales::instance().locate(c.locale, why);
    if (!locpath) {
        GTEST_SKIP() << why;
    }
    if (!locpath->empty()) {
        setenv("LOCPATH", locpath->c_str(), 1);
    }
    if (c.viaLcNumeric) {
        setenv("LANG", "C", 1);
        setenv("LC_NUMERIC", c.locale, 1);
    } else {
        setenv("LC_ALL", c.locale, 1);
    }
    EXPECT_EQ(fifo::common::systemDecimalSeparator(), c.expected);
    fifo::common::refreshDecimalSeparator();
    EXPECT_EQ(fifo::common::decimalSeparator(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemSeparatorOptional,
    testing::Values(
        OptionalLocaleCase{"GermanUtf8", "de_DE.UTF-8", false, ","},
        OptionalLocaleCase{"GermanLatin1", "de_DE.ISO-8859-1", false, ","},
        OptionalLocaleCase{"GermanOnlyForNumbers", "de_DE.UTF-8", true, ","},
        // 0xB7 in ISO-8859-1 must arrive as UTF-8 C2 B7
        OptionalLocaleCase{"MiddleDotLatin1Converted", "xx_MIDDOT.ISO-8859-1", false, kMiddleDot},
        OptionalLocaleCase{"ArabicSeparatorUtf8", "xx_ARABIC.UTF-8", false, kArabicSeparator}),
    [](const testing::TestParamInfo<OptionalLocaleCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
