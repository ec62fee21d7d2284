#pragma once

#include <cstdint>
#include <memory>

#include "record/compressed.h"

#include "run/record_sink.h"

namespace fifo::run {

// Zstandard's compression level for records: its default, which keeps a healthy pass's
// line to some bytes and the writer's work to a few microseconds a pass.
inline constexpr int recordCompressionLevel = 3;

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
