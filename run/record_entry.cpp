/*
 * Builds the record's line types from a run's values; nothing here writes output or keeps state
 * between calls.
 */
#include "run/record_entry.h"

#include "board/registers.h"

namespace fifo::run {

record::RecordSettings recordSettings(RunSettings settings) {
    // The data word's three bits of range code.
    const auto code = static_cast<std::size_t>(settings.rangeCode) & 0x7u;
    // The mask keeps the index within 0 to 7, so a code of 9 picks caption 1. A range already set
    // is overwritten, in this function's own copy only.
    settings.range = common::rangeCaptions[code];
    return settings;
}

record::PassLine passLine(int board, record::SystemTime time,
                          const depth_check::PassOutcome& outcome, bool ok, bool completed) {
    record::PassLine line;
    line.board = board;
    line.pass = outcome.pass;
    line.time = time;
    if (outcome.depthRead) {
        line.depth = outcome.depth;
    }
    line.expected = outcome.expected;
    // Completion is tested first: a pass cut short is notCompleted even when ok is true.
    line.verdict = !completed ? record::PassVerdict::notCompleted
                   : ok       ? record::PassVerdict::good
                              : record::PassVerdict::failed;
    line.stuck = outcome.stuckConversions;
    const auto words = outcome.wordsRead();
    line.words.assign(words.begin(), words.end());
    return line;
}

record::RunEndLine runEndLine(record::SystemTime ended, record::EndReason reason,
                              std::uint64_t passes, std::uint64_t failed,
                              const std::optional<TickCount>& ticks) {
    record::RunEndLine line{ended, reason, passes, failed, std::nullopt, std::nullopt};
    // Without ticks both fields stay empty, which is distinct from a count of zero.
    if (ticks) {
        line.ticks = ticks->ticks;
        line.lateTicks = ticks->late;
    }
    return line;
}

}  // namespace fifo::run
