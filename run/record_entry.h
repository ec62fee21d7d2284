#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "depth_check/depth_pass.h"
#include "record/record_format.h"
#include "record/tally.h"
#include "record/utc_time.h"

namespace fifo::run {

// The operator's settings that a pass reads, as the record states them.
struct RunSettings {
    int board = 0;  // the device list's selection, -1 when none
    int rangeCode = 1;
    bool differential = false;
    bool sleep = true;
    std::int64_t intervalMs = 100;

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
};

struct PassEntry {
    int board = 0;
    record::SystemTime time;
    PassOutcome outcome;
    bool ok = true;
    std::string error;  // what ended the pass early, or empty
    // The pass's lines in the results and trace panes; kept for a failing pass only.
    std::vector<std::string> results;
    std::vector<std::string> trace;
};

struct SettingsEntry {
    record::SystemTime time;
    RunSettings settings;
};

struct RunEndEntry {
    record::SystemTime ended;
    record::EndReason reason = record::EndReason::stop;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
};

// One line of the record, as handed to the writer thread, which turns it into JSON.
using RecordEntry = std::variant<RunStartEntry, PassEntry, SettingsEntry, RunEndEntry>;

// The JSON line of an entry, ending in LF. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes.
std::string recordLine(const RecordEntry& entry);

}  // namespace fifo::run
