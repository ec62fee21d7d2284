/*
 * Locks a single byte of an existing file without waiting, and unlocks it before closing the
 * handle. Both steps take the position from writersByte, because an unlock must name exactly the
 * locked range.
 */
#include <windows.h>

#include "fakes/record_lock.h"

namespace fifo::test {

namespace {

OVERLAPPED writersByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0xFFFFFFFFu;
    return at;
}

}  // namespace

WriterLock::WriterLock(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // handle_ stays null here, so the destructor has nothing to close.
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    handle_ = file;
    OVERLAPPED at = writersByte();
    // A lock held elsewhere makes this fail at once, leaving held_ false.
    held_ =
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

WriterLock::~WriterLock() {
    if (handle_ != nullptr) {
        if (held_) {
            OVERLAPPED at = writersByte();
            UnlockFileEx(handle_, 0, 1, 0, &at);
        }
        CloseHandle(handle_);
    }
}

}  // namespace fifo::test
