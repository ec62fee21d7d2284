#pragma once

#include <filesystem>

namespace fifo::test {

// Holds a record the way its writer does for the run's life: flock(LOCK_EX) on POSIX;
// on Windows LockFileEx, exclusive, on the byte at offset 0xFFFFFFFFFFFFFFFE.
class WriterLock {
  public:
    explicit WriterLock(const std::filesystem::path& path);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool held() const { return held_; }

  private:
    void* handle_ = nullptr;  // POSIX: the descriptor + 1; Windows: the HANDLE
    bool held_ = false;
};

}  // namespace fifo::test
