// The JUnit XML of runs, written in-process and read back with pugixml: one testsuite per
// run, one testcase per board, and the failure, error or skip each board's verdict
// calls for; files that cannot be written say so.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "record/junit.h"
#include "record/utc_time.h"

namespace fifo::record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds run summaries in memory with board() and run(), has written() put them through writeJUnit
// into a temporary file and load that file with pugixml, then compares attributes and texts of the
// parsed tree. Times in the summaries derive from this one instant: pass n falls n times 100 ms
// after it, and a run ends 9.5 s after it. The expected strings are spelled out by hand, so
// changing an offset, a depth or a host name in the builders means changing them too.
const SystemTime runStart = *parseUtc("2026-12-15T09:30:00.000Z");

// Board `index` of a run with `passes` passes, the ones listed in `failedPasses` failed
// with a short depth.
BoardTally board(int index, std::uint64_t passes, const std::vector<std::uint64_t>& failedPasses) {
    // The name repeats the index, so board 3 is expected in the XML as "board 3: Board 3".
    BoardTally tally(BoardInfo{index, "Board " + std::to_string(index), 0x4230, 2, 0x31507, {}});
    // Pass numbers start at 1 and are added in rising order. With `passes` 0 nothing is added,
    // which is how the cases without a pass get their empty tally.
    for (std::uint64_t pass = 1; pass <= passes; ++pass) {
        // A number in failedPasses that is outside 1 to `passes` matches no pass and has no
        // effect.
        const bool failed =
            std::find(failedPasses.begin(), failedPasses.end(), pass) != failedPasses.end();
        PassFacts facts;
        facts.pass = pass;
        // Pass 3 gets 09:30:00.300Z, and pass 10 carries over into the seconds as 09:30:01.000Z.
        facts.time = runStart + std::chrono::milliseconds(100 * pass);
        facts.ok = !failed;
        // Kept in step with `ok`: a failed pass is one word short of the expected 16, and these
        // two numbers are the "15 != 16" in the expected failure texts.
        facts.depth = failed ? 15u : 16u;
        facts.expected = 16;
        tally.add(facts);
    }
    return tally;
}

// A reason of nullopt stands for a run that ended abruptly, with no end recorded. stoppedEarly is
// a separate flag, which the InterruptedBeforeItsEnd case sets along with its reason.
RunSummary run(std::optional<EndReason> reason, std::vector<BoardTally> boards,
               bool stoppedEarly = false) {
    RunSummary summary;
    summary.program = "fifo-depth-cli";
    summary.version = "1.0.0";
    summary.host = "bench-7";
    summary.library = "/opt/lib/libBRAXEL.so";
    summary.started = runStart;
    // Gives "9.500" as the time of the suite and of each testcase. It is set even when there is no
    // reason, so abrupt runs have an end time here as well.
    summary.ended = runStart + 9500ms;
    summary.reason = reason;
    summary.stoppedEarly = stoppedEarly;
    summary.boards = std::move(boards);
    return summary;
}

// A file of the test's own, removed at the end.
struct TempFile {
    // Only works out the path; the file comes into being when something writes to it.
    explicit TempFile(const std::string& name)
        : path(fs::temp_directory_path() / ("junit_test_" + name)) {}
    // For a file that was never written, remove() just returns false, so a failed write needs no
    // special handling here.
    ~TempFile() { fs::remove(path); }
    fs::path path;
};

// Nodes taken from the result are handles into this document, so a caller has to keep the document
// in a variable for as long as it uses them.
pugi::xml_document written(const std::vector<RunSummary>& runs) {
    // Deleted when this function returns. That is early enough, because load_file has by then read
    // the content into memory the document owns.
    TempFile file("written.xml");
    std::string error;
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. After a
    // failed write the function goes on and the caller's checks run on whatever was parsed.
    EXPECT_TRUE(writeJUnit(runs, file.path.string(), error)) << error;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(file.path.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    return doc;
}

// A missing attribute, or a null node, gives an empty string instead of a crash, so a wrong path
// through the tree shows up as a failed comparison.
std::string attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string();
}

