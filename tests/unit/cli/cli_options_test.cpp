// fifo-depth-cli's run details in-process: --operator, --station, --lot, --note and
// --serial as parsed, and serial numbers for boards the run does not test refused before
// any board is changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/console_run.h"
#include "cli/options.h"
#include "cli/serial_list.h"
#include "fakes/fake_counter.h"
#include "fakes/scripted_library.h"

namespace fifo::cli {
namespace {

using SerialMap = std::map<int, std::string>;

// parseOptions on `args`, with what it printed on standard error.
std::variant<Options, int> parse(std::vector<std::string> args, std::string& err) {
    // Takes the place of argv[0], the program's name. It goes in before the pointers are taken,
    // because inserting moves the strings; args is a copy, so the caller's case stays as it was.
    args.insert(args.begin(), "fifo-depth-cli");
    std::vector<char*> argv;
    // By reference, so that argv points into the strings held by args and not into a loop copy
    // that is gone after each turn.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The C convention has argv[argc] null; the count passed below comes from args and leaves this
    // entry out.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of the capture, so err holds just what this call printed.
    // GoogleTest allows one capture of standard error at a time, so it has to be ended before the
    // next parse.
    auto parsed = parseOptions(static_cast<int>(args.size()), argv.data());
    err = ::testing::internal::GetCapturedStderr();
    return parsed;
}

// The last three fields have defaults, so a refused case can stop after its error text.
struct DetailCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // part of the usage error; empty: accepted, with the fields below
    // Compared whole, so a detail that was not given has to be left at its default.
    record::RunHeader header = {};
    // The one serial number given without an index; numbers given as INDEX=SN go to byIndex
    // instead.
    std::optional<std::string> single = std::nullopt;
    SerialMap byIndex = {};
};

void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

class DetailOptionsTest : public ::testing::TestWithParam<DetailCase> {};

// The variant tells the outcomes apart: Options when the arguments are accepted, an int exit
// status when they are refused.
TEST_P(DetailOptionsTest, ParsedOrAUsageError) {
    const DetailCase& c = GetParam();
    std::string err;
    const auto parsed = parse(c.args, err);
    // Looks at the text itself; comparing the char pointer with "" would compare addresses.
    if (std::string_view(c.error).empty()) {
        // An ASSERT, because std::get on the wrong alternative would throw and hide the printed
        // error.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.name << ": " << err;
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.header, c.header) << c.name;
        // serials has to be set exactly when the case expects a single number or at least one
        // indexed number. An ASSERT is used so that presence is settled before the fields are
        // read.
        ASSERT_EQ(options.serials.has_value(), c.single || !c.byIndex.empty()) << c.name;
        if (options.serials) {
            EXPECT_EQ(options.serials->single, c.single) << c.name;
            EXPECT_EQ(options.serials->byIndex, c.byIndex) << c.name;
        }
        return;
    }
    ASSERT_TRUE(std::holds_alternative<int>(parsed)) << c.name;
    EXPECT_EQ(std::get<int>(parsed), exitSetup) << c.name;
    // A search, not a comparison: the case gives only a part of what is printed. npos means the
    // part is absent.
    EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
}

