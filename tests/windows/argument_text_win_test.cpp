// fifo-depth-cli's arguments arrive in the system's 8-bit code page (CP_ACP), and the run
// details reach the options, and so the record, as UTF-8. Code page 1252: under Wine
// LC_ALL selects it (see tests/CMakeLists.txt); on a Windows PC, run it where 1252 is the
// system's code page.
#include <windows.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"

namespace fifo::cli {
namespace {

TEST(ArgumentTextWinTest, RunDetailsBecomeUtf8) {
    ASSERT_EQ(::GetACP(), 1252u) << "the system code page is " << ::GetACP();
    std::vector<std::string> args{"fifo-depth-cli", "--operator", "J\xF6rg", "--serial",
                                  "0=M\xFC-1,1=\xC4-2"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto parsed = parseOptions(static_cast<int>(args.size()), argv.data());
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& options = std::get<Options>(parsed);
    EXPECT_EQ(options.header.operatorName, "J\xC3\xB6rg");
    ASSERT_TRUE(options.serials.has_value());
    EXPECT_EQ(options.serials->byIndex,
              (std::map<int, std::string>{{0, "M\xC3\xBC-1"}, {1, "\xC3\x84-2"}}));
}

}  // namespace
}  // namespace fifo::cli