TEST(JUnitTest, OneSuitePerRunOneCasePerBoard) {
    // Two runs with two boards and one board: the totals on the root are sums over both, the
    // values on a suite belong to its own run.
    const pugi::xml_document doc =
        written({run(EndReason::passes, {board(0, 10, {}), board(3, 10, {})}),
                 run(EndReason::stop, {board(1, 4, {})})});
    const pugi::xml_node suites = doc.child("testsuites");
    EXPECT_EQ(attribute(suites, "name"), "fifo-depth-test");
    // Two boards of the first run plus one of the second; testcases are counted, not passes.
    EXPECT_EQ(attribute(suites, "tests"), "3");
    EXPECT_EQ(attribute(suites, "failures"), "0");
    EXPECT_EQ(attribute(suites, "errors"), "0");
    // Twice 9.5 s, the durations added up even though both runs have the same start.
    EXPECT_EQ(attribute(suites, "time"), "19.000");

    const pugi::xml_node first = suites.child("testsuite");
    EXPECT_EQ(attribute(first, "name"), "FIFO depth test run 2026-12-15T09:30:00.000Z");
    EXPECT_EQ(attribute(first, "tests"), "2");
    EXPECT_EQ(attribute(first, "skipped"), "0");
    EXPECT_EQ(attribute(first, "timestamp"), "2026-12-15T09:30:00.000Z");
    EXPECT_EQ(attribute(first, "time"), "9.500");
    EXPECT_EQ(attribute(first, "hostname"), "bench-7");
    std::vector<std::string> properties;
    // Collected in document order, so the comparison below checks the order of the properties as
    // well as their values.
    for (const pugi::xml_node property : first.child("properties").children("property")) {
        properties.push_back(attribute(property, "name") + "=" + attribute(property, "value"));
    }
    // "passes=20" adds up the run's boards, 10 passes on each of two.
    EXPECT_EQ(properties, (std::vector<std::string>{"program=fifo-depth-cli", "version=1.0.0",
                                                    "library=/opt/lib/libBRAXEL.so", "passes=20",
                                                    "failed=0", "end=passes"}));
    std::vector<std::string> cases;
    for (const pugi::xml_node test : first.children("testcase")) {
        EXPECT_EQ(attribute(test, "classname"), "fifo-depth-test");
        EXPECT_EQ(attribute(test, "time"), "9.500");
        EXPECT_FALSE(test.first_child()) << "a good board's testcase is empty";
        cases.push_back(attribute(test, "name"));
    }
    EXPECT_EQ(cases, (std::vector<std::string>{"board 0: Board 0", "board 3: Board 3"}));
    EXPECT_EQ(attribute(first.next_sibling("testsuite"), "tests"), "1");
}

// What one board's testcase holds, as the run and the board ended.
struct VerdictCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    RunSummary summary;
    const char* element;  // the testcase's one child element
    const char* message;
    // Null leaves the type unchecked; it does not demand that the attribute be absent. The same
    // goes for a null text.
    const char* type;  // none for <skipped>
    const char* text;  // the failure's text, for <failure>
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the bytes of the struct.
void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class JUnitVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// Each summary holds one run with one board, so the first suite and its first testcase are the
// ones to look at.
TEST_P(JUnitVerdictTest, TheBoardsTestcaseSaysIt) {
    const VerdictCase& c = GetParam();
    const pugi::xml_document doc = written({c.summary});
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    const pugi::xml_node test = suite.child("testcase");
    // Null for an empty testcase, which is how a good board looks; the assertion below stops there
    // before the details are compared.
    const pugi::xml_node verdict = test.first_child();
    ASSERT_TRUE(verdict) << c.name;
    EXPECT_EQ(std::string(verdict.name()), c.element) << c.name;
    EXPECT_FALSE(verdict.next_sibling()) << c.name << ": one verdict";
    EXPECT_EQ(attribute(verdict, "message"), c.message) << c.name;
    if (c.type != nullptr) {
        EXPECT_EQ(attribute(verdict, "type"), c.type) << c.name;
    }
    if (c.text != nullptr) {
        EXPECT_EQ(std::string(verdict.text().get()), c.text) << c.name;
    }
    // Turns the element's name into the suite's counter: "failure" is counted in "failures",
    // "error" in "errors", while "skipped" is the same word in both places.
    const std::string counted = std::string(c.element) == "failure" ? "failures"
                                : std::string(c.element) == "error" ? "errors"
                                                                    : "skipped";
    EXPECT_EQ(attribute(suite, counted.c_str()), "1") << c.name;
}

