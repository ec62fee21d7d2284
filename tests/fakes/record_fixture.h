/*
 * Builds the text of a run record as JSON lines, so that a suite can join the returned strings
 * into a whole record. Small builders supply the times, board, settings and words, the line
 * builders put them into objects of healthy defaults, and several take an `extra` object whose
 * fields are laid over those defaults. Nothing is shared between calls or checked across lines:
 * pass numbers, times and the totals of the closing lines are the caller's to keep consistent.
 */
#pragma once

// Small hand-written records for the report's suites, each line in the record format
// as its writer writes it (README, "Run records"), fields set per case.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fifo::test::fixture {

using Json = nlohmann::ordered_json;

// "2026-12-15T09:30:00.000Z" plus `ms` milliseconds (under an hour).
inline std::string at(int ms) {
    // The hour is fixed and the minutes wrap at 60, so 3600000 ms gives the same text as 0.
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-15T09:%02d:%02d.%03dZ", ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

inline std::string line(const Json& object) {
    // dump() without an indent escapes newlines inside strings, so each object stays on one line;
    // it throws on text that is not valid UTF-8.
    return object.dump() + "\n";
}

// Fields set over a line's defaults.
inline Json with(Json base, const Json& extra) {
    // The default `extra` of the callers is JSON null, which leaves the base as it is.
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            // A known key keeps its place in the ordered object and a new one goes last. The merge
            // is shallow: a nested object such as "settings" is replaced whole.
            base[it.key()] = it.value();
        }
    }
    return base;
}

inline Json board(int index, const std::string& name, const Json& serial = nullptr, int adcs = 2) {
    return Json{
        {"index", index}, {"name", name},           {"device_id", adcs == 2 ? "4230" : "4234"},
        {"adcs", adcs},   {"revision", "00031507"}, {"serial", serial}};
}

inline Json settings(int rangeCode = 1) {
    static const char* const captions[] = {"±12V",   "±5V",     "±2.5V",      "±1.25V",
                                           "±.625V", "±.3125V", "(reserved)", "±10V"};
    // The mask keeps the lookup within the eight captions, while "range_code" keeps the value
    // given: 9 is written as 9 with the caption of code 1.
    return Json{{"board", 0},
                {"range_code", rangeCode},
                {"range", captions[rangeCode & 7]},
                {"differential", false},
                {"sleep", true},
                {"interval_ms", 100}};
}

// `boards` must not be empty: its first entry also becomes "board".
inline std::string runStart(const std::vector<Json>& boards, const Json& extra = nullptr) {
    return line(with(Json{{"type", "run_start"},
                          {"schema", 1},
                          {"program", "fifo-depth-cli"},
                          {"version", "1.0.0"},
                          {"started", at(0)},
                          {"host", "bench7"},
                          {"user", "ops"},
                          {"library", "/usr/lib/libBRAXEL.so"},
                          {"board", boards.front()},
                          {"boards", boards},
                          {"settings", settings()}},
                     extra));
}

// The sixteen words of a healthy two-ADC pass on range code 1.
inline Json healthyWords(int count = 16) {
    // An explicit array, so that a count of 0 gives [] and not null.
    Json words = Json::array();
    for (int i = 0; i < count; ++i) {
        char hex[16];
        // Range code 1 sits above a 16-bit sample: the first word is 0x10000 | 1000, "103E8", and
        // the sixteenth "13E80". Samples fit their 16 bits up to a count of 65.
        std::snprintf(hex, sizeof hex, "%X", 0x10000u | (1000u * static_cast<unsigned>(i + 1)));
        words.push_back(hex);
    }
    return words;
}

inline std::string pass(int board, std::uint64_t n, int ms, const Json& extra = nullptr) {
    // "ok", "depth" and "words" are independent defaults, so a case that changes one sets the
    // others too.
    return line(with(Json{{"type", "pass"},
                          {"board", board},
                          {"pass", n},
                          {"t", at(ms)},
                          {"depth", 16},
                          {"expected", 16},
                          {"ok", true},
                          {"stuck", 0},
                          {"words", healthyWords()}},
                     extra));
}

// A pass whose depth came out one short, with its results and trace.
inline std::string shortPass(int board, std::uint64_t n, int ms, const Json& extra = nullptr) {
    // Fifteen words and the "0" keep the list at the expected sixteen while the depth reads 15,
    // the 0000000F of the trace.
    Json words = healthyWords(15);
    words.push_back("0");  // the beyond-depth read of an empty FIFO
    const std::string header = "PASS: " + std::to_string(n);
    return pass(
        board, n, ms,
        with(Json{{"depth", 15},
                  {"ok", false},
                  {"words", words},
                  {"results", {"", header, "Error, FIFO has wrong amount of data: 15 != 16"}},
                  {"trace", {"", header, "+28 >> 0000000F : Check ADC FIFO Depth"}}},
             extra));
}

inline std::string boardLeft(int board, int ms, int passes, int failed) {
    return line(Json{{"type", "board_left"},
                     {"board", board},
                     {"t", at(ms)},
                     {"reason", "failures"},
                     {"passes", passes},
                     {"failed", failed}});
}

inline std::string settingsLine(int ms, int rangeCode) {
    return line(Json{{"type", "settings"}, {"t", at(ms)}, {"settings", settings(rangeCode)}});
}

inline std::string runEnd(int ms, int passes, int failed, const Json& extra = nullptr) {
    // The totals are written as given, not counted from pass lines; a run that ended otherwise
    // sets "reason" through `extra`.
    return line(with(Json{{"type", "run_end"},
                          {"ended", at(ms)},
                          {"reason", "passes"},
                          {"passes", passes},
                          {"failed", failed}},
                     extra));
}

}  // namespace fifo::test::fixture
