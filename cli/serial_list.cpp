/*
 * Turns the text of the serial number option into serial numbers by board index, in two steps.
 * parseSerialList looks at the text alone and fills either single or byIndex; serialsForRun then
 * matches that against the boards of the run. Both stop at the first problem, describe it in error
 * and return nullopt.
 */
#include "cli/serial_list.h"

#include <algorithm>
#include <charconv>

#include "run/run_description.h"

namespace fifo::cli {

namespace {

// Whether `serial` can be a serial number; `error` says why not.
bool checkSerial(std::string_view serial, std::string& error) {
    const std::string problem = run::detailTextProblem(serial, run::maxDetailBytes);
    if (!problem.empty()) {
        error = "serial number '" + std::string(serial) + "': " + problem;
        return false;
    }
    return true;
}

// "INDEX=SN" into `list`.
bool parseItem(std::string_view item, SerialList& list, std::string& error) {
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
        error = "'" + std::string(item) + "' is not INDEX=SN";
        return false;
    }
    const std::string_view indexText = item.substr(0, equals);
    int index = 0;
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: "3x" yields 3 but is refused.
    const auto [end, code] =
        std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
    if (indexText.empty() || code != std::errc{} || end != indexText.data() + indexText.size() ||
        index < 0) {
        error =
            "'" + std::string(indexText) + "' in '" + std::string(item) + "' is not a board index";
        return false;
    }
    const std::string_view serial = item.substr(equals + 1);
    if (!checkSerial(serial, error)) {
        return false;
    }
    // emplace keeps an existing entry and reports false, so "0=A,0=B" fails at its second item.
    if (!list.byIndex.emplace(index, std::string(serial)).second) {
        error = "board " + std::to_string(index) + " is given a serial number twice";
        return false;
    }
    return true;
}

}  // namespace

std::optional<SerialList> parseSerialList(std::string_view text, std::string& error) {
    SerialList list;
    if (text.find('=') == std::string_view::npos) {
        if (!checkSerial(text, error)) {
            return std::nullopt;
        }
        list.single = std::string(text);
        return list;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma, npos makes substr take the whole rest. A trailing comma leaves an empty
        // last item, which parseItem refuses because it has no "=".
        if (!parseItem(text.substr(0, comma), list, error)) {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return list;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::map<int, std::string>> serialsForRun(const SerialList& list,
                                                        const std::vector<int>& boards,
                                                        std::string& error) {
    if (list.single) {
        if (boards.size() != 1) {
            error = "one serial number for a run of " + std::to_string(boards.size()) +
                    " boards; give each board its own as INDEX=SN[,INDEX=SN...]";
            return std::nullopt;
        }
        // The lone serial number takes the index of the one board: "SN" with board 3 gives {3:
        // "SN"}.
        return std::map<int, std::string>{{boards.front(), *list.single}};
    }
    // Only indexes outside the run are refused; a board without a serial number is accepted and
    // simply has no entry.
    for (const auto& [index, serial] : list.byIndex) {
        if (std::find(boards.begin(), boards.end(), index) == boards.end()) {
            error = "board " + std::to_string(index) + " is not one of the boards this run tests";
            return std::nullopt;
        }
    }
    return list.byIndex;
}

}  // namespace fifo::cli
