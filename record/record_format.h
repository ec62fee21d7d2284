#pragma once

#include <array>
#include <optional>
#include <string_view>

// The run record: JSON Lines (UTF-8, one object per line, LF line ends), written by the
// run core as the run goes and read by fifo-depth-report. Fields may be added; none is
// ever removed, and `schema` is raised only for an incompatible change. docs/records.md
// shows a whole record and every field.
namespace fifo::record {

inline constexpr int schemaVersion = 1;

// Line types, the value of the field "type".
namespace type {
inline constexpr std::string_view runStart = "run_start";
inline constexpr std::string_view pass = "pass";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view runEnd = "run_end";
// A board of several left the run (it reached the most failures allowed); the others go on.
inline constexpr std::string_view boardLeft = "board_left";
}  // namespace type

// Field names.
namespace field {
inline constexpr const char* type = "type";
inline constexpr const char* schema = "schema";
inline constexpr const char* program = "program";
inline constexpr const char* version = "version";
inline constexpr const char* started = "started";
inline constexpr const char* host = "host";
inline constexpr const char* user = "user";
inline constexpr const char* library = "library";
inline constexpr const char* board = "board";    // run_start: the board; pass: its index
inline constexpr const char* boards = "boards";  // run_start: every board of the run
inline constexpr const char* index = "index";
inline constexpr const char* name = "name";
inline constexpr const char* deviceId = "device_id";
inline constexpr const char* adcs = "adcs";
inline constexpr const char* revision = "revision";
inline constexpr const char* settings = "settings";
inline constexpr const char* rangeCode = "range_code";
inline constexpr const char* range = "range";
inline constexpr const char* differential = "differential";
inline constexpr const char* sleep = "sleep";
inline constexpr const char* intervalMs = "interval_ms";
inline constexpr const char* pass = "pass";
inline constexpr const char* time = "t";
inline constexpr const char* depth = "depth";  // null when the pass ended before reading it
inline constexpr const char* expected = "expected";
inline constexpr const char* ok = "ok";
inline constexpr const char* stuck = "stuck";  // conversions given up still busy
inline constexpr const char* error = "error";  // what ended the pass early; only then
inline constexpr const char* words = "words";
inline constexpr const char* results = "results";  // failing passes only
inline constexpr const char* trace = "trace";      // failing passes only
inline constexpr const char* ended = "ended";
inline constexpr const char* reason = "reason";
inline constexpr const char* passes = "passes";
inline constexpr const char* failed = "failed";
// run_end, when the front end keeps a pass clock: its ticks, and those that started late
// because the passes of the tick before took longer than the interval.
inline constexpr const char* ticks = "ticks";
inline constexpr const char* lateTicks = "late_ticks";
// run_start: the writing process's ID, and the run's random UUID (RFC 4122 version 4).
inline constexpr const char* pid = "pid";
inline constexpr const char* runId = "run_id";
// run_start: what the operator said about the run, each a string or null.
inline constexpr const char* header = "header";
inline constexpr const char* operatorName = "operator";
inline constexpr const char* station = "station";
inline constexpr const char* lot = "lot";
inline constexpr const char* note = "note";
inline constexpr const char* serial = "serial";  // a board's, string or null
// pass: microseconds from the pass's first register access to its end.
inline constexpr const char* wallUs = "wall_us";
// pass: true for a pass that started late, off its clock's cadence (its board's pass
// before, or its tick before, ended after it was due); absent otherwise.
inline constexpr const char* late = "late";
// pass: false for a pass cut short by a second interrupt, whose "ok" is then null.
inline constexpr const char* completed = "completed";
// An element of "results" or "trace" that stands for `repeat` (>= 2) identical
// consecutive lines: {"line": "<text>", "repeat": N}. Every other element is a string.
inline constexpr const char* line = "line";
inline constexpr const char* repeat = "repeat";
// run_start, only in a run with limits on its readings: {"path", "sha256", "rows": [...]},
// each row {"entry", "mode" (absent for both modes), "low", "high", and "marginal_low",
// "marginal_high", "nominal" where given}.
inline constexpr const char* limits = "limits";
inline constexpr const char* path = "path";
inline constexpr const char* sha256 = "sha256";
inline constexpr const char* rows = "rows";
inline constexpr const char* entry = "entry";
inline constexpr const char* mode = "mode";
inline constexpr const char* low = "low";
inline constexpr const char* high = "high";
inline constexpr const char* marginalLow = "marginal_low";
inline constexpr const char* marginalHigh = "marginal_high";
inline constexpr const char* nominal = "nominal";
// pass, only in a run with limits: its readings out of limits, and marginal ones.
inline constexpr const char* outOfLimits = "out_of_limits";
inline constexpr const char* marginal = "marginal";
}  // namespace field

// Why a run ended, the value of run_end's "reason".
enum class EndReason {
    stop,          // Stop pressed in the window
    closed,        // the window closed during the run
    interrupted,   // Ctrl+C (SIGINT)
    passes,        // the number of passes asked for was run
    duration,      // the time asked for has passed
    failure,       // stop at the first failure
    failures,      // the most failures allowed were reached
    recordError,   // the record could not be written
    error,         // anything else that ended the run early
    terminated,    // a termination request (SIGTERM; Ctrl+Break, log-off, shutdown)
    hangup,        // the terminal went away (SIGHUP; the console window closed)
    outputClosed,  // standard output gone
    // The program was ended from within during the run: the driver library (or anything
    // else in the process) called exit() or quick_exit(), which neither front end does
    // while a run is open.
    libraryExit,
};

inline constexpr std::array<std::string_view, 13> endReasonNames = {
    "stop",         "closed", "interrupted", "passes", "duration",      "failure",      "failures",
    "record_error", "error",  "terminated",  "hangup", "output_closed", "library_exit",
};

constexpr std::string_view endReasonName(EndReason reason) {
    return endReasonNames[static_cast<std::size_t>(reason)];
}

constexpr std::optional<EndReason> endReasonFromName(std::string_view name) {
    for (std::size_t i = 0; i < endReasonNames.size(); ++i) {
        if (endReasonNames[i] == name) {
            return static_cast<EndReason>(i);
        }
    }
    return std::nullopt;
}

}  // namespace fifo::record
