/*
 * Takes and probes an exclusive lock on one byte near the end of the 64-bit offset range. Windows
 * enforces byte locks on reads and writes, so a byte beyond the data leaves the record readable
 * while its writer holds the lock.
 */
#include <windows.h>

#include "record/writer_lock.h"

namespace fifo::record {

namespace {

// The writer's byte: offset 0xFFFFFFFFFFFFFFFE, length 1.
OVERLAPPED writersByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0xFFFFFFFFu;
    return at;
}

}  // namespace

bool takeWriterLock(NativeFile file) {
    OVERLAPPED at = writersByte();
    // Only a lock violation gives false; with another error the writer goes on, so true does not
    // prove that a lock is held.
    return ::LockFileEx(reinterpret_cast<HANDLE>(file),
                        LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ||
           ::GetLastError() != ERROR_LOCK_VIOLATION;
}

bool heldByWriter(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED at = writersByte();
    bool held = false;
    if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        held = GetLastError() == ERROR_LOCK_VIOLATION;
    } else {
        UnlockFileEx(file, 0, 1, 0, &at);
    }
    CloseHandle(file);
    return held;
}

}  // namespace fifo::record
