/*
 * Encodes the entries of a run record as JSON Lines and condenses a pass into the facts that the
 * tally takes. recordLine hands the variant's current alternative to the toJson overload for its
 * type, which builds an ordered object from the small helpers above it, and then prints that
 * object on one line. Because the JSON type keeps insertion order, the order of the assignments is
 * the order of the fields in the file. A value that is missing is either written as null or its
 * field is left out, depending on the field, and readers can tell these apart.
 */
#include "record/record_lines.h"

#include <nlohmann/json.hpp>

#include "common/text_format.h"

namespace fifo::record {

namespace {

using Json = nlohmann::ordered_json;

// A minimum, not a fixed width: 0x12 is padded to the digits 0012, while 0x12345 keeps all five of
// its digits.
constexpr int deviceIdMinDigits = 4;
constexpr int revisionDigits = 8;

// Hexadecimal with at least `digits` digits, or null when the value was not read.
Json hexOrNull(const std::optional<std::uint32_t>& value, int digits) {
    return value ? Json(common::formatHex(*value, digits)) : Json();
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

Json settingsJson(const RecordSettings& s) {
    return Json{{field::board, s.board}, {field::rangeCode, s.rangeCode},
                {field::range, s.range}, {field::differential, s.differential},
                {field::sleep, s.sleep}, {field::intervalMs, s.intervalMs}};
}

Json limitsJson(const limits::Limits& l) {
    Json rows = Json::array();
    for (const limits::Row& row : l.rows) {
        Json r{{field::entry, row.entry}};
        // A row for both modes has no "mode" field, so its absence carries that meaning.
        if (row.mode != limits::Mode::both) {
            r[field::mode] = limits::modeName(row.mode);
        }
        r[field::low] = row.low;
        r[field::high] = row.high;
        // These three are left out when not given, rather than written as null as the header's
        // texts are.
        for (const auto& [name, value] : {std::pair{field::marginalLow, row.marginalLow},
                                          std::pair{field::marginalHigh, row.marginalHigh},
                                          std::pair{field::nominal, row.nominal}}) {
            if (value) {
                r[name] = *value;
            }
        }
        rows.push_back(std::move(r));
    }
    return Json{{field::path, l.path}, {field::sha256, l.sha256}, {field::rows, std::move(rows)}};
}

template <typename T>
Json valueOrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

Json toJson(const RunStartLine& e) {
    Json boards = Json::array();
    for (const record::BoardInfo& board : e.boards) {
        boards.push_back(boardJson(board));
        // back() is the board object just appended, so the limits end up inside it; a board
        // without an entry gets no "limits" field.
        if (const auto found = e.boardLimits.find(board.index); found != e.boardLimits.end()) {
            boards.back()[field::limits] = limitsJson(found->second);
        }
    }
    Json line{{field::type, record::type::runStart},
              {field::schema, record::schemaVersion},
              {field::program, e.program},
              {field::version, e.version},
              {field::started, record::formatUtc(e.started)},
              {field::host, e.host},
              {field::user, e.user},
              {field::pid, valueOrNull(e.pid)},
              {field::runId, valueOrNull(e.runId)},
              {field::library, e.library}};
    line[field::header] = e.header ? headerJson(*e.header) : Json();
    // "board" names the first board, "boards" every board of the run.
    line[field::board] = e.boards.empty() ? Json() : boards[0];
    // The first board has to be copied out before this move, which takes the elements out of the
    // array.
    line[field::boards] = std::move(boards);
    line[field::settings] = e.settings ? settingsJson(*e.settings) : Json();
    if (e.limits) {
        line[field::limits] = limitsJson(*e.limits);
    }
    return line;
}

Json toJson(const PassLine& e) {
    const bool completed = e.verdict != PassVerdict::notCompleted;
    Json words = Json::array();
    std::string hex;
    for (const std::uint32_t word : e.words) {
        // appendHex adds to the text it is given, so the buffer must be emptied for each word, or
        // every word would also contain those before it.
        hex.clear();
        common::appendHex(hex, word);
        words.push_back(hex);
    }
    Json line{{field::type, record::type::pass},
              {field::board, e.board},
              {field::pass, e.pass},
              {field::time, record::formatUtc(e.time)}};
    line[field::depth] = valueOrNull(e.depth);
    line[field::expected] = e.expected;
    // Three states: true for good, false for failed, and null for a pass cut short, which also
    // gets "completed": false below.
    line[field::ok] = completed ? Json(e.verdict == PassVerdict::good) : Json();
    if (!completed) {
        line[field::completed] = false;
    }
    line[field::stuck] = e.stuck;
    line[field::wallUs] = valueOrNull(e.wallUs);
    if (e.late) {
        line[field::late] = true;
    }
    if (!e.error.empty()) {
        line[field::error] = e.error;
    }
    if (e.outOfLimits) {
        line[field::outOfLimits] = *e.outOfLimits;
    }
    if (e.marginal) {
        line[field::marginal] = *e.marginal;
    }
    line[field::words] = std::move(words);
    // A pass cut short keeps its results and trace too, not just a failed one; with no lines they
    // are empty arrays.
    if (e.verdict != PassVerdict::good) {
        line[field::results] = record::linesJson(e.results);
        line[field::trace] = record::linesJson(e.trace);
    }
    return line;
}

Json toJson(const SettingsLine& e) {
    Json line{{field::type, record::type::settings}, {field::time, record::formatUtc(e.time)}};
    line[field::settings] = settingsJson(e.settings);
    return line;
}

Json toJson(const BoardLeftLine& e) {
    return Json{{field::type, record::type::boardLeft},
                {field::board, e.board},
                {field::time, record::formatUtc(e.time)},
                {field::reason, record::endReasonName(e.reason)},
                {field::passes, e.passes},
                {field::failed, e.failed}};
}

Json toJson(const RunEndLine& e) {
    Json line{{field::type, record::type::runEnd},
              {field::ended, record::formatUtc(e.ended)},
              {field::reason, record::endReasonName(e.reason)},
              {field::passes, valueOrNull(e.passes)},
              {field::failed, valueOrNull(e.failed)}};
    // The two tick counts are written together or not at all: without ticks a late count is
    // dropped, and with ticks a missing late count becomes 0.
    if (e.ticks) {
        line[field::ticks] = *e.ticks;
        line[field::lateTicks] = e.lateTicks.value_or(0);
    }
    return line;
}

}  // namespace

std::string recordLine(const RecordLine& entry) {
    const Json json = std::visit([](const auto& e) { return toJson(e); }, entry);
    // An indent of -1 puts the whole object on one line, and line breaks within texts are escaped,
    // so the LF added below is the only one. Non-ASCII text stays as UTF-8. The replace handler
    // matters because dump would otherwise throw on invalid UTF-8, and the entry would not be
    // encoded.
    std::string line = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

record::PassFacts PassLine::facts() const {
    record::PassFacts f;
    f.pass = pass;
    f.time = time;
    // Only a failed verdict clears this, so a pass cut short carries true as well.
    f.ok = verdict != PassVerdict::failed;
    f.depth = depth;
    f.expected = expected;
    f.stuck = stuck;
    f.error = error;
    f.late = late;
    f.outOfLimits = outOfLimits.value_or(0);
    f.marginal = marginal.value_or(0);
    // Results are searched only when a reading was out of limits, and the search stops at the
    // first line with the limit prefix. If none has it, firstLimitLine keeps its initial value.
    if (f.outOfLimits > 0) {
        for (const PaneLine& line : results) {
            if (line.text.starts_with(limits::limitLineStart)) {
                f.firstLimitLine = line.text;
                break;
            }
        }
    }
    return f;
}

const limits::Limits* RunStartLine::limitsOf(std::int64_t board) const {
    if (limits) {
        return &*limits;
    }
    const auto found = boardLimits.find(static_cast<int>(board));
    return found == boardLimits.end() ? nullptr : &found->second;
}

}  // namespace fifo::record
