#include "run/record_entry.h"

#include <nlohmann/json.hpp>

#include "board/registers.h"
#include "common/text_format.h"

namespace fifo::run {

namespace {

using Json = nlohmann::ordered_json;
namespace field = record::field;

constexpr int deviceIdMinDigits = 4;
constexpr int revisionDigits = 8;

// Hexadecimal with at least `digits` digits, or null when the value was not read.
Json hexOrNull(const std::optional<std::uint32_t>& value, int digits) {
    return value ? Json(formatHex(*value, digits)) : Json();
}

Json textOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

Json boardJson(const record::BoardInfo& board) {
    return Json{{field::index, board.index},
                {field::name, board.name},
                {field::deviceId, hexOrNull(board.deviceId, deviceIdMinDigits)},
                {field::adcs, board.adcs},
                {field::revision, hexOrNull(board.revision, revisionDigits)},
                {field::serial, textOrNull(board.serial)}};
}

Json headerJson(const record::RunHeader& header) {
    return Json{{field::operatorName, textOrNull(header.operatorName)},
                {field::station, textOrNull(header.station)},
                {field::lot, textOrNull(header.lot)},
                {field::note, textOrNull(header.note)}};
}

Json settingsJson(const RunSettings& s) {
    const auto code = static_cast<std::size_t>(s.rangeCode) & 0x7u;
    return Json{{field::board, s.board},
                {field::rangeCode, s.rangeCode},
                {field::range, rangeCaptions[code]},
                {field::differential, s.differential},
                {field::sleep, s.sleep},
                {field::intervalMs, s.intervalMs}};
}

Json toJson(const RunStartEntry& e) {
    Json boards = Json::array();
    for (const record::BoardInfo& board : e.boards) {
        boards.push_back(boardJson(board));
    }
    Json line{{field::type, record::type::runStart},
              {field::schema, record::schemaVersion},
              {field::program, e.program},
              {field::version, e.version},
              {field::started, record::formatUtc(e.started)},
              {field::host, e.host},
              {field::user, e.user},
              {field::pid, e.pid},
              {field::runId, e.runId},
              {field::library, e.library}};
    line[field::header] = headerJson(e.header);
    // "board" names the first board, "boards" every board of the run.
    line[field::board] = e.boards.empty() ? Json() : boards[0];
    line[field::boards] = std::move(boards);
    line[field::settings] = settingsJson(e.settings);
    return line;
}

Json toJson(const PassEntry& e) {
    const PassOutcome& o = e.outcome;
    Json words = Json::array();
    std::string hex;
    for (const std::uint32_t word : o.wordsRead()) {
        hex.clear();
        appendHex(hex, word);
        words.push_back(hex);
    }
    Json line{{field::type, record::type::pass},
              {field::board, e.board},
              {field::pass, o.pass},
              {field::time, record::formatUtc(e.time)}};
    line[field::depth] = o.depthRead ? Json(o.depth) : Json();
    line[field::expected] = o.expected;
    line[field::ok] = e.completed ? Json(e.ok) : Json();
    if (!e.completed) {
        line[field::completed] = false;
    }
    line[field::stuck] = o.stuckConversions;
    line[field::wallUs] = e.wallUs;
    if (e.late) {
        line[field::late] = true;
    }
    if (!e.error.empty()) {
        line[field::error] = e.error;
    }
    line[field::words] = std::move(words);
    if (!e.ok || !e.completed) {
        line[field::results] = record::linesJson(e.results);
        line[field::trace] = record::linesJson(e.trace);
    }
    return line;
}

Json toJson(const SettingsEntry& e) {
    Json line{{field::type, record::type::settings}, {field::time, record::formatUtc(e.time)}};
    line[field::settings] = settingsJson(e.settings);
    return line;
}

Json toJson(const BoardLeftEntry& e) {
    return Json{{field::type, record::type::boardLeft},
                {field::board, e.board},
                {field::time, record::formatUtc(e.time)},
                {field::reason, record::endReasonName(e.reason)},
                {field::passes, e.passes},
                {field::failed, e.failed}};
}

Json toJson(const RunEndEntry& e) {
    Json line{{field::type, record::type::runEnd},
              {field::ended, record::formatUtc(e.ended)},
              {field::reason, record::endReasonName(e.reason)},
              {field::passes, e.passes},
              {field::failed, e.failed}};
    if (e.ticks) {
        line[field::ticks] = e.ticks->ticks;
        line[field::lateTicks] = e.ticks->late;
    }
    return line;
}

}  // namespace

std::string recordLine(const RecordEntry& entry) {
    const Json json = std::visit([](const auto& e) { return toJson(e); }, entry);
    std::string line = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

}  // namespace fifo::run
