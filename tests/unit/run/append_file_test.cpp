// A record file made for a run of its own: created only when its name is free, so that
// two runs that pick the same name (two in one millisecond, or two copies of the
// program) never write into one file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "run/record_entry.h"
#include "run/record_sink.h"
#include "run/record_writer.h"

namespace fifo::run {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NewFileCase {
    const char* name;
    std::optional<std::string> existing;  // the file already there, none when free
    bool created;
    bool nameTaken;
};

std::ostream& operator<<(std::ostream& out, const NewFileCase& c) {
    return out << c.name;
}

class CreateAppendFileTest : public ::testing::TestWithParam<NewFileCase> {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / (std::string("append_file_test_") +
                                               std::to_string(::getpid()) + "_" + GetParam().name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_P(CreateAppendFileTest, CreatesOnlyAFreeName) {
    const NewFileCase& c = GetParam();
    const fs::path path = folder_ / "run.jsonl";
    if (c.existing) {
        std::ofstream(path, std::ios::binary) << *c.existing;
    }
    std::string error;
    bool taken = true;
    auto sink = createAppendFile(path, error, taken);
    EXPECT_EQ(sink != nullptr, c.created) << error;
    EXPECT_EQ(taken, c.nameTaken);
    if (c.existing) {
        EXPECT_EQ(contents(path), *c.existing) << "a file already there is left as it is";
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    } else {
        ASSERT_TRUE(sink);
        ASSERT_TRUE(sink->write("line\n", error)) << error;
        sink.reset();
        EXPECT_EQ(contents(path), "line\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CreateAppendFileTest,
    ::testing::Values(NewFileCase{"free", std::nullopt, true, false},
                      NewFileCase{"empty_file_there", std::string(), false, true},
                      NewFileCase{"record_there", std::string("{\"type\":\"run_start\"}\n"), false,
                                  true}),
    [](const ::testing::TestParamInfo<NewFileCase>& info) { return std::string(info.param.name); });

// A second run that picks the name of a run being recorded is told the name is taken,
// not that the file is locked, so that it can take another name.
TEST(CreateAppendFileTest, NameOfARunBeingRecordedIsTaken) {
    const fs::path path = fs::temp_directory_path() /
                          ("append_file_test_held_" + std::to_string(::getpid()) + ".jsonl");
    fs::remove(path);
    std::string error;
    bool taken = true;
    const auto first = openNewRecord(path, error, taken);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(taken);
    EXPECT_FALSE(openNewRecord(path, error, taken));
    EXPECT_TRUE(taken) << error;
    first->finish();
    fs::remove(path);
}

// A folder that is not there is a failure of its own, not a name to try again.
TEST(CreateAppendFileTest, MissingFolderIsNoTakenName) {
    const fs::path path = fs::temp_directory_path() / "append_file_test_no_such_folder" / "r.jsonl";
    fs::remove_all(path.parent_path());
    std::string error;
    bool taken = true;
    EXPECT_FALSE(createAppendFile(path, error, taken));
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// --- Appending to an existing record ------------------------------------------------------

// A run_start line of exactly `bytes` bytes, without its line end.
std::string runStartOf(std::size_t bytes) {
    const std::string head = "{\"type\":\"run_start\",\"pad\":\"";
    const std::string tail = "\"}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// The documented bound of a record's first line.
constexpr std::size_t firstLineBound = 16 * 1024 * 1024;

struct AppendCase {
    const char* name;
    std::string existing;
    bool opened;
    std::string before;  // what comes before this run's line: the file, ended if torn
};

std::ostream& operator<<(std::ostream& out, const AppendCase& c) {
    return out << c.name;
}

class OpenRecordTest : public ::testing::TestWithParam<AppendCase> {};

// A record is appended to on a line of its own, also after a last line torn at any byte;
// a first line that is no run_start, or longer than the bound, is no record and the file
// is left as it is.
TEST_P(OpenRecordTest, AppendsOnALineOfItsOwn) {
    const AppendCase& c = GetParam();
    const fs::path path = fs::temp_directory_path() / (std::string("open_record_test_") +
                                                       std::to_string(::getpid()) + "_" + c.name);
    { std::ofstream(path, std::ios::binary) << c.existing; }
    std::string error;
    auto writer = openRecord(path, error);
    EXPECT_EQ(writer != nullptr, c.opened) << error;
    if (!writer) {
        EXPECT_NE(error.find("is not a record"), std::string::npos) << error;
        EXPECT_TRUE(contents(path) == c.existing) << "the file is left as it is";
    } else {
        ASSERT_TRUE(writer->post(record::RunEndLine{{}, record::EndReason::stop, 0, 0}, true));
        writer->finish();
        const std::string now = contents(path);
        ASSERT_GT(now.size(), c.before.size());
        EXPECT_TRUE(now.compare(0, c.before.size(), c.before) == 0);
        const std::string added = now.substr(c.before.size());
        EXPECT_EQ(added.rfind("{\"type\":\"run_end\"", 0), 0u) << added;
        EXPECT_EQ(added.find('\n'), added.size() - 1) << added;
    }
    fs::remove(path);
}

const std::string startLine = "{\"type\":\"run_start\"}";

INSTANTIATE_TEST_SUITE_P(
    Existing, OpenRecordTest,
    ::testing::Values(
        AppendCase{"empty", "", true, ""},
        AppendCase{"ended", startLine + "\n", true, startLine + "\n"},
        AppendCase{"torn", startLine + "\n{\"type\":\"pa", true, startLine + "\n{\"type\":\"pa\n"},
        // Torn at a byte below the line feed's.
        AppendCase{"torn_below_line_feed", startLine + "\n{\"x\":\"\t", true,
                   startLine + "\n{\"x\":\"\t\n"},
        AppendCase{"no_run_start", "{\"type\":\"pass\"}\n", false, ""},
        AppendCase{"first_line_at_the_bound", runStartOf(firstLineBound) + "\n", true,
                   runStartOf(firstLineBound) + "\n"},
        AppendCase{"first_line_beyond_the_bound", runStartOf(firstLineBound + 1) + "\n", false, ""},
        AppendCase{"only_line_at_the_bound_unended", runStartOf(firstLineBound), true,
                   runStartOf(firstLineBound) + "\n"}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::run
