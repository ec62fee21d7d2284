#pragma once

#include <cstdint>
#include <filesystem>

// The advisory lock under which a writer holds its record for the run's life, so that a
// second run cannot append to it and a reader can tell a record still being written:
// flock(LOCK_EX) on POSIX; on Windows LockFileEx, exclusive, on the one byte at offset
// 0xFFFFFFFFFFFFFFFE (far beyond any end of file, so that readers can still read every
// byte of the data while it is held). The writer's append file and the report's "in
// progress" probe both use this module, so they cannot disagree on the lock.
namespace fifo::record {

// An open file as the system names it: a file descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;

// Takes the writer's lock on `file`, open for writing, without waiting. False only when
// another writer holds it; a file system that cannot lock still takes the record. The
// lock lasts until the file is closed.
bool takeWriterLock(NativeFile file);

// Whether a writer holds the record at `path` now, that is, whether its run is still
// being written. The probe tries a shared lock on the same without waiting, and gives it
// back at once. False when the file cannot be opened for the probe: then it is read, or
// refused, by the reader itself.
bool heldByWriter(const std::filesystem::path& path);

}  // namespace fifo::record
