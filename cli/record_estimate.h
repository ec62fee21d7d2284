#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The record's size, told before a run of --passes or --duration starts, so that an
// operator sees whether the disk holds a long run's record.
namespace fifo::cli {

// What a healthy pass of 16 words adds to a record (docs/benchmarks.md,
// record_bytes_per_pass_healthy and its _zst twin): its line as written, and as the
// compressed record keeps it with each line written out on its own.
inline constexpr std::uint64_t plainBytesPerPass = 266;
inline constexpr std::uint64_t compressedBytesPerPass = 17;
// A pass back to back (--interval 0) is taken to last this long when only --duration
// bounds the run: a healthy pass on the simulated board takes about 1 ms.
inline constexpr std::chrono::microseconds backToBackPass{1000};
// Each board's share of a run's run_start and run_end lines.
inline constexpr std::uint64_t bytesPerBoardRun = 300;

struct RecordEstimate {
    std::uint64_t passes = 0;  // every board's together
    std::uint64_t bytes = 0;
    bool compressed = false;
};

// The record of a run of `boards` boards, at most `passes` passes each (0: no bound)
// and at most `duration` long, a pass every `intervalMs` ms; none when nothing bounds
// the run.
std::optional<RecordEstimate> estimateRecord(std::uint64_t boards, std::uint64_t passes,
                                             std::optional<std::chrono::seconds> duration,
                                             std::uint64_t intervalMs, bool compressed);

// "12.3 MB": bytes in the units of 1,000 (B, KB, MB, GB, TB), three figures.
std::string sizeText(std::uint64_t bytes);

// The line told at the start: "the record rack.jsonl.zst will take about 1.2 MB
// (64000 passes, compressed)".
std::string estimateText(const RecordEstimate& estimate, const std::string& record);

// The warning when the record's file system has less free space than the estimate;
// empty when it has enough.
std::string spaceWarning(const RecordEstimate& estimate, std::uint64_t freeBytes,
                         const std::string& record);

}  // namespace fifo::cli
