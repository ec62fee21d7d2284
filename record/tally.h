#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/record_format.h"
#include "record/utc_time.h"

namespace fifo::record {

// One board of a run, as run_start names it.
struct BoardInfo {
    int index = 0;
    std::string name;  // the device list entry's name, as shown
    // None for a board described by its device list entry alone, without a library call.
    std::optional<std::uint32_t> deviceId;
    int adcs = 1;  // ADCs the passes start conversions on
    std::optional<std::uint32_t> revision;
    std::optional<std::string> serial;  // as the operator gave it; none when not given
};

// What the operator said about a run, for run_start's "header"; each part none when not
// given.
struct RunHeader {
    std::optional<std::string> operatorName;
    std::optional<std::string> station;  // the bench or rack; the host name unless given
    std::optional<std::string> lot;
    std::optional<std::string> note;

    bool operator==(const RunHeader&) const = default;
};

// Ways a pass fails. A pass may fail in more than one way (a conversion still busy
// also leaves the depth short), and then counts under each.
enum class FailureKind {
    depthLow,     // fewer words than conversions started
    depthHigh,    // more, up to 0x80000000
    depthAbsurd,  // a depth register above 0x80000000: beyond belief, no word read
    stillBusy,    // a conversion still busy when given up
    endedEarly,   // the pass ended by an error
    outOfLimits,  // a reading out of its limits (only in a run with limits)
};
inline constexpr std::size_t failureKinds = 6;
// The kinds that every run can have, the first ones; outOfLimits only a run with limits,
// and outputs of runs without limits list only these.
inline constexpr std::size_t depthFailureKinds = 5;

// Each kind in words, as the report shows it ("depth too low"), and in one word, as
// machine-read output names it ("depth_low").
inline constexpr std::array<std::string_view, failureKinds> failureKindLabels = {
    "depth too low",         "depth too high",         "depth beyond belief (above 0x80000000)",
    "conversion still busy", "pass ended by an error", "readings out of limits"};
inline constexpr std::array<std::string_view, failureKinds> failureKindNames = {
    "depth_low", "depth_high", "depth_absurd", "still_busy", "ended_early", "out_of_limits"};
inline constexpr std::uint32_t absurdDepthAbove = 0x80000000u;

// What the tally needs from one pass.
struct PassFacts {
    std::uint64_t pass = 0;
    SystemTime time;
    bool ok = true;
    std::optional<std::uint32_t> depth;  // none: the pass ended before reading it
    std::uint32_t expected = 0;
    unsigned stuck = 0;
    std::string_view error;         // what ended the pass early, or empty
    bool late = false;              // started late, off its clock's cadence
    std::uint32_t outOfLimits = 0;  // readings out of limits (a run with limits)
    std::uint32_t marginal = 0;     // marginal readings (a run with limits)
};

struct FailedPass {
    std::uint64_t pass = 0;
    SystemTime time;
    std::string what;  // failureText
};

// The failure of a pass in one line: the pass's own results-pane texts ("Error, FIFO
// has wrong amount of data: 15 != 16"), joined by "; ".
std::string failureText(const PassFacts& facts);

// Whether a failed pass shows failure `kind`.
bool showsKind(const PassFacts& facts, FailureKind kind);

// How many failed passes are listed by name (JUnit, the report); the rest are counted.
inline constexpr std::size_t listedFailures = 10;

// The verdict of one board over a run, kept pass by pass: by the run core as the run
// goes, by fifo-depth-report as it reads a record.
struct BoardTally {
    BoardTally() = default;
    explicit BoardTally(BoardInfo info) : board(std::move(info)) {}

    BoardInfo board;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::uint64_t lastPass = 0;  // the number of the last pass counted
    std::optional<FailedPass> last;
    std::vector<FailedPass> firstFailed;  // the first listedFailures failed passes
    std::array<std::uint64_t, failureKinds> byKind{};
    std::uint64_t longestGoodRun = 0;  // most good passes in a row
    std::uint64_t goodRun = 0;         // good passes since the last failure
    std::uint64_t late = 0;            // passes that started late
    std::uint64_t marginal = 0;        // passes with marginal readings and none out of limits

    const FailedPass* first() const { return firstFailed.empty() ? nullptr : &firstFailed[0]; }
    std::uint64_t kindCount(FailureKind kind) const {
        return byKind[static_cast<std::size_t>(kind)];
    }
    void add(const PassFacts& facts);
};

// The share of failed passes in percent with two decimals ("0.24%"). A share that would
// round to 0.00% or 100.00% without being exactly that shows as "<0.01%" or ">99.99%",
// so a failure is never shown as none and a good pass never as a total failure. The
// window's status bar and the report both show it. `passes` > 0.
std::string failedShare(std::uint64_t failed, std::uint64_t passes);

// The failed share as the report's tables show it: failedShare, or "-" without a pass.
std::string shareText(std::uint64_t failed, std::uint64_t passes);

// A failed pass's kinds in one word each (failureKindNames), joined by '+'
// ("depth_low+still_busy"); empty for a good pass. The CSV, the HTML page and the
// results database name kinds so.
std::string kindNames(const PassFacts& facts);

// A whole run, for JUnit and the report.
struct RunSummary {
    std::string program;
    std::string version;
    std::string host;
    std::string library;
    SystemTime started;
    SystemTime ended;                 // run_end's time, or the last pass's
    std::optional<EndReason> reason;  // none: the run ended abruptly (no run_end)
    // A signal ended the run before the end condition it was given (--passes N, a
    // duration), or a hang-up ended it: the run is not the one asked for.
    bool stoppedEarly = false;
    std::vector<BoardTally> boards;

    bool endedCleanly() const {
        return reason && *reason != EndReason::error && *reason != EndReason::recordError &&
               *reason != EndReason::outputClosed && *reason != EndReason::libraryExit;
    }
    std::uint64_t passes() const;
    std::uint64_t failed() const;
};

}  // namespace fifo::record
