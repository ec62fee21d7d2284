// The probe for a record's writer: a lock taken the way the writer takes it is seen,
// and once given back it is not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/record_lock.h"
#include "report/writer_lock.h"

namespace fifo::report {
namespace {

namespace fs = std::filesystem;

TEST(WriterLockTest, SeesTheWritersLock) {
    const fs::path path = fs::temp_directory_path() / "writer_lock_test.jsonl";
    std::ofstream(path) << "{}\n";
    EXPECT_FALSE(heldByWriter(path)) << "no writer yet";
    {
        const test::WriterLock lock(path);
        ASSERT_TRUE(lock.held());
        EXPECT_TRUE(heldByWriter(path));
        EXPECT_TRUE(heldByWriter(path)) << "the probe gives back what it takes";
    }
    EXPECT_FALSE(heldByWriter(path)) << "the writer is gone";
    fs::remove(path);
    EXPECT_FALSE(heldByWriter(path)) << "no file";
}

}  // namespace
}  // namespace fifo::report
