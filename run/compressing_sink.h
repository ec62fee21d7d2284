#pragma once

#include <cstdint>
#include <memory>

#include "record/compressed.h"

#include "run/record_sink.h"

namespace fifo::run {

// How the writer compresses. Each line that comes alone is a block of its own (the
// flush), which costs some bytes whatever the level; of the levels whose CPU stays
// within a few microseconds a pass, 6 on a 32 KiB window (some 120 lines of history,
// which is where a pass's repeats are) gave the smallest healthy pass on the
// development machine: about 18 bytes with the default readings and 50 with noise,
// against 20 and 60 at the library's default level 3 (docs/benchmarks.md).
inline constexpr int recordCompressionLevel = 6;
inline constexpr int recordWindowLog = 15;

// The lines as a Zstandard stream into `file` (record/compressed.h). Each flush writes
// out a block that ends after the last line given, so that the file decodes up to it if
// the process is killed next; once record::compressedFrameBytes of lines are in the
// frame, the flush ends the frame instead, and the next line begins another. end() ends
// the frame for good. Writes, syncs and checks go to `file`. `frameBytes` other than
// record::compressedFrameBytes is for tests, which want many frames of few lines.
std::unique_ptr<RecordSink> compressingSink(
    std::unique_ptr<RecordSink> file, int level = recordCompressionLevel,
    std::uint64_t frameBytes = record::compressedFrameBytes);

}  // namespace fifo::run
