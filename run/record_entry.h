#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "depth_check/depth_pass.h"
#include "record/line_runs.h"
#include "record/record_format.h"
#include "record/tally.h"
#include "record/utc_time.h"

namespace fifo::run {

// Time from one pass start (or tick) to the next, unless the operator says otherwise.
inline constexpr std::chrono::milliseconds defaultInterval{100};

// The operator's settings that a pass reads, as the record states them.
struct RunSettings {
    int board = 0;  // the device list's selection, -1 when none
    int rangeCode = 1;
    bool differential = false;
    bool sleep = true;
    std::int64_t intervalMs = defaultInterval.count();

    bool operator==(const RunSettings&) const = default;
};

struct RunStartEntry {
    record::SystemTime started;
    std::string program;
    std::string version;
    std::string host;
    std::string user;
    std::string library;
    std::vector<record::BoardInfo> boards;
    RunSettings settings;
    std::int64_t pid = 0;  // the writing process
    std::string runId;     // the run's UUID
    record::RunHeader header;
};

using LineRun = record::LineRun;

struct PassEntry {
    int board = 0;
    record::SystemTime time;
    PassOutcome outcome;
    bool ok = true;
    // False for a pass cut short by a second interrupt: written with "ok": null.
    bool completed = true;
    std::string error;  // what ended the pass early, or empty
    // From the pass's first register access to its end.
    std::uint64_t wallUs = 0;
    // The pass's lines in the results and trace panes, consecutive repeats as one
    // element; kept for a failing or cut-short pass only.
    std::vector<LineRun> results;
    std::vector<LineRun> trace;
    // The pass started late: its board's pass before it (its tick before) ended after
    // it was due. Written only when true.
    bool late = false;
};

struct SettingsEntry {
    record::SystemTime time;
    RunSettings settings;
};

struct BoardLeftEntry {
    int board = 0;
    record::SystemTime time;
    record::EndReason reason = record::EndReason::failures;
    std::uint64_t passes = 0;  // the board's
    std::uint64_t failed = 0;
};

// Ticks of the pass clock, and the late ones among them (the record keeps these two),
// and how long their passes took.
struct TickCount {
    std::uint64_t ticks = 0;
    std::uint64_t late = 0;
    std::chrono::steady_clock::duration passTime{};  // of all ticks together
    std::chrono::steady_clock::duration longest{};   // of the longest tick
};

struct RunEndEntry {
    record::SystemTime ended;
    record::EndReason reason = record::EndReason::stop;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::optional<TickCount> ticks = std::nullopt;  // none: the front end counted none
};

// One line of the record, as handed to the writer thread, which turns it into JSON.
using RecordEntry =
    std::variant<RunStartEntry, PassEntry, SettingsEntry, BoardLeftEntry, RunEndEntry>;

// The JSON line of an entry, ending in LF. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes.
std::string recordLine(const RecordEntry& entry);

}  // namespace fifo::run
