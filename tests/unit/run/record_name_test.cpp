// A run's record under the first free one of its names: a name already taken, by a file
// or by a run being recorded, is passed over, and the record never goes into a file that
// was there before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run/record_name.h"

namespace fifo::run {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each case, removed when the case ends.
class RecordNameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("record_name_test_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path at(const std::string& file) const { return folder_ / file; }
    void take(const std::string& file) const { std::ofstream(at(file)) << "taken\n"; }

    fs::path folder_;
};

TEST_F(RecordNameTest, TakesTheFirstFreeName) {
    struct Case {
        std::vector<std::string> taken;
        std::string expected;
        std::string name = "run.jsonl";
    };
    const Case cases[] = {
        {{}, "run.jsonl"},
        {{"run.jsonl"}, "run-2.jsonl"},
        {{"run.jsonl", "run-2.jsonl", "run-3.jsonl"}, "run-4.jsonl"},
        // Only the names before the first free one count.
        {{"run.jsonl", "run-3.jsonl"}, "run-2.jsonl"},
        // A later number is no name of this run's.
        {{"run-2.jsonl"}, "run.jsonl"},
        // A compressed record's number goes before .jsonl.zst; a plain one's name is not
        // its own.
        {{"run.jsonl.zst", "run-2.jsonl.zst"}, "run-3.jsonl.zst", "run.jsonl.zst"},
        {{"run.jsonl", "run-2.jsonl"}, "run.jsonl.zst", "run.jsonl.zst"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const std::string& file : c.taken) {
            take(file);
        }
        fs::path file;
        std::string error;
        const auto record = openFreeRecord(at(c.name), file, error);
        ASSERT_TRUE(record) << c.expected << ": " << error;
        EXPECT_EQ(file, at(c.expected));
        record->finish();
        for (const std::string& taken : c.taken) {
            std::ifstream in(at(taken));
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, "taken") << taken << " was written into";
        }
    }
}

// A name held by a run being recorded is taken too, also before its first line.
TEST_F(RecordNameTest, NameOfARunBeingRecordedIsPassedOver) {
    fs::path first;
    fs::path second;
    std::string error;
    const auto running = openFreeRecord(at("run.jsonl"), first, error);
    ASSERT_TRUE(running) << error;
    const auto next = openFreeRecord(at("run.jsonl"), second, error);
    ASSERT_TRUE(next) << error;
    EXPECT_EQ(first, at("run.jsonl"));
    EXPECT_EQ(second, at("run-2.jsonl"));
    next->finish();
    running->finish();
}

TEST_F(RecordNameTest, NoFreeNameIsNoRecord) {
    take("run.jsonl");
    for (int n = 2; n <= maxRecordNameTries; ++n) {
        take("run-" + std::to_string(n) + ".jsonl");
    }
    fs::path file = at("untouched");
    std::string error;
    EXPECT_FALSE(openFreeRecord(at("run.jsonl"), file, error));
    EXPECT_EQ(file, at("untouched"));
    EXPECT_FALSE(error.empty());
}

// A failure other than a taken name (here a folder that is not there) ends the search at
// once, with that failure.
TEST_F(RecordNameTest, OtherFailureEndsTheSearch) {
    fs::path file;
    std::string error;
    EXPECT_FALSE(openFreeRecord(at("missing") / "run.jsonl", file, error));
    EXPECT_TRUE(file.empty());
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace fifo::run
