/*
 * Tells whether a record is being written by trying a shared lock on the byte that its writer
 * locks.
 */
#include <windows.h>

#include "report/writer_lock.h"

namespace fifo::report {

bool heldByWriter(const std::filesystem::path& path) {
    // The writer has the file open for writing, so without FILE_SHARE_WRITE this open would fail
    // and the answer would be false.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The writer's byte: offset 0xFFFFFFFFFFFFFFFE, length 1.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0xFFFFFFFFu;
    bool held = false;
    // Only a lock violation means held; another failure gives false.
    if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        held = GetLastError() == ERROR_LOCK_VIOLATION;
    } else {
        UnlockFileEx(file, 0, 1, 0, &at);
    }
    CloseHandle(file);
    return held;
}

}  // namespace fifo::report
