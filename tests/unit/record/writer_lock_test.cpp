// The probe for a record's writer: the lock the record writer's file holds for its life
// is seen, and once the file is closed it is not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "record/writer_lock.h"
#include "run/record_sink.h"

namespace fifo::record {
namespace {

namespace fs = std::filesystem;

TEST(WriterLockTest, SeesTheWritersLock) {
    const fs::path path = fs::temp_directory_path() / "writer_lock_test.jsonl";
    std::ofstream(path) << "{}\n";
    EXPECT_FALSE(heldByWriter(path)) << "no writer yet";
    {
        std::string error;
        const auto writer = run::openAppendFile(path, error);
        ASSERT_TRUE(writer) << error;
        EXPECT_TRUE(heldByWriter(path));
        EXPECT_TRUE(heldByWriter(path)) << "the probe gives back what it takes";
    }
    EXPECT_FALSE(heldByWriter(path)) << "the writer is gone";
    fs::remove(path);
    EXPECT_FALSE(heldByWriter(path)) << "no file";
}

}  // namespace
}  // namespace fifo::record
