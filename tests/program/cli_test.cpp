// Runs the built fifo-depth-cli against the built simulated board, as a test rack
// would: arguments in, lines and exit status out.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest a run may take before the test calls it hung and kills it.
constexpr auto hangLimit = 30s;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// One started fifo-depth-cli with its own clean environment: the simulated board by
// LD_LIBRARY_PATH, the C locale, and BRAXEL_SIM only when given.
class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& args, const std::optional<std::string>& sim,
               const std::string& libraryPath = FIFO_SIM_LIBRARY_DIR) {
        static int counter = 0;
        const fs::path dir =
            fs::path(::testing::TempDir()) /
            ("cli_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(dir);
        dir_ = dir;
        outPath_ = dir / "stdout";
        errPath_ = dir / "stderr";

        std::vector<std::string> argv{FIFO_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{"LD_LIBRARY_PATH=" + libraryPath, "LC_ALL=C"};
        if (sim) {
            env.push_back("BRAXEL_SIM=" + *sim);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const auto argvPtrs = pointers(argv);
        const auto envPtrs = pointers(env);
        const int rc =
            posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << argv[0] << ": error " << rc;
        }
    }

    ~CliProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    std::string outputSoFar() const { return readFile(outPath_); }

    void signal(int sig) const {
        if (pid_ > 0) {
            kill(pid_, sig);
        }
    }

    // Waits for the exit; a run still going after hangLimit is killed and fails.
    RunResult finish() {
        RunResult result;
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        int wstatus = 0;
        while (pid_ > 0) {
            const pid_t done = waitpid(pid_, &wstatus, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (WIFEXITED(wstatus)) {
                    result.status = WEXITSTATUS(wstatus);
                }
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "fifo-depth-cli still running after " << hangLimit.count()
                              << " s; killed";
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        result.out = readFile(outPath_);
        result.err = readFile(errPath_);
        return result;
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    }

    pid_t pid_ = -1;
    fs::path dir_;
    fs::path outPath_;
    fs::path errPath_;
};

RunResult runCli(const std::vector<std::string>& args,
                 const std::optional<std::string>& sim = std::nullopt) {
    CliProcess process(args, sim);
    return process.finish();
}

std::string joinArgs(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        out += (out.empty() ? "" : " ") + a;
    }
    return out;
}

// --- Expected lines, built from the simulated board's documented behaviour ------------
// Board 0 (ID 0x4230) has two ADCs, board 1 (0x4234) one; revision 0x00031507. ADC a,
// channel c converts to the count 1000 x (8a + c + 1) single-ended and
// -1000 x (4a + c + 1) differential, tagged with the range code in bits 16-18.

constexpr double voltsPerCount[8] = {0.00075,      0.0003125,     0.00015625, 0.000078125,
                                     0.0000390625, 0.00001953125, 0.0,        0.000625};

std::string printed(const char* format, auto... values) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::uint32_t simWord(unsigned adc, unsigned channel, bool differential, unsigned range) {
    const int source = static_cast<int>((differential ? 4 : 8) * adc + channel + 1);
    const int count = differential ? -1000 * source : 1000 * source;
    return (static_cast<std::uint32_t>(count) & 0xFFFF) | (range << 16);
}

std::string entryLine(unsigned index, std::uint32_t word, unsigned range) {
    const double volts = static_cast<std::int16_t>(word & 0xFFFF) * voltsPerCount[range];
    return printed("entry %2u: %10.7f V %8X", index, volts, word);
}

std::string prefixed(const std::string& pane, const std::string& line) {
    return pane + "\t" + line + "\n";
}

const std::string startupAllPanes =
    "DeviceCombo\t[0] Simulated board 0\n"
    "DeviceCombo\t[1] Simulated board 1\n"
    "Memo2\t\n"
    "Memo2\tBRAXEL.BRD_GetDeviceID reported DeviceID: 4230\n"
    "Memo2\tdual-ADC detected\n"
    "Memo1\tFPGA Rev code: 00031507\n";

// One healthy single-ended pass on the two-ADC board 0 with range code 1 and doSleep,
// as printed with all three panes shown. `baseControl` is what 0x38 reads at its start.
std::string healthyPassAllPanes(unsigned pass, std::uint32_t baseControl) {
    std::string out = prefixed("Memo2", "") + prefixed("Memo2", "PASS: " + std::to_string(pass));
    out += prefixed("Memo2", printed("+38 >> %08X : Read existing ADC Control Value", baseControl));
    out += prefixed("Memo2", "+00 << 00000040 : Reset ADC FIFO");
    for (unsigned adc = 0; adc < 2; ++adc) {
        const unsigned offset = 0x38 + 4 * adc;
        for (unsigned channel = 0; channel < 8; ++channel) {
            const std::uint32_t start = 0x30880u | (channel << 12);
            out +=
                prefixed("Memo2", printed("+%02X << %08X : Start one conversion", offset, start));
            // Read back with the busy bit (16) clear: the conversion is over.
            out += prefixed("Memo2", printed("+%02X >> %08X : Check Busy ADC # %u", offset,
                                             start & ~0x10000u, adc));
        }
    }
    out += prefixed("Memo2", "+28 >> 00000010 : Check ADC FIFO Depth");
    for (unsigned j = 0; j < 16; ++j) {
        const std::uint32_t word = simWord(j / 8, j % 8, false, 1);
        out += prefixed("Memo2", printed("+30 >> %08X : Read Data from ADC FIFO", word));
        out += prefixed("VoltsList", entryLine(j, word, 1));
    }
    return out;
}

// --- Runs with their exact output ------------------------------------------------------

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> sim;
    int status;
    std::string out;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(CliRunTest, PrintsExactLinesAndStatus) {
    const RunCase& c = GetParam();
    const RunResult result = runCli(c.args, c.sim);
    EXPECT_EQ(result.status, c.status)
        << c.name << ": fifo-depth-cli " << joinArgs(c.args) << "\nstderr: " << result.err;
    EXPECT_EQ(result.out, c.out) << c.name << ": fifo-depth-cli " << joinArgs(c.args);
}

std::vector<RunCase> runCases() {
    std::vector<RunCase> cases;

    cases.push_back({"List",
                     {"--list"},
                     std::nullopt,
                     0,
                     "[0] Simulated board 0\n"
                     "[1] Simulated board 1\n"
                     "FPGA Rev code: 00031507\n"});

    cases.push_back({"ListTraceOnly",
                     {"--list", "--show", "trace"},
                     std::nullopt,
                     0,
                     "[0] Simulated board 0\n"
                     "[1] Simulated board 1\n"
                     "\n"
                     "BRAXEL.BRD_GetDeviceID reported DeviceID: 4230\n"
                     "dual-ADC detected\n"});

    cases.push_back({"ListAllPanes",
                     {"--list", "--show", "results,trace,readings"},
                     std::nullopt,
                     0,
                     startupAllPanes});

    // Names: the 8-bit name converted from the C locale's ASCII, the failing name query
    // and the length above the 260-byte buffer (the sim repeats "AB" to 300 bytes).
    cases.push_back({"ListNamesAsTheLibraryGivesThem",
                     {"--list"},
                     "boards=3;board0.name=Kan\\xE4l;board1.name_status=5;"
                     "board2.name=AB;board2.name_len=300",
                     0,
                     "[0] Kan\xEF\xBF\xBDl\n"
                     "[1] <Error 5 from BRD_GetName>\n"
                     "[2] " +
                         [] {
                             std::string s;
                             for (int i = 0; i < 130; ++i) {
                                 s += "AB";
                             }
                             return s;
                         }() +
                         "\n"
                         "FPGA Rev code: 00031507\n"});

    // A line break inside a name shows as a symbol, so the entry stays one line with its
    // pane prefix: CR as U+240D, LF as U+240A (UTF-8 E2 90 8D and E2 90 8A); a tab as
    // \x09, so that it does not pass for the prefix's.
    cases.push_back({"ListNamesWithLineBreaksStayOneLineEach",
                     {"--list", "--show", "results,trace"},
                     "board0.name=Tab\\x09X\\x0AY;board1.name=\\x0D\\x0ACR LF\\x0D",
                     0,
                     "DeviceCombo\t[0] Tab\\x09X\xE2\x90\x8A"
                     "Y\n"
                     "DeviceCombo\t[1] \xE2\x90\x8D\xE2\x90\x8A"
                     "CR LF\xE2\x90\x8D\n"
                     "Memo2\t\n"
                     "Memo2\tBRAXEL.BRD_GetDeviceID reported DeviceID: 4230\n"
                     "Memo2\tdual-ADC detected\n"
                     "Memo1\tFPGA Rev code: 00031507\n"});

    // Controls in a name reach the terminal as escapes: ESC (which would clear the
    // screen here), BEL, NUL and DEL.
    cases.push_back({"ListNamesWithControlsShowThemAsEscapes",
                     {"--list"},
                     "board0.name=A\\x1B[2JB\\x07;board1.name=N\\x00U\\x7FL",
                     0,
                     "[0] A\\x1B[2JB\\x07\n"
                     "[1] N\\x00U\\x7FL\n"
                     "FPGA Rev code: 00031507\n"});

    cases.push_back({"NoBoard",
                     {"--list", "--show", "results,trace"},
                     "boards=0",
                     0,
                     // Identification still asks board 0; the sim answers no ID (0) and
                     // the revision read of a missing board reads all ones.
                     "Memo2\t\n"
                     "Memo2\tBRAXEL.BRD_GetDeviceID reported DeviceID: 0000\n"
                     "Memo2\tsingle ADC detected\n"
                     "Memo1\tFPGA Rev code: FFFFFFFF\n"});

    cases.push_back({"DefaultsOnePassResultsOnly",
                     {},
                     std::nullopt,
                     0,
                     "FPGA Rev code: 00031507\n"
                     "Summary: 1 passes run, 0 failed\n"});

    cases.push_back({"TwoPassesAllPanes",
                     {"--passes", "2", "--show", "results,trace,readings"},
                     std::nullopt,
                     0,
                     startupAllPanes + healthyPassAllPanes(1, 0x00000000) +
                         // 0x38 still holds the last start of pass 1, its busy bit clear.
                         healthyPassAllPanes(2, 0x00027880) + "Summary: 2 passes run, 0 failed\n"});

    {
        std::string out;
        for (unsigned pass = 1; pass <= 3; ++pass) {
            for (unsigned j = 0; j < 8; ++j) {
                out += entryLine(j, simWord(j / 4, j % 4, true, 3), 3) + "\n";
            }
        }
        cases.push_back({"DifferentialRange3Readings",
                         {"--differential", "--range", "3", "--no-sleep", "--passes", "3",
                          "--interval", "0", "--show", "readings"},
                         "busy_us=0",
                         0,
                         out + "Summary: 3 passes run, 0 failed\n"});
    }

    {
        // The fourth start's word never arrives: 15 words for 16 starts.
        std::string out =
            "FPGA Rev code: 00031507\n\nPASS: 1\n"
            "Error, FIFO has wrong amount of data: 15 != 16\n";
        unsigned index = 0;
        for (unsigned start = 0; start < 16; ++start) {
            if (start != 3) {
                out += entryLine(index++, simWord(start / 8, start % 8, false, 1), 1) + "\n";
            }
        }
        cases.push_back({"LostWordReported",
                         {},
                         "fault.lost=always;fault.lost.at=3;report=0",
                         1,
                         out + "Summary: 1 passes run, 1 failed\n"});
    }

    {
        // Only the second of three passes loses a word; the summary counts one failure.
        std::string out =
            "FPGA Rev code: 00031507\n\nPASS: 2\n"
            "Error, FIFO has wrong amount of data: 15 != 16\n";
        for (unsigned j = 0; j < 15; ++j) {
            out += entryLine(j, simWord((j + 1) / 8, (j + 1) % 8, false, 1), 1) + "\n";
        }
        cases.push_back({"LostWordInOnePassOfThree",
                         {"--passes", "3", "--interval", "0"},
                         "fault.lost=@2;fault.lost.at=0;report=0",
                         1,
                         out + "Summary: 3 passes run, 1 failed\n"});
    }

    {
        // Identification is of board 0 only: board 1 has one ADC, but the passes start
        // conversions on both, and the second ADC's starts yield no word.
        std::string out =
            "FPGA Rev code: 00031507\n\nPASS: 1\n"
            "Error, FIFO has wrong amount of data: 8 != 16\n";
        for (unsigned j = 0; j < 8; ++j) {
            out += entryLine(j, simWord(0, j, false, 1), 1) + "\n";
        }
        cases.push_back({"BoardOneStartsBothAdcs",
                         {"--board", "1"},
                         std::nullopt,
                         1,
                         out + "Summary: 1 passes run, 1 failed\n"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, CliRunTest, ::testing::ValuesIn(runCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Usage errors: status 2, a message naming the problem, no start-up -----------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // part of the message on stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, RejectedWithStatus2) {
    const UsageCase& c = GetParam();
    const RunResult result = runCli(c.args);
    EXPECT_EQ(result.status, 2) << c.name << ": fifo-depth-cli " << joinArgs(c.args);
    EXPECT_NE(result.err.find(c.message), std::string::npos)
        << c.name << ": stderr was: " << result.err;
    EXPECT_EQ(result.out, "") << c.name << ": nothing may run on a usage error";
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, CliUsageTest,
    ::testing::Values(
        UsageCase{"RangeAbove7", {"--range", "8"}, "--range: 8 is outside 0 to 7"},
        UsageCase{"RangeNegative", {"--range", "-1"}, "--range: -1 is outside 0 to 7"},
        UsageCase{"RangeNotWhole", {"--range", "1.5"}, "--range: '1.5' is not a whole number"},
        UsageCase{"BoardNotNumber", {"--board", "abc"}, "--board: 'abc' is not a whole number"},
        UsageCase{"BoardBelowMinus1", {"--board", "-2"}, "--board: -2 is outside"},
        UsageCase{"BoardBeyond32Bits", {"--board", "4294967296"}, "--board: 4294967296 is outside"},
        UsageCase{"PassesNegative", {"--passes", "-3"}, "--passes: -3 is outside"},
        UsageCase{"IntervalNotNumber", {"--interval", "1s"}, "--interval: '1s' is not a whole"},
        UsageCase{"UnknownOption", {"--bogus"}, "--bogus"},
        UsageCase{"UnknownPane", {"--show", "results,memo"}, "memo"},
        UsageCase{"StrayArgument", {"now"}, "now"},
        UsageCase{"MissingValue", {"--board"}, "--board"},
        UsageCase{"DurationInDays", {"--duration", "2d"}, "--duration: '2d' is not a duration"},
        UsageCase{"DurationZero", {"--duration", "0s"}, "--duration: '0s' is not a duration"},
        UsageCase{"DurationNoUnit", {"--duration", "90"}, "--duration: '90' is not a duration"},
        UsageCase{"MaxFailuresZero", {"--max-failures", "0"}, "--max-failures: 0 is outside"},
        UsageCase{
            "OperatorNotUtf8", {"--operator", "J\xF6rg"}, "--operator: the text is not valid"},
        // Known once the run's boards are: refused all the same before any output.
        UsageCase{"SerialForABoardNotInTheRun",
                  {"--serial", "5=A"},
                  "fifo-depth-cli: --serial 5=A: board 5 is not one of the boards this run "
                  "tests"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// --- No board to test: status 2, the library and what it reported, nothing printed ------

struct NoBoardCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> sim;
    std::string message;   // after "fifo-depth-cli: ", up to the library's name
    std::string reported;  // after the library's name
};

void PrintTo(const NoBoardCase& c, std::ostream* os) {
    *os << c.name;
}

class CliNoBoardTest : public ::testing::TestWithParam<NoBoardCase> {};

TEST_P(CliNoBoardTest, SetupErrorBeforeAnyBoardCall) {
    const NoBoardCase& c = GetParam();
    const RunResult result = runCli(c.args, c.sim);
    EXPECT_EQ(result.status, 2) << c.name << "; stderr: " << result.err;
    const std::string library = std::string(FIFO_SIM_LIBRARY_DIR) + "/libBRAXEL.so";
    EXPECT_NE(result.err.find("fifo-depth-cli: " + c.message + "; library " + library + ", " +
                              c.reported + "\n"),
              std::string::npos)
        << c.name << "; stderr: " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CliNoBoardTest,
    ::testing::Values(
        NoBoardCase{"NoBoardReported",
                    {"--passes", "3"},
                    "boards=0",
                    "the driver library reports no board",
                    "highest board index -1"},
        // A mistyped setting leaves the simulated library without boards.
        NoBoardCase{"MistypedSimulator",
                    {},
                    "fualt.lost=0.1",
                    "the driver library reports no board",
                    "highest board index -1"},
        NoBoardCase{"BoardBeyondTheList",
                    {"--board", "5"},
                    std::nullopt,
                    "--board 5: board 5 is not among the boards the driver library reports "
                    "(boards 0 to 1)",
                    "highest board index 1"},
        NoBoardCase{"NoSelection",
                    {"--board", "-1"},
                    std::nullopt,
                    "--board -1: board -1 is not among the boards the driver library reports "
                    "(boards 0 to 1)",
                    "highest board index 1"},
        NoBoardCase{"BeyondTheListedThousand",
                    {"--board", "1500"},
                    "highest_index=2000",
                    "--board 1500: board 1500 is not among the boards the driver library "
                    "reports (boards 0 to 1023)",
                    "highest board index 2000"}),
    [](const ::testing::TestParamInfo<NoBoardCase>& info) { return std::string(info.param.name); });

// Every exit status is in --help.
TEST(CliHelp, NamesEveryExitStatus) {
    const RunResult result = runCli({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  129 ", "\n  130 ", "\n  143 "}) {
        EXPECT_NE(result.out.find(status), std::string::npos) << status << "\n" << result.out;
    }
}

// --- The driver library cannot be loaded ------------------------------------------------

TEST(CliLibrary, MissingLibraryExits2WithMessage) {
    const fs::path empty = fs::path(::testing::TempDir()) / "cli_test_no_library";
    fs::create_directories(empty);
    CliProcess process({"--list"}, std::nullopt, empty.string());
    const RunResult result = process.finish();
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("libBRAXEL.so"), std::string::npos) << "stderr: " << result.err;
    EXPECT_EQ(result.out, "");
    fs::remove_all(empty);
}

// --- Interrupts ---------------------------------------------------------------------------

// Waits until the output holds `text` (the program has got that far).
bool waitForOutput(const CliProcess& process, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process.outputSoFar().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::string lastLine(const std::string& out) {
    const auto end = out.empty() || out.back() != '\n' ? out.size() : out.size() - 1;
    const auto start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

class CliInterruptTest : public ::testing::TestWithParam<int> {};

// A signal during the wait between passes ends the run at once (not after the minute
// the schedule would wait) with the summary of the one pass run.
TEST_P(CliInterruptTest, EndsDuringWaitWithSummary) {
    const int sig = GetParam();
    CliProcess process({"--passes", "0", "--interval", "60000", "--show", "readings"},
                       std::nullopt);
    ASSERT_TRUE(waitForOutput(process, "entry 15:")) << "the first pass never finished";
    process.signal(sig);
    const RunResult result = process.finish();
    EXPECT_EQ(result.status, 0) << "signal " << sig << "; stderr: " << result.err;
    EXPECT_EQ(lastLine(result.out), "Summary: 1 passes run, 0 failed") << "signal " << sig;
}

// Back-to-back passes: the signal lands in some pass, which still completes.
TEST_P(CliInterruptTest, EndsAfterCurrentPassWithSummary) {
    const int sig = GetParam();
    CliProcess process({"--passes", "0", "--interval", "0", "--show", "readings"}, std::nullopt);
    ASSERT_TRUE(waitForOutput(process, "entry 15:")) << "the first pass never finished";
    process.signal(sig);
    const RunResult result = process.finish();
    EXPECT_EQ(result.status, 0) << "signal " << sig << "; stderr: " << result.err;
    const std::string last = lastLine(result.out);
    ASSERT_EQ(last.rfind("Summary: ", 0), 0u) << "last line: " << last;
    std::uint64_t run = 0;
    std::uint64_t failed = 1;
    ASSERT_EQ(std::sscanf(last.c_str(), "Summary: %lu passes run, %lu failed", &run, &failed), 2)
        << last;
    EXPECT_GE(run, 1u);
    EXPECT_EQ(failed, 0u);
    // Every pass that was begun was printed whole: 16 entry lines each.
    std::istringstream lines(result.out);
    std::uint64_t entries = 0;
    for (std::string line; std::getline(lines, line);) {
        entries += line.rfind("entry ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(entries, 16 * run) << "signal " << sig;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