// The length cases sit one byte above the limits, 201 against 200 and 2001 against 2000. For 0=
// followed by 201 letters the message says 201, not 203, since the index and "=" are not part of
// the serial number. Bytes are counted from 1, so the tab in "A\tB" is byte 2.
INSTANTIATE_TEST_SUITE_P(
    Options, DetailOptionsTest,
    ::testing::Values(
        DetailCase{"NoneGiven", {"--passes", "2"}, "", {}, std::nullopt, {}},
        DetailCase{"AllGiven",
                   {"--operator", "A. Smith", "--station", "Rack 3", "--lot", "L-17", "--note",
                    "after the fan swap", "--serial", "SN 0042"},
                   "",
                   {"A. Smith", "Rack 3", "L-17", "after the fan swap"},
                   "SN 0042",
                   {}},
        // Split at the first "=": a serial number may hold one.
        DetailCase{"SerialsByIndex",
                   {"--serial", "0=A1,3=B=2"},
                   "",
                   {},
                   std::nullopt,
                   {{0, "A1"}, {3, "B=2"}}},
        DetailCase{"OperatorWithTab",
                   {"--operator", "A\tB"},
                   "--operator: the text holds a "
                   "control character (byte 2)"},
        DetailCase{"StationEmpty", {"--station", ""}, "--station: the text is empty"},
        DetailCase{"LotTooLong",
                   {"--lot", std::string(201, 'L')},
                   "--lot: the text is 201 bytes long, at most 200 are allowed"},
        DetailCase{"NoteTooLong",
                   {"--note", std::string(2001, 'n')},
                   "--note: the text is 2001 bytes long, at most 2000 are allowed"},
        DetailCase{"NoteWithLineFeed", {"--note", "one\ntwo"}, "--note: the text holds a control"},
        DetailCase{"SerialWithControl", {"--serial", "SN\x1B"}, "--serial: serial number"},
        DetailCase{"SerialTooLong", {"--serial", "0=" + std::string(201, 'S')}, "201 bytes long"},
        DetailCase{"SerialIndexTwice",
                   {"--serial", "3=A,3=B"},
                   "--serial: board 3 is given a serial number twice"},
        DetailCase{"SerialIndexNotANumber",
                   {"--serial", "x=A"},
                   "--serial: 'x' in 'x=A' is not a board index"},
        DetailCase{"SerialIndexNegative", {"--serial", "-1=A"}, "'-1' in '-1=A' is not a board"},
        DetailCase{
            "SerialItemWithoutIndex", {"--serial", "0=A,B"}, "--serial: 'B' is not INDEX=SN"},
        DetailCase{"SerialEmptyItem", {"--serial", "0=A,"}, "--serial: '' is not INDEX=SN"},
        DetailCase{"SerialEmpty",
                   {"--serial", "0="},
                   "--serial: serial number '': the text is "
                   "empty"}),
    [](const ::testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// The list here is already in its parsed form, so these cases cover only the match between serial
// numbers and the boards of a run.
struct RunSerialCase {
    const char* name;
    SerialList list;
    std::vector<int> boards;
    std::optional<SerialMap> serials;  // none: refused
    const char* error;
};

void PrintTo(const RunSerialCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialsForRunTest : public ::testing::TestWithParam<RunSerialCase> {};

// A single number is bound to the run's only board, so SN with board 5 gives {5: SN}. Indexed
// numbers may leave boards out, but may not name one outside the run.
TEST_P(SerialsForRunTest, OnlyBoardsOfTheRun) {
    const RunSerialCase& c = GetParam();
    std::string error;
    // Compares optionals: a refusal equals only nullopt, and an accepted list has to give the same
    // map.
    EXPECT_EQ(serialsForRun(c.list, c.boards, error), c.serials) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SerialsForRunTest,
    ::testing::Values(
        RunSerialCase{"OneForTheOneBoard", {"SN", {}}, {5}, SerialMap{{5, "SN"}}, ""},
        RunSerialCase{"OneForSeveralBoards",
                      {"SN", {}},
                      {0, 1},
                      std::nullopt,
                      "one serial number for a run of 2 boards; give each board its own as "
                      "INDEX=SN"},
        RunSerialCase{
            "SomeOfTheBoards", {std::nullopt, {{2, "B"}}}, {0, 2, 3}, SerialMap{{2, "B"}}, ""},
        RunSerialCase{"BoardNotInTheRun",
                      {std::nullopt, {{0, "A"}, {1, "B"}}},
                      {0, 2},
                      std::nullopt,
                      "board 1 is not one of the boards this run tests"}),
    [](const ::testing::TestParamInfo<RunSerialCase>& info) {
        return std::string(info.param.name);
    });

// --- Through the console run: refused before any call that changes a board -------------

struct ConsoleSerialCase {
    const char* name;
    std::vector<std::string> args;
    // exitSetup marks a case that has to be refused; with another status the run has to go ahead
    // and end with it.
    int status;
    const char* error;  // part of standard error; empty: none expected
};

void PrintTo(const ConsoleSerialCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSerialTest : public ::testing::TestWithParam<ConsoleSerialCase> {};

// Rewinding is needed because writing left the position at the end, and C requires a repositioning
// or flush between writing and reading the same stream.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

// Names the calls that count as a change. Others may come before a refusal without failing the
// test, so a new library function that alters a board has to be added here.
bool changesABoard(test::LibraryFunction function) {
    using F = test::LibraryFunction;
    return function == F::BRD_Reset || function == F::ADC_SetDifferential ||
           function == F::ADC_SetRate || function == F::PIO_Out32;
}

// Plays a whole run against a scripted library that records its calls, then looks through them for
// one that changes a board.
TEST_P(ConsoleSerialTest, RefusedBeforeAnyBoardChanges) {
    const ConsoleSerialCase& c = GetParam();
    std::string parseErr;
    const auto parsed = parse(c.args, parseErr);
    // The arguments have to parse even in the refused cases: 1=B is well formed, and is wrong only
    // once the run's boards are known.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.name << ": " << parseErr;
    test::ScriptedLibrary library;
    // Makes two boards, 0 and 1, which is why --boards all is reported as a run of 2 boards.
    library.highestIndex = 1;
    library.names[0] = {0, "Board A", {}};
    library.names[1] = {0, "Board B", {}};
    library.deviceId = 0x4230;
    library.revision = 0x31507;
    test::FakeCounter counter(10'000'000, 100);
    run::StopRequests stops;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ConsoleContext context{library, "scripted", counter, out, err, stops, false};
    const int status = runConsole(std::get<Options>(parsed), context);
    // Read before fclose, which deletes a file made by tmpfile.
    const std::string printed = readAll(out);
    const std::string errors = readAll(err);
    std::fclose(out);
    std::fclose(err);

    EXPECT_EQ(status, c.status) << c.name << ": " << errors;
    const bool changed = std::any_of(library.calls.begin(), library.calls.end(),
                                     [](const auto& call) { return changesABoard(call.function); });
    // A refusal has to leave its message on standard error, nothing on standard output and no
    // changing call in the record.
    if (c.status == exitSetup) {
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.name << ": " << errors;
        EXPECT_EQ(printed, "") << c.name;
        EXPECT_FALSE(changed) << c.name;
    } else {
        // Shows that changesABoard does recognise the calls of a real run; otherwise the
        // EXPECT_FALSE above could pass without proving anything.
        EXPECT_TRUE(changed) << c.name << ": the run ran";
    }
}

// The first case gives --serial before --board and a later one the other way round, so the outcome
// may not depend on their order. One number without an index is accepted for --boards 1, since
// that rack run has a single board.
INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleSerialTest,
    ::testing::Values(
        ConsoleSerialCase{
            "OneBoardOwnSerial", {"--serial", "1=B", "--board", "1"}, exitAllGood, ""},
        ConsoleSerialCase{"OneBoardOtherSerial",
                          {"--serial", "1=B"},
                          exitSetup,
                          "fifo-depth-cli: --serial 1=B: board 1 is not one of the boards this "
                          "run tests"},
        ConsoleSerialCase{"OneBoardOtherSerialWithBoardGiven",
                          {"--board", "1", "--serial", "0=A"},
                          exitSetup,
                          "board 0 is not one of the boards"},
        ConsoleSerialCase{"RackOneSerialForTwo",
                          {"--boards", "all", "--serial", "SN"},
                          exitSetup,
                          "fifo-depth-cli: --serial SN: one serial number for a run of 2 boards"},
        ConsoleSerialCase{"RackBoardNotListed",
                          {"--boards", "0", "--serial", "1=B"},
                          exitSetup,
                          "--serial 1=B: board 1 is not one of the boards this run tests"},
        ConsoleSerialCase{
            "RackOfOneTakesOneSerial", {"--boards", "1", "--serial", "SN"}, exitAllGood, ""}),
    [](const ::testing::TestParamInfo<ConsoleSerialCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace fifo::cli
