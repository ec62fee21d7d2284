// What makes a file a run record for the outputs that must not overwrite one: an empty
// file is none (an output may take it), though the record writer appends to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "record/record_file.h"

namespace fifo::record {
namespace {

namespace fs = std::filesystem;

struct RecordFileCase {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    FileStart start;
    bool record;
};

void PrintTo(const RecordFileCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordFileTest : public ::testing::TestWithParam<RecordFileCase> {};

TEST_P(RecordFileTest, OnlyARunStartLineFirstMakesARecord) {
    const RecordFileCase& c = GetParam();
    const fs::path path = fs::temp_directory_path() / (std::string("record_file_test_") + c.name);
    fs::remove(path);
    if (c.text) {
        std::ofstream(path, std::ios::binary) << *c.text;
        std::istringstream in(*c.text);
        EXPECT_EQ(fileStart(in), c.start);
    }
    EXPECT_EQ(isRecordFile(path), c.record);
    fs::remove(path);
}

const std::string startLine = "{\"type\":\"run_start\",\"program\":\"fifo-depth-cli\"}";

INSTANTIATE_TEST_SUITE_P(
    Files, RecordFileTest,
    ::testing::Values(
        RecordFileCase{"Missing", std::nullopt, FileStart::empty, false},
        RecordFileCase{"Empty", "", FileStart::empty, false},
        RecordFileCase{"Record", startLine + "\n{\"type\":\"pass\"}\n", FileStart::runStart, true},
        RecordFileCase{"OneLineWithoutItsEnd", startLine, FileStart::runStart, true},
        RecordFileCase{"PassFirst", "{\"type\":\"pass\"}\n" + startLine + "\n", FileStart::other,
                       false},
        RecordFileCase{"HtmlPage", "<!DOCTYPE html>\n<html></html>\n", FileStart::other, false},
        RecordFileCase{"JUnit", "<?xml version=\"1.0\"?>\n<testsuites/>\n", FileStart::other,
                       false},
        RecordFileCase{"EmptyFirstLine", "\n" + startLine + "\n", FileStart::other, false}),
    [](const ::testing::TestParamInfo<RecordFileCase>& info) {
        return std::string(info.param.name);
    });

// A folder is no record and is not read.
TEST(RecordFileTest, FolderIsNoRecord) {
    EXPECT_FALSE(isRecordFile(fs::temp_directory_path()));
}

}  // namespace
}  // namespace fifo::record
