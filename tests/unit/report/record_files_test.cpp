// A record file read for the report's outputs and its HTML page written, as
// fifo-depth-report --html and the window's Open Report both do it: the page and its
// verdict, the files refused with their reasons, the progress told while reading and a
// stop, and a record still under its writer's lock.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/record_fixture.h"
#include "report/record_files.h"
#include "run/record_sink.h"

namespace fifo::report {
namespace {

using namespace test::fixture;
namespace fs = std::filesystem;

// Takes record files on disk through writeHtmlReport and checks what it returns, the page read
// back and the files left behind. Each test writes its record into a folder of its own, passes the
// paths with the names to show, and looks at the written, stopped, status and error fields. In the
// last test the record stays the same and the writer's lock alone changes the verdict.
class RecordFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A parameterised test's name holds a slash, as in
        // WritesThePageWithTheReportsVerdict/good, so the path can be one level deeper;
        // create_directories makes both levels.
        dir_ = fs::temp_directory_path() /
               ("record_files_test_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an earlier run would upset the checks that a page does not exist.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the file's size equal to text.size(), which the progress test relies on.
    // The stream is a temporary, closed at the end of its statement and so before the path is
    // returned.
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A file that cannot be opened reads as an empty string, so a missing page shows as a failed
    // search.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

struct PageCase {
    const char* name;
    std::string record;
    int status;
    const char* banner;
};

// RecordFilesTest takes no parameter; the second base adds GetParam beside its folder helpers.
class HtmlReportFileTest : public RecordFilesTest,
                           public ::testing::WithParamInterface<PageCase> {};

TEST_P(HtmlReportFileTest, WritesThePageWithTheReportsVerdict) {
    const PageCase& c = GetParam();
    const fs::path record = write("r.jsonl", c.record);
    const fs::path html = dir_ / "r.html";
    const HtmlResult result = writeHtmlReport(record, "r.jsonl", html, "r.html");
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_EQ(result.status, c.status);
    const std::string page = read(html);
    EXPECT_NE(page.find(c.banner), std::string::npos) << page.substr(0, 2000);
    EXPECT_NE(page.find("<title>FIFO depth test report: r.jsonl</title>"), std::string::npos);
}

// The third record has no end line and no writer holding it, which counts as failed. In the fourth
// the end line claims 2 passes where 1 is recorded: the status is unusable, yet a page is still
// written.
INSTANTIATE_TEST_SUITE_P(
    Records, HtmlReportFileTest,
    ::testing::Values(PageCase{"good",
                               runStart({board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 1, 0),
                               exitAllGood, "PASS: every run ended cleanly"},
                      PageCase{"failed",
                               runStart({board(0, "A")}) + shortPass(0, 1, 100) + runEnd(200, 1, 1),
                               exitFailed, "FAIL: 1 of 1 runs"},
                      PageCase{"ended abruptly", runStart({board(0, "A")}) + pass(0, 1, 100),
                               exitFailed, "FAIL: 1 of 1 runs"},
                      PageCase{"counts contradict",
                               runStart({board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 2, 0),
                               exitUnusable, "UNUSABLE"}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores here, so "ended abruptly" becomes
        // ended_abruptly.
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

TEST_F(RecordFilesTest, RefusedRecordsWriteNoPageAndSayWhy) {
    struct Case {
        const char* name;
        fs::path record;
        std::string error;
    };
    const fs::path notes = write("notes.txt", "bench 7 is noisy\n");
    const fs::path empty = write("empty.jsonl", "");
    const std::vector<Case> cases = {
        {"missing", dir_ / "none.jsonl", "cannot open none.jsonl: No such file or directory"},
        {"not a record", notes, "notes.txt:1: "},
        {"empty", empty, "empty.jsonl: empty, not a record"},
    };
    for (const Case& c : cases) {
        const fs::path html = dir_ / (std::string(c.name) + ".html");
        const HtmlResult result =
            writeHtmlReport(c.record, c.record.filename().string(), html, "x.html");
        EXPECT_FALSE(result.written) << c.name;
        EXPECT_FALSE(result.stopped) << c.name;
        // rfind from position 0 can match at the start alone, so this compares a prefix; for
        // notes.txt the reason after the line number is left open.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.name << ": " << result.error;
        EXPECT_FALSE(fs::exists(html)) << c.name;
    }
    EXPECT_EQ(read(notes), "bench 7 is noisy\n") << "the file read is left as it was";
}

TEST_F(RecordFilesTest, PageThatCannotBeWrittenNamesTheFileAndTheReason) {
    const fs::path record =
        write("r.jsonl", runStart({board(0, "A")}) + pass(0, 1, 100) + runEnd(200, 1, 0));
    // A folder where the page would go: no system lets a file be written over it.
    const fs::path html = dir_ / "r.html";
    fs::create_directories(html);
    const HtmlResult result = writeHtmlReport(record, "r.jsonl", html, "r.html");
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error.rfind("cannot write r.html: ", 0), 0u) << result.error;
    // The wording is left open; a text longer than the prefix shows that a reason follows.
    EXPECT_GT(result.error.size(), std::string("cannot write r.html: ").size()) << "a reason";
}

TEST_F(RecordFilesTest, ProgressIsToldAndCanStopTheReading) {
    std::string text = runStart({board(0, "A")});
    for (int n = 1; n <= 40'000; ++n) {
        // The modulus leaves n as it is in this range, so pass n comes at n ms.
        text += pass(0, static_cast<std::uint64_t>(n), n % 3'000'000);
    }
    const fs::path record = write("long.jsonl", text);
    const fs::path html = dir_ / "long.html";

    std::vector<std::uint64_t> told;
    std::uint64_t total = 0;
    const HtmlResult whole = writeHtmlReport(record, "long.jsonl", html, "long.html",
                                             [&](std::uint64_t d, std::uint64_t t) {
                                                 // The first number is the bytes read so far, the
                                                 // second the file's size; returning true lets the
                                                 // reading go on.
                                                 told.push_back(d);
                                                 total = t;
                                                 return true;
                                             });
    ASSERT_TRUE(whole.written) << whole.error;
    EXPECT_EQ(total, text.size());
    ASSERT_GE(told.size(), 2u) << "a record longer than one chunk is told more than once";
    EXPECT_EQ(told.back(), text.size());
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i], told[i - 1]);
    }

    // The first call's page has to go, or the last check would find it and say nothing about the
    // stopped call.
    fs::remove(html);
    int calls = 0;
    const HtmlResult stopped =
        writeHtmlReport(record, "long.jsonl", html, "long.html", [&](std::uint64_t, std::uint64_t) {
            ++calls;
            return false;
        });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.written);
    EXPECT_EQ(calls, 1) << "nothing is read after the stop";
    EXPECT_FALSE(fs::exists(html));
}

TEST_F(RecordFilesTest, RecordUnderItsWritersLockIsReportedInProgress) {
    // Two passes and no end line: by its text alone the run could be going on or broken off, and
    // the lock decides which.
    const fs::path record =
        write("live.jsonl", runStart({board(0, "A")}) + pass(0, 1, 100) + pass(0, 2, 200));
    const fs::path html = dir_ / "live.html";
    {
        std::string error;
        // The writer lives until the end of this block, so the call inside meets the lock and the
        // one after it does not.
        const auto writer = run::openAppendFile(record, error);
        ASSERT_TRUE(writer) << error;
        const HtmlResult result = writeHtmlReport(record, "live.jsonl", html, "live.html");
        ASSERT_TRUE(result.written) << result.error;
        EXPECT_EQ(result.status, exitAllGood) << "a run in progress has not failed";
        EXPECT_NE(read(html).find("in progress: still being written by process"),
                  std::string::npos);
    }
    const HtmlResult after = writeHtmlReport(record, "live.jsonl", html, "live.html");
    ASSERT_TRUE(after.written) << after.error;
    EXPECT_EQ(after.status, exitFailed) << "without its writer, the run ended abruptly";
    EXPECT_NE(read(html).find("ended abruptly after pass 2"), std::string::npos);
}

}  // namespace
}  // namespace fifo::report