// The failure text lists at most ten failed passes. With 12 failures, passes 1 to 10 have a line
// each and the last line counts the other 2 but spells out just the final one, pass 12; pass 11 is
// in the count alone. Errors come from how the run ended, even though the boards in those cases
// have no failed pass.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, JUnitVerdictTest,
    ::testing::Values(
        VerdictCase{"FailedPasses", run(EndReason::passes, {board(0, 10, {3, 7})}), "failure",
                    "2 of 10 passes failed", "failed passes",
                    "pass 3 at 2026-12-15T09:30:00.300Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 7 at 2026-12-15T09:30:00.700Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"},
        VerdictCase{"MoreFailedThanListed",
                    run(EndReason::passes, {board(0, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
                    "failure", "12 of 12 passes failed", "failed passes",
                    "pass 1 at 2026-12-15T09:30:00.100Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 2 at 2026-12-15T09:30:00.200Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 3 at 2026-12-15T09:30:00.300Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 4 at 2026-12-15T09:30:00.400Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 5 at 2026-12-15T09:30:00.500Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 6 at 2026-12-15T09:30:00.600Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 7 at 2026-12-15T09:30:00.700Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 8 at 2026-12-15T09:30:00.800Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 9 at 2026-12-15T09:30:00.900Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "pass 10 at 2026-12-15T09:30:01.000Z: Error, FIFO has wrong amount of "
                    "data: 15 != 16\n"
                    "and 2 more failed passes, the last: pass 12 at 2026-12-15T09:30:01.200Z: "
                    "Error, FIFO has wrong amount of data: 15 != 16\n"},
        VerdictCase{"EndedAbruptly", run(std::nullopt, {board(0, 5, {})}), "error",
                    "the run ended abruptly after pass 5", "abrupt", nullptr},
        VerdictCase{"EndedByAnError", run(EndReason::recordError, {board(0, 5, {})}), "error",
                    "the run ended early: record_error", "record_error", nullptr},
        VerdictCase{"OutputClosed", run(EndReason::outputClosed, {board(0, 5, {})}), "error",
                    "the run ended early: output_closed", "output_closed", nullptr},
        VerdictCase{"EndedByTheLibrary", run(EndReason::libraryExit, {board(0, 5, {})}), "error",
                    "run interrupted: the driver library ended the program", "library_exit",
                    nullptr},
        VerdictCase{"InterruptedBeforeItsEnd", run(EndReason::interrupted, {board(0, 5, {})}, true),
                    "error", "run interrupted after pass 5", "interrupted", nullptr},
        VerdictCase{"NoPass", run(EndReason::stop, {board(0, 0, {})}), "skipped", "no pass ran",
                    nullptr, nullptr}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A run that ended abruptly before any pass: its error, its skip, and "abrupt" as its end.
TEST(JUnitTest, AbruptRunWithoutPasses) {
    // The testcase gets two children here, so it cannot be a VerdictCase, where a second child is
    // a failure.
    const pugi::xml_document doc = written({run(std::nullopt, {board(0, 0, {})})});
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    const pugi::xml_node test = suite.child("testcase");
    EXPECT_EQ(attribute(test.child("error"), "message"), "the run ended abruptly after pass 0");
    EXPECT_TRUE(test.child("skipped"));
    EXPECT_EQ(attribute(suite, "errors"), "1");
    EXPECT_EQ(attribute(suite, "skipped"), "1");
    // Looks the property up by its name, so its position among the others does not matter.
    EXPECT_EQ(attribute(suite.child("properties").find_child_by_attribute("name", "end"), "value"),
              "abrupt");
}

// Names and texts are written as UTF-8 and escaped, never cut.
TEST(JUnitTest, BoardNamesAreEscapedUtf8) {
    RunSummary summary = run(EndReason::passes, {board(0, 1, {})});
    // The bytes C3 9C are one non-ASCII letter in UTF-8. The angle brackets, ampersand and quotes
    // have to be escaped in an attribute, and parsing undoes that, so the name must come back byte
    // for byte.
    summary.boards[0].board.name = "Kanal <A> & \"\xC3\x9C\"";
    const pugi::xml_document doc = written({summary});
    EXPECT_EQ(attribute(doc.child("testsuites").child("testsuite").child("testcase"), "name"),
              "board 0: Kanal <A> & \"\xC3\x9C\"");
}

// Characters XML 1.0 forbids, even as references (&#27;), and the ones that would turn a
// name around on screen (U+202E) are written as escapes, in attributes and in the
// failure's text; a NUL no longer cuts the name short. The file stays readable for CI.
TEST(JUnitTest, ControlsInTextsFromOutsideAreWrittenAsEscapes) {
    // Eleven failures, passes 2 to 12: ten are listed and pass 12 is left for the closing line.
    // That way both the first failure's text and the last pass's text, changed below, end up in
    // the output.
    RunSummary summary = run(std::nullopt, {board(0, 12, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    // The explicit length of 17 bytes carries the name past its NUL; built from the pointer alone,
    // the string would end after "[2J".
    summary.boards[0].board.name = std::string("A\x1B[2J\0B\xE2\x80\xAEgnp.exe", 17);
    // The bell is written \a because "\x077" in a plain literal would be read as a single escape.
    // The expected value below is the escape \x07 followed by the ordinary digit 7.
    summary.host = "bench\a7";
    summary.library = "/opt/\x01lib.so";
    summary.boards[0].firstFailed[0].what = "depth 15\r\n\x0B!= 16";
    // `last` is pass 12, which is beyond the ten listed, so this text can appear in the closing
    // line only.
    summary.boards[0].last->what = "last\x1F";
    const pugi::xml_document doc = written({summary});
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    EXPECT_EQ(attribute(suite.child("testcase"), "name"), R"(board 0: A\x1B[2J\x00B\u202Egnp.exe)");
    EXPECT_EQ(attribute(suite, "hostname"), R"(bench\x077)");
    EXPECT_EQ(
        attribute(suite.child("properties").find_child_by_attribute("name", "library"), "value"),
        R"(/opt/\x01lib.so)");
    const std::string failure = suite.child("testcase").child("failure").text().as_string();
    // Carriage return and line feed are expected as the visible symbols U+240D and U+240A, the
    // vertical tab as \x0B. Cutting at the first newline relies on this: a raw line feed in the
    // text would end the string at "depth 15".
    EXPECT_EQ(failure.substr(0, failure.find('\n')),
              "pass 2 at 2026-12-15T09:30:00.200Z: depth 15\xE2\x90\x8D\xE2\x90\x8A\\x0B!= 16");
    EXPECT_NE(failure.find("the last: pass 12 at 2026-12-15T09:30:01.200Z: last\\x1F\n"),
              std::string::npos)
        << failure;
}

TEST(JUnitTest, UnwritableFileNamesTheFileAndTheReason) {
    // The folder is never created, so opening the file fails with ENOENT.
    const fs::path missing = fs::temp_directory_path() / "junit_test_no_such_folder" / "x.xml";
    std::string error;
    EXPECT_FALSE(writeJUnit({run(EndReason::passes, {board(0, 1, {})})}, missing.string(), error));
    // The reason is taken from the error category rather than written out, because its wording
    // differs between platforms.
    const std::string expected = "cannot write the JUnit file " + missing.string() + ": " +
                                 std::generic_category().message(ENOENT);
    EXPECT_EQ(error, expected);
}

}  // namespace
}  // namespace fifo::record
