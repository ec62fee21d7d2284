#pragma once

#include <filesystem>

namespace fifo::report {

// Whether a writer holds the record at `path` now, that is, whether its run is still
// being written. A writer holds its record under an advisory lock for the run's life:
// flock(LOCK_EX) on POSIX; on Windows LockFileEx, exclusive, on the one byte at offset
// 0xFFFFFFFFFFFFFFFE (far beyond any end of file, so that readers can still read the
// data). The probe tries a shared lock on the same without waiting, and gives it back at
// once. False when the file cannot be opened for the probe: then it is read, or refused,
// by the reader itself.
bool heldByWriter(const std::filesystem::path& path);

}  // namespace fifo::report
