#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "depth_check/depth_pass.h"
#include "record/record_lines.h"

// The run core's side of the record: a pass's outcome and the operator's settings turned
// into the record's line types (record/record_lines.h), which the writer thread encodes.
namespace fifo::run {

// Time from one pass start (or tick) to the next, unless the operator says otherwise.
inline constexpr std::chrono::milliseconds defaultInterval{100};

// The operator's settings that a pass reads, as the record states them. A front end
// leaves `range` empty: recordSettings names it from the board code's range captions.
using RunSettings = record::RecordSettings;

using LineRun = record::LineRun;

// Ticks of the pass clock, and the late ones among them (the record keeps these two),
// and how long their passes took.
struct TickCount {
    std::uint64_t ticks = 0;
    std::uint64_t late = 0;
    std::chrono::steady_clock::duration passTime{};  // of all ticks together
    std::chrono::steady_clock::duration longest{};   // of the longest tick
};

// One line of the record, as handed to the writer thread, which turns it into JSON.
using RecordEntry = record::RecordLine;

// `settings` with its Range item's caption, as the record states them.
record::RecordSettings recordSettings(RunSettings settings);

// The record's line for a pass of board `board` that ended at `time`: `outcome`'s
// number, depth, expected count, stuck count and words, and the verdict (`completed`
// false: cut short by a second interrupt, neither good nor failed). The caller adds
// the error, the wall time, the panes' lines and whether it started late.
record::PassLine passLine(int board, record::SystemTime time,
                          const depth_check::PassOutcome& outcome, bool ok, bool completed);

// The record's run_end: the run's counts, and the pass clock's ticks when the front end
// counted them.
record::RunEndLine runEndLine(record::SystemTime ended, record::EndReason reason,
                              std::uint64_t passes, std::uint64_t failed,
                              const std::optional<TickCount>& ticks);

}  // namespace fifo::run
