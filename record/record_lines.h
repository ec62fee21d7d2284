#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "limits/limits.h"
#include "record/line_runs.h"
#include "record/record_format.h"
#include "record/tally.h"
#include "record/utc_time.h"

// A record's lines as their fields: what the run core writes (recordLine) and what every
// reader of records reads back (readRecord), one set of types for both, so that a field
// added for the writer is there for the reader in the same build. A field that older
// records lack is a std::optional; the writer always fills it.
namespace fifo::record {

// The operator's settings that a pass reads, as run_start and settings lines state them.
struct RecordSettings {
    std::int64_t board = 0;  // the device list's selection, -1 when none
    int rangeCode = 1;
    bool differential = false;
    bool sleep = true;
    std::int64_t intervalMs = 100;
    // The Range item's caption, as its writer's board code names `rangeCode`; the
    // writer's run core fills it in as it hands the settings to the record.
    std::string range{};

    bool operator==(const RecordSettings&) const = default;
};

struct RunStartLine {
    std::string program;
    std::string version;
    record::SystemTime started;
    std::string host;
    std::string user;
    std::string library;
    // The writing process; none in records older than the field.
    std::optional<std::int64_t> pid;
    // The run's UUID, which names it wherever the record is copied; none in older records.
    std::optional<std::string> runId;
    std::optional<RunHeader> header;  // none in older records
    // Every board of the run ("boards", or "board" alone in older records); never empty.
    std::vector<record::BoardInfo> boards;
    std::optional<RecordSettings> settings;
    // The limits on the readings in force for the whole run; none without a limits file.
    std::optional<limits::Limits> limits;
    // A rack run's limits given board by board, in place of `limits`: in each board's
    // object of "boards"; a board without is not checked.
    std::map<int, limits::Limits> boardLimits;

    // Whether any board's readings are checked: `limits`, or a board's own.
    bool hasLimits() const { return limits.has_value() || !boardLimits.empty(); }
    // The limits that the board's readings are checked against; null for none.
    const limits::Limits* limitsOf(int board) const {
        if (limits) {
            return &*limits;
        }
        const auto found = boardLimits.find(board);
        return found == boardLimits.end() ? nullptr : &found->second;
    }
};

// One element of a pass's results or trace: `repeat` identical consecutive lines.
using PaneLine = record::LineRun;

enum class PassVerdict {
    good,
    failed,
    // Cut short by a second interrupt: neither good nor failed, counted in neither.
    notCompleted,
};

struct PassLine {
    std::int64_t board = 0;  // its index; the run's first board when the line names none
    std::uint64_t pass = 0;  // the number of its PASS header
    record::SystemTime time;
    std::optional<std::uint32_t> depth;  // none: the pass ended before reading it
    std::uint32_t expected = 0;
    PassVerdict verdict = PassVerdict::good;
    std::uint32_t stuck = 0;
    std::string error;  // what ended the pass early, or empty
    std::vector<std::uint32_t> words;
    std::vector<PaneLine> results;  // failing passes only
    std::vector<PaneLine> trace;    // failing passes only
    // From the pass's first register access to its end; none in older records.
    std::optional<std::uint64_t> wallUs;
    // It started late, off its pass clock's cadence; false in records older than that.
    bool late = false;
    // In a run with limits: the readings within the depth out of limits, and those
    // marginal; none in a run without limits. A reading out of limits fails the pass.
    std::optional<std::uint32_t> outOfLimits;
    std::optional<std::uint32_t> marginal;

    // What the tally needs; `error` points into this line.
    record::PassFacts facts() const;
};

struct SettingsLine {
    record::SystemTime time;
    RecordSettings settings;
};

struct BoardLeftLine {
    std::int64_t board = 0;
    record::SystemTime time;
    record::EndReason reason = record::EndReason::failures;
    std::uint64_t passes = 0;  // the board's, at leaving
    std::uint64_t failed = 0;
};

struct RunEndLine {
    record::SystemTime ended;
    record::EndReason reason = record::EndReason::stop;
    // The run's counts as its writer kept them; none in records that lack them.
    std::optional<std::uint64_t> passes = std::nullopt;
    std::optional<std::uint64_t> failed = std::nullopt;
    std::optional<std::uint64_t> ticks = std::nullopt;
    std::optional<std::uint64_t> lateTicks = std::nullopt;
};

// One line of the record, as the writer encodes it.
using RecordLine = std::variant<RunStartLine, PassLine, SettingsLine, BoardLeftLine, RunEndLine>;

// The JSON line of `line`, ending in LF, its fields in the record's order. Text that is
// not valid UTF-8 is written with U+FFFD in place of the bad bytes.
std::string recordLine(const RecordLine& line);

}  // namespace fifo::record
