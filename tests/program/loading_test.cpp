// fifo-depth-cli with a driver library that cannot be used: found by its standard name
// (libBRAXEL.so through LD_LIBRARY_PATH), it lacks functions or is no library at all, or
// there is none. Each ends with one message naming the library and every missing
// function, on standard error, and exit status 2, before any board output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace fifo::test {
namespace {

struct LoadingCase {
    const char* name;
    const char* libraryDir;            // what LD_LIBRARY_PATH holds
    std::vector<std::string> message;  // parts of the one line on standard error
};

class LoadingTest : public ::testing::TestWithParam<LoadingCase> {};

TEST_P(LoadingTest, CliSaysWhyAndExitsWithTwo) {
    const LoadingCase& c = GetParam();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{FIFO_CLI_PATH, "--list"},
          std::vector<std::string>{FIFO_CLI_PATH, "--passes", "3", "--interval", "0"}}) {
        ChildOptions options;
        options.args = args;
        options.env = {"LD_LIBRARY_PATH=" + std::string(c.libraryDir), "LC_ALL=C"};
        options.timeLimit = std::chrono::seconds(30);
        const ChildResult result = runChild(options);
        const std::string run = std::string(c.name) + ", " + args.at(1);
        EXPECT_EQ(result.exitStatus, 2) << run << "; stderr: " << result.err;
        EXPECT_EQ(result.out, "") << run;
        ASSERT_FALSE(result.err.empty()) << run;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
            << run << ": one line on stderr: " << result.err;
        EXPECT_EQ(result.err.rfind("fifo-depth-cli: ", 0), 0u) << run << ": " << result.err;
        for (const std::string& part : c.message) {
            EXPECT_NE(result.err.find(part), std::string::npos)
                << run << ": stderr does not say \"" << part << "\": " << result.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadingTest,
    ::testing::Values(
        LoadingCase{"LacksOneFunction",
                    FIFO_LOADING_DIR "/lacks_one",
                    {"The driver library libBRAXEL.so lacks the function PIO_Out32\n"}},
        LoadingCase{"LacksThreeFunctions",
                    FIFO_LOADING_DIR "/lacks_three",
                    {"The driver library libBRAXEL.so lacks the functions ADC_SetDifferential, "
                     "ADC_SetRate, PIO_In32\n"}},
        LoadingCase{"NotALibrary",
                    FIFO_LOADING_DIR "/not_a_library",
                    {"Cannot load the driver library libBRAXEL.so: ",
                     FIFO_LOADING_DIR "/not_a_library/libBRAXEL.so"}},
        LoadingCase{"NoLibrary",
                    FIFO_LOADING_DIR "/none",
                    {"Cannot load the driver library libBRAXEL.so: "}}),
    [](const ::testing::TestParamInfo<LoadingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
