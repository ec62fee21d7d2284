#include "record/record_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <future>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace fifo::record {

namespace {

using Json = nlohmann::json;
namespace field = record::field;

constexpr std::size_t maxLineBytes = maxRecordLineBytes;

// The fields of a pass line, gathered by a SAX pass without building the object: pass
// lines are nearly all of a record. Other lines are parsed again whole.
struct PassFields {
    std::string type;
    std::optional<std::uint64_t> pass;
    std::optional<std::int64_t> board;
    std::string time;
    bool hasTime = false;
    std::optional<std::uint64_t> depth;
    bool depthNull = false;
    std::optional<std::uint64_t> expected;
    std::optional<bool> ok;
    bool okNull = false;
    std::optional<bool> completed;
    std::uint64_t stuck = 0;
    std::string error;
    std::optional<std::uint64_t> wallUs;
    bool late = false;
    std::optional<std::uint64_t> outOfLimits;
    std::optional<std::uint64_t> marginal;
    std::vector<std::uint32_t> words;
    std::vector<PaneLine> results;
    std::vector<PaneLine> trace;
    std::string problem;  // the first field with a wrong form
};

// The top-level fields a pass line is read for; every other key is skipped.
enum class Key {
    other,
    type,
    pass,
    board,
    time,
    depth,
    expected,
    ok,
    completed,
    stuck,
    error,
    wallUs,
    late,
    outOfLimits,
    marginal,
    words,
    results,
    trace,
    line,
    repeat
};

// What a top-level field of a pass line holds; a value of another JSON type makes the
// line bad. Null stands for a field not given, as in the other lines.
enum class Form { any, text, count, index, boolean, array };

struct KeyName {
    Key key;
    const char* name;
    Form form = Form::any;
};

constexpr KeyName passKeys[] = {
    {Key::type, field::type, Form::text},
    {Key::pass, field::pass, Form::count},
    {Key::board, field::board, Form::index},
    {Key::time, field::time, Form::text},
    {Key::depth, field::depth, Form::count},
    {Key::expected, field::expected, Form::count},
    {Key::ok, field::ok, Form::boolean},
    {Key::completed, field::completed, Form::boolean},
    {Key::stuck, field::stuck, Form::count},
    {Key::error, field::error, Form::text},
    {Key::wallUs, field::wallUs, Form::count},
    {Key::words, field::words, Form::array},
    {Key::results, field::results, Form::array},
    {Key::trace, field::trace, Form::array},
    {Key::late, field::late, Form::boolean},
    {Key::outOfLimits, field::outOfLimits, Form::count},
    {Key::marginal, field::marginal, Form::count},
};
constexpr KeyName paneLineKeys[] = {{Key::line, field::line}, {Key::repeat, field::repeat}};

template <std::size_t N>
const KeyName* keyOf(const std::string& name, const KeyName (&keys)[N]) {
    for (const KeyName& k : keys) {
        if (name == k.name) {
            return &k;
        }
    }
    return nullptr;
}

// "\"passes\" is not a whole number from 0 to 18446744073709551615: -3", the value as it
// stands in the line.
template <typename T>
std::string notInRange(const char* name, std::string_view text, T least, T most) {
    return std::string("\"") + name + "\" is not a whole number from " + std::to_string(least) +
           " to " + std::to_string(most) + ": " + std::string(text);
}

class PassSax {
  public:
    explicit PassSax(PassFields& out) : out_(out) {}

    bool null() {
        if (level_ == 1) {
            out_.depthNull = out_.depthNull || key_ == Key::depth;
            out_.okNull = out_.okNull || key_ == Key::ok;
        } else {
            element();
        }
        return true;
    }
    bool boolean(bool value) {
        if (level_ != 1) {
            element();
        } else if (holds(Form::boolean)) {
            if (key_ == Key::ok) {
                out_.ok = value;
            } else if (key_ == Key::completed) {
                out_.completed = value;
            } else {
                out_.late = value;
            }
        }
        return true;
    }
    bool number_integer(Json::number_integer_t value) {
        if (level_ != 1) {
            element();
        } else if (form_ == Form::count) {
            wrongNumber(std::to_string(value));
        } else if (holds(Form::index)) {
            out_.board = value;
        }
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (level_ != 1) {
            if (inPaneLine() && key3_ == Key::repeat) {
                lines()->back().repeat = value;
            } else {
                element();
            }
            return true;
        }
        if (form_ == Form::index) {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                wrongNumber(std::to_string(value));
            } else {
                out_.board = static_cast<std::int64_t>(value);
            }
            return true;
        }
        if (!holds(Form::count)) {
            return true;
        }
        switch (key_) {
            case Key::pass:
                out_.pass = value;
                break;
            case Key::depth:
                out_.depth = value;
                break;
            case Key::expected:
                out_.expected = value;
                break;
            case Key::stuck:
                out_.stuck = value;
                break;
            case Key::outOfLimits:
                out_.outOfLimits = value;
                break;
            case Key::marginal:
                out_.marginal = value;
                break;
            default:
                out_.wallUs = value;
                break;
        }
        return true;
    }
    bool number_float(Json::number_float_t, const std::string& text) {
        if (level_ != 1) {
            element();
        } else if (form_ == Form::count || form_ == Form::index) {
            wrongNumber(text);
        } else {
            holds(Form::any);
        }
        return true;
    }
    bool string(std::string& value) {
        if (level_ == 1) {
            if (holds(Form::text)) {
                topString(value);
            }
        } else if (level_ == 2 && key_ == Key::words) {
            word(value);
        } else if (level_ == 2 && lines() != nullptr) {
            lines()->push_back(PaneLine{std::move(value), 1});
        } else if (inPaneLine() && key3_ == Key::line) {
            lines()->back().text = std::move(value);
            lineSeen_ = true;
        } else {
            element();
        }
        return true;
    }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        if (level_ == 0) {
            isObject_ = true;
        } else if (level_ == 2 && lines() != nullptr) {
            // {"line": text, "repeat": N}; both checked when the object ends.
            lines()->push_back(PaneLine{std::string(), 0});
            key3_ = Key::other;
            lineSeen_ = false;
        } else if (level_ == 1) {
            holds(Form::any);
        } else {
            element();
        }
        ++level_;
        return true;
    }
    bool end_object() {
        --level_;
        if (level_ == 2 && lines() != nullptr && (lines()->back().repeat == 0 || !lineSeen_)) {
            wrongForm(paneLinesForm);
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (level_ > 1) {
            element();
        } else if (level_ == 1 && holds(Form::array) && key_ == Key::words) {
            out_.words.reserve(16);
        }
        ++level_;
        return true;
    }
    bool end_array() {
        --level_;
        return true;
    }
    bool key(std::string& name) {
        if (level_ == 1) {
            const KeyName* k = keyOf(name, passKeys);
            key_ = k != nullptr ? k->key : Key::other;
            form_ = k != nullptr ? k->form : Form::any;
            name_ = k != nullptr ? k->name : "";
        } else if (level_ == 3) {
            const KeyName* k = keyOf(name, paneLineKeys);
            key3_ = k != nullptr ? k->key : Key::other;
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) {
        // The library's text after its own "[json.exception...] parse error at line 1,
        // column N: " prefix; the record's line number is the reader's to give.
        std::string text = e.what();
        const auto colon = text.find(": ");
        message_ = "at byte " + std::to_string(position) + ": " +
                   (colon != std::string::npos ? text.substr(colon + 2) : text);
        return false;
    }

    bool isObject() const { return isObject_; }
    const std::string& message() const { return message_; }

  private:
    static constexpr const char* paneLinesForm =
        "strings or {\"line\": text, \"repeat\": N} objects";

    // Whether the top-level value just met, of form `form` (Form::any: an object or a
    // fraction), is one to take: a known field's value of another form makes the line
    // bad; an unknown field's value is passed over.
    bool holds(Form form) {
        if (form_ == Form::any) {
            return false;
        }
        if (form_ == form) {
            return true;
        }
        if (form_ == Form::array) {
            wrongForm("an array");
        } else {
            problem(std::string("\"") + name_ + "\" has the wrong type");
        }
        return false;
    }
    // A number where a count or an index belongs that is neither: negative, beyond 64
    // bits, or a fraction.
    void wrongNumber(const std::string& text) {
        if (form_ == Form::index) {
            problem(notInRange(name_, text, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()));
        } else {
            problem(notInRange(name_, text, std::uint64_t{0},
                               std::numeric_limits<std::uint64_t>::max()));
        }
    }
    std::vector<PaneLine>* lines() const {
        if (key_ == Key::results) {
            return &out_.results;
        }
        if (key_ == Key::trace) {
            return &out_.trace;
        }
        return nullptr;
    }
    bool inPaneLine() const { return level_ == 3 && lines() != nullptr && !lines()->empty(); }

    void topString(std::string& value) {
        if (key_ == Key::type) {
            out_.type = std::move(value);
        } else if (key_ == Key::time) {
            out_.hasTime = true;
            out_.time = std::move(value);
        } else {
            out_.error = std::move(value);
        }
    }
    void word(const std::string& text) {
        std::uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
            wrongForm("hexadecimal words");
            return;
        }
        out_.words.push_back(value);
    }
    // A value inside an array or object of a top-level field.
    void element() {
        if (key_ == Key::words) {
            wrongForm("hexadecimal words");
        } else if (lines() != nullptr) {
            wrongForm(paneLinesForm);
        }
    }
    void wrongForm(const char* form) {
        problem(std::string("\"") + name_ + "\" does not hold " + form);
    }
    void problem(std::string what) {
        if (out_.problem.empty()) {
            out_.problem = std::move(what);
        }
    }

    PassFields& out_;
    int level_ = 0;
    bool isObject_ = false;
    Key key_ = Key::other;  // the current top-level key
    Form form_ = Form::any;
    const char* name_ = "";
    Key key3_ = Key::other;  // the current key of a {"line", "repeat"} element
    bool lineSeen_ = false;
    std::string message_;
};

// Why a line's fields do not make one of a record's lines; caught per line so that the
// message gets the line's number.
struct LineProblem {
    std::string what;
};

record::SystemTime timeOf(const std::string& text, const char* name) {
    const auto time = record::parseUtc(text);
    if (!time) {
        throw LineProblem{std::string("\"") + name + "\" is not a UTC time: " + text};
    }
    return *time;
}

template <typename T>
T get(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw LineProblem{std::string("no \"") + key + "\""};
    }
    try {
        return it->get<T>();
    } catch (const Json::exception&) {
        throw LineProblem{std::string("\"") + key + "\" has the wrong type"};
    }
}

// A field that may be absent (older records), null, or of type T.
template <typename T>
std::optional<T> optional(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    try {
        return it->get<T>();
    } catch (const Json::exception&) {
        throw LineProblem{std::string("\"") + key + "\" has the wrong type"};
    }
}

// A whole number from `least` to `most`, never converted on the quiet: a negative count,
// a fraction or a value beyond T makes the line bad, named as it stands in the line.
template <typename T>
T wholeValue(const Json& value, const char* key, T least, T most) {
    bool inRange = false;
    T out{};
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        inRange = std::cmp_greater_equal(v, least) && std::cmp_less_equal(v, most);
        out = static_cast<T>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        inRange = std::cmp_greater_equal(v, least) && std::cmp_less_equal(v, most);
        out = static_cast<T>(v);
    } else if (!value.is_binary()) {
        throw LineProblem{std::string("\"") + key + "\" has the wrong type"};
    }
    if (!inRange) {
        // A fraction was kept as its text (see FractionsAsText); an integer's text is
        // its value's.
        const std::string text =
            value.is_binary() ? std::string(value.get_binary().begin(), value.get_binary().end())
                              : value.dump();
        throw LineProblem{notInRange(key, text, least, most)};
    }
    return out;
}

template <typename T>
T whole(const Json& object, const char* key, T least = std::numeric_limits<T>::min(),
        T most = std::numeric_limits<T>::max()) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw LineProblem{std::string("no \"") + key + "\""};
    }
    return wholeValue(*it, key, least, most);
}

// A whole number that may be absent (older records) or null.
template <typename T>
std::optional<T> optionalWhole(const Json& object, const char* key,
                               T least = std::numeric_limits<T>::min(),
                               T most = std::numeric_limits<T>::max()) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return wholeValue(*it, key, least, most);
}

std::optional<std::uint32_t> hexOf(const Json& board, const char* key) {
    const auto text = optional<std::string>(board, key);
    if (!text) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    if (error != std::errc{} || end != text->data() + text->size()) {
        throw LineProblem{std::string("\"") + key + "\" is not hexadecimal: " + *text};
    }
    return value;
}

record::BoardInfo boardOf(const Json& board) {
    record::BoardInfo info;
    info.index = whole<int>(board, field::index);
    info.name = get<std::string>(board, field::name);
    info.deviceId = hexOf(board, field::deviceId);
    info.adcs = whole<int>(board, field::adcs);
    info.revision = hexOf(board, field::revision);
    info.serial = optional<std::string>(board, field::serial);
    return info;
}

RecordSettings settingsOf(const Json& s) {
    RecordSettings out;
    out.board = optionalWhole<std::int64_t>(s, field::board).value_or(0);
    // The data word's three bits of range code.
    out.rangeCode = whole<int>(s, field::rangeCode, 0, 7);
    out.range = optional<std::string>(s, field::range).value_or("");
    out.differential = get<bool>(s, field::differential);
    out.sleep = get<bool>(s, field::sleep);
    out.intervalMs = whole<std::int64_t>(s, field::intervalMs);
    return out;
}

record::EndReason reasonOf(const Json& line) {
    const std::string name = get<std::string>(line, field::reason);
    const auto reason = record::endReasonFromName(name);
    if (!reason) {
        throw LineProblem{"unknown end reason \"" + name + "\""};
    }
    return *reason;
}

// A number of volts: the reader keeps a number with a fraction or an exponent as its
// text (see FractionsAsText), a whole number as itself.
double realOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw LineProblem{std::string("no \"") + key + "\""};
    }
    double value = 0;
    if (it->is_binary()) {
        const std::string text(it->get_binary().begin(), it->get_binary().end());
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size()) {
            throw LineProblem{std::string("\"") + key + "\" is not a number: " + text};
        }
    } else if (it->is_number()) {
        value = it->get<double>();
    } else {
        throw LineProblem{std::string("\"") + key + "\" has the wrong type"};
    }
    return value;
}

std::optional<double> optionalReal(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return realOf(object, key);
}

limits::Limits limitsOf(const Json& l) {
    limits::Limits out;
    out.path = get<std::string>(l, field::path);
    out.sha256 = get<std::string>(l, field::sha256);
    for (const Json& r : get<Json::array_t>(l, field::rows)) {
        if (!r.is_object()) {
            throw LineProblem{"a row of \"limits\" is not an object"};
        }
        limits::Row row;
        row.entry = whole<int>(r, field::entry, 0, 15);
        const std::string mode = optional<std::string>(r, field::mode).value_or("");
        const auto parsed = limits::modeFromName(mode);
        if (!parsed) {
            throw LineProblem{"a row of \"limits\" has the unknown mode \"" + mode + "\""};
        }
        row.mode = *parsed;
        row.low = realOf(r, field::low);
        row.high = realOf(r, field::high);
        row.marginalLow = optionalReal(r, field::marginalLow);
        row.marginalHigh = optionalReal(r, field::marginalHigh);
        row.nominal = optionalReal(r, field::nominal);
        out.rows.push_back(row);
    }
    if (const std::string fault = limits::rowsFault(out.rows); !fault.empty()) {
        throw LineProblem{"\"limits\": " + fault};
    }
    return out;
}

RunStartLine runStartOf(const Json& line) {
    const int schema = whole<int>(line, field::schema);
    if (schema != record::schemaVersion) {
        throw LineProblem{"schema " + std::to_string(schema) + ", this program reads schema " +
                          std::to_string(record::schemaVersion)};
    }
    RunStartLine start;
    start.program = get<std::string>(line, field::program);
    start.version = get<std::string>(line, field::version);
    start.started = timeOf(get<std::string>(line, field::started), field::started);
    start.host = optional<std::string>(line, field::host).value_or("");
    start.user = optional<std::string>(line, field::user).value_or("");
    start.library = optional<std::string>(line, field::library).value_or("");
    start.pid = optionalWhole<std::int64_t>(line, field::pid);
    start.runId = optional<std::string>(line, field::runId);
    if (const auto header = optional<Json::object_t>(line, field::header)) {
        const Json h(*header);
        start.header = RunHeader{
            optional<std::string>(h, field::operatorName), optional<std::string>(h, field::station),
            optional<std::string>(h, field::lot), optional<std::string>(h, field::note)};
    }
    if (line.contains(field::boards)) {
        for (const Json& board : get<Json::array_t>(line, field::boards)) {
            start.boards.push_back(boardOf(board));
        }
    } else {
        start.boards.push_back(boardOf(get<Json>(line, field::board)));
    }
    if (start.boards.empty()) {
        throw LineProblem{"run_start names no board"};
    }
    if (const auto settings = optional<Json::object_t>(line, field::settings)) {
        start.settings = settingsOf(Json(*settings));
    }
    if (const auto l = optional<Json::object_t>(line, field::limits)) {
        start.limits = limitsOf(Json(*l));
    }
    return start;
}

RunEndLine runEndOf(const Json& line) {
    RunEndLine end;
    end.reason = reasonOf(line);
    end.ended = timeOf(get<std::string>(line, field::ended), field::ended);
    end.passes = optionalWhole<std::uint64_t>(line, field::passes);
    end.failed = optionalWhole<std::uint64_t>(line, field::failed);
    end.ticks = optionalWhole<std::uint64_t>(line, field::ticks);
    end.lateTicks = optionalWhole<std::uint64_t>(line, field::lateTicks);
    return end;
}

BoardLeftLine boardLeftOf(const Json& line) {
    BoardLeftLine left;
    left.board = whole<std::int64_t>(line, field::board);
    left.time = timeOf(get<std::string>(line, field::time), field::time);
    left.reason = reasonOf(line);
    left.passes = whole<std::uint64_t>(line, field::passes);
    left.failed = whole<std::uint64_t>(line, field::failed);
    return left;
}

SettingsLine settingsLineOf(const Json& line) {
    return SettingsLine{timeOf(get<std::string>(line, field::time), field::time),
                        settingsOf(get<Json>(line, field::settings))};
}

std::uint32_t word32(std::uint64_t value, const char* name) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw LineProblem{notInRange(name, std::to_string(value), std::uint32_t{0},
                                     std::numeric_limits<std::uint32_t>::max())};
    }
    return static_cast<std::uint32_t>(value);
}

PassLine passOf(PassFields& f) {
    if (!f.problem.empty()) {
        throw LineProblem{f.problem};
    }
    const bool completed = f.completed.value_or(true);
    if (!f.pass || !f.hasTime || !f.expected || (!f.ok && !(f.okNull && !completed)) ||
        (!f.depth && !f.depthNull)) {
        throw LineProblem{
            "a pass line lacks one of \"pass\", \"t\", \"depth\", \"expected\", \"ok\""};
    }
    PassLine pass;
    pass.board = f.board.value_or(0);
    pass.pass = *f.pass;
    pass.time = timeOf(f.time, field::time);
    if (f.depth) {
        pass.depth = word32(*f.depth, field::depth);
    }
    pass.expected = word32(*f.expected, field::expected);
    pass.verdict = !completed ? PassVerdict::notCompleted
                   : *f.ok    ? PassVerdict::good
                              : PassVerdict::failed;
    pass.stuck = word32(f.stuck, field::stuck);
    pass.error = std::move(f.error);
    pass.words = std::move(f.words);
    pass.results = std::move(f.results);
    pass.trace = std::move(f.trace);
    pass.wallUs = f.wallUs;
    pass.late = f.late;
    if (f.outOfLimits) {
        pass.outOfLimits = word32(*f.outOfLimits, field::outOfLimits);
    }
    if (f.marginal) {
        pass.marginal = word32(*f.marginal, field::marginal);
    }
    return pass;
}

// Builds a line's object as the library does, but for a number with a fraction or an
// exponent, which no field of these lines holds: it is kept as its text as it stands in
// the line (a binary value, which no field's type accepts), for the message that names
// it. The line has been parsed once already, so no error is left to meet.
class FractionsAsText {
  public:
    explicit FractionsAsText(Json& out) : dom_(out, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t, const std::string& text) {
        Json::binary_t raw(std::vector<std::uint8_t>(text.begin(), text.end()));
        return dom_.binary(raw);
    }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t p, const std::string& t, const nlohmann::detail::exception& e) {
        return dom_.parse_error(p, t, e);
    }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

// Every line but a pass, parsed on the worker too: rare, so kept apart.
using OtherLine = std::variant<RunStartLine, SettingsLine, BoardLeftLine, RunEndLine>;

// One line, parsed on a worker thread.
struct ParsedLine {
    enum class Kind {
        notObject,  // not a JSON object: torn, or no record
        tooLong,    // longer than maxLineBytes: no line of a record
        bad,        // an object whose fields make no record line
        untyped,    // no "type"
        unknown,    // a line type of a later writer with the same schema: skipped
        pass,
        other,
    };
    Kind kind = Kind::notObject;
    std::string problem;
    PassLine pass;
    bool boardNamed = false;  // the pass line has "board" (older ones of one board do not)
    std::unique_ptr<OtherLine> other;
};

void parseOther(std::string_view text, const std::string& type, ParsedLine& out) {
    Json line;
    FractionsAsText dom(line);
    Json::sax_parse(text.begin(), text.end(), &dom);
    out.kind = ParsedLine::Kind::other;
    if (type == record::type::runStart) {
        out.other = std::make_unique<OtherLine>(runStartOf(line));
    } else if (type == record::type::runEnd) {
        out.other = std::make_unique<OtherLine>(runEndOf(line));
    } else if (type == record::type::settings) {
        out.other = std::make_unique<OtherLine>(settingsLineOf(line));
    } else if (type == record::type::boardLeft) {
        out.other = std::make_unique<OtherLine>(boardLeftOf(line));
    } else {
        out.kind = ParsedLine::Kind::unknown;
    }
}

void parseLine(std::string_view text, ParsedLine& out) {
    PassFields fields;
    PassSax sax(fields);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (!parsed || !sax.isObject()) {
        out.problem = parsed ? "not a JSON object" : "not JSON " + sax.message();
        return;
    }
    try {
        if (fields.type.empty()) {
            out.kind = ParsedLine::Kind::untyped;
        } else if (fields.type == record::type::pass) {
            out.kind = ParsedLine::Kind::pass;
            out.boardNamed = fields.board.has_value();
            out.pass = passOf(fields);
        } else {
            parseOther(text, fields.type, out);
        }
    } catch (const LineProblem& problem) {
        out.kind = ParsedLine::Kind::bad;
        out.problem = problem.what;
    }
}

// Parses the lines of `text` (each ended by LF, but for an unended last one).
std::vector<ParsedLine> parseLines(std::string_view text) {
    std::vector<ParsedLine> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back();
        if (std::min(end, text.size()) > maxLineBytes) {
            lines.back().kind = ParsedLine::Kind::tooLong;
        } else {
            parseLine(text.substr(0, end), lines.back());
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Takes the parsed lines in order: the torn-line rule and the record's shape.
class Reader {
  public:
    Reader(std::string name, RecordVisitor& visitor, const ReadFrom& from)
        : name_(std::move(name)),
          visitor_(visitor),
          number_(from.lines),
          started_(from.lines > 0),
          open_(from.openRunBoards.has_value()),
          boards_(from.openRunBoards.value_or(std::vector<std::int64_t>{})) {}

    // A line that is no JSON object is tolerated as torn (cut short by a crash) when it
    // is the file's last or the next line starts a run, as after a crash a later run
    // appends to the same file.
    void line(ParsedLine& parsed) {
        ++number_;
        const bool startsRun = parsed.kind == ParsedLine::Kind::other &&
                               std::holds_alternative<RunStartLine>(*parsed.other);
        if (pendingBad_) {
            if (!startsRun) {
                throw RecordError(*pendingBad_);
            }
            visitor_.tornLine(number_ - 1);
            pendingBad_.reset();
        }
        switch (parsed.kind) {
            case ParsedLine::Kind::notObject:
                pendingBad_ = where() + parsed.problem;
                return;
            case ParsedLine::Kind::tooLong:
                tooLongHere();
            case ParsedLine::Kind::bad:
                fail(parsed.problem);
            case ParsedLine::Kind::untyped:
                fail("no \"type\"");
            case ParsedLine::Kind::unknown:
                inRun();
                return;
            case ParsedLine::Kind::pass:
                passLine(parsed.pass, parsed.boardNamed);
                return;
            case ParsedLine::Kind::other:
                std::visit([this](auto& line) { otherLine(line); }, *parsed.other);
                return;
        }
    }

    // The line after the last one taken has grown beyond maxLineBytes without its end.
    [[noreturn]] void tooLong() {
        ++number_;
        tooLongHere();
    }

    void finish() {
        if (number_ == 0) {
            throw RecordError(name_ + ": empty, not a record");
        }
        if (pendingBad_) {
            if (!started_) {
                throw RecordError(*pendingBad_);
            }
            visitor_.tornLine(number_);
        }
    }

  private:
    std::string where() const { return name_ + ":" + std::to_string(number_) + ": "; }

    [[noreturn]] void fail(const std::string& what) const { throw RecordError(where() + what); }

    [[noreturn]] void tooLongHere() const { fail(tooLongText); }

    // A line that belongs to an open run.
    void inRun() const {
        if (!started_) {
            fail("the record does not begin with run_start");
        }
        if (!open_) {
            fail("a line after run_end, before the next run_start");
        }
    }

    void knownBoard(std::int64_t board, const char* what) const {
        if (std::find(boards_.begin(), boards_.end(), board) == boards_.end()) {
            fail(std::string("a ") + what + " of board " + std::to_string(board) +
                 ", which run_start does not name");
        }
    }

    void passLine(PassLine& pass, bool boardNamed) {
        inRun();
        if (!boardNamed) {
            pass.board = boards_.front();
        }
        knownBoard(pass.board, "pass");
        visitor_.pass(pass, number_);
    }

    void otherLine(const RunStartLine& start) {
        started_ = true;
        open_ = true;
        boards_.clear();
        for (const record::BoardInfo& board : start.boards) {
            boards_.push_back(board.index);
        }
        visitor_.runStart(start, number_);
    }
    void otherLine(const SettingsLine& settings) {
        inRun();
        visitor_.settings(settings, number_);
    }
    void otherLine(const BoardLeftLine& left) {
        inRun();
        knownBoard(left.board, "board_left");
        visitor_.boardLeft(left, number_);
    }
    void otherLine(const RunEndLine& end) {
        inRun();
        open_ = false;
        visitor_.runEnd(end, number_);
    }

    std::string name_;
    RecordVisitor& visitor_;
    std::uint64_t number_ = 0;
    bool started_ = false;
    bool open_ = false;
    std::vector<std::int64_t> boards_;       // the open run's board indexes
    std::optional<std::string> pendingBad_;  // the message for the line before
};

// Tallies each run as the report and JUnit show it.
class SummaryVisitor : public RecordVisitor {
  public:
    void runStart(const RunStartLine& start, std::uint64_t) override {
        contents.runs.push_back(summaryOf(start));
    }
    void pass(const PassLine& pass, std::uint64_t) override {
        record::RunSummary& run = contents.runs.back();
        if (pass.verdict != PassVerdict::notCompleted) {
            for (record::BoardTally& tally : run.boards) {
                if (tally.board.index == pass.board) {
                    tally.add(pass.facts());
                    break;
                }
            }
        }
        run.ended = pass.time;
    }
    void runEnd(const RunEndLine& end, std::uint64_t) override {
        contents.runs.back().reason = end.reason;
        contents.runs.back().ended = end.ended;
    }
    void tornLine(std::uint64_t line) override { contents.tornLine = line; }

    RecordContents contents;
};

}  // namespace

record::RunSummary summaryOf(const RunStartLine& start) {
    record::RunSummary run;
    run.program = start.program;
    run.version = start.version;
    run.host = start.host;
    run.library = start.library;
    run.started = start.started;
    run.ended = start.started;
    for (const record::BoardInfo& board : start.boards) {
        run.boards.push_back(record::BoardTally(board));
    }
    return run;
}

std::string hashText(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[hash & 0xFu];
        hash >>= 4;
    }
    return text;
}

std::string runIdOf(const RunStartLine& start) {
    if (start.runId) {
        return *start.runId;
    }
    return "r-" + hashText(record::formatUtc(start.started) + "\n" + start.host + "\n" +
                           start.user + "\n" + start.program + "\n" + start.version + "\n" +
                           start.library + "\n" + std::to_string(start.pid.value_or(0)));
}

void readRecord(std::istream& in, const std::string& name, RecordVisitor& visitor) {
    readRecord(in, name, visitor, ReadFrom{});
}

void readRecord(std::istream& in, const std::string& name, RecordVisitor& visitor,
                const ReadFrom& from) {
    // The lines of each chunk are parsed on `workers` threads, a part each, and then
    // taken in their order: parsing is nearly all the work.
    constexpr std::size_t chunk = 8 << 20;
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    Reader reader(name, visitor, from);
    // Allocated once and never cleared: each chunk is read in behind the unfinished line
    // of the one before. `used` bytes of it hold data.
    std::string buffer(chunk, '\0');
    std::size_t used = 0;
    std::size_t start = 0;  // first byte of the line not yet read
    bool end = false;
    while (!end) {
        // Keep the unfinished line, then append the next chunk.
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                  buffer.begin() + static_cast<std::ptrdiff_t>(used), buffer.begin());
        used -= start;
        if (buffer.size() < used + chunk) {
            buffer.resize(used + chunk);  // a line longer than a chunk
        }
        errno = 0;
        in.read(buffer.data() + used, static_cast<std::streamsize>(chunk));
        used += static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            const int reason = errno;  // the C library's, as the stream's read left it
            throw RecordError(
                name + ": cannot be read" +
                (reason != 0 ? ": " + std::generic_category().message(reason) : std::string()));
        }
        end = in.gcount() == 0 || in.eof();
        // Whole lines only, but at the end of the file also an unended last line.
        const std::string_view data(buffer.data(), used);
        const std::size_t lastLf = data.rfind('\n');
        const std::size_t whole = end ? used : (lastLf == std::string_view::npos ? 0 : lastLf + 1);
        const std::string_view region(buffer.data(), whole);
        std::vector<std::future<std::vector<ParsedLine>>> parts;
        std::size_t from = 0;
        for (unsigned w = 1; w <= workers && from < region.size(); ++w) {
            std::size_t to = region.size() * w / workers;
            if (w < workers) {
                const std::size_t lf = region.find('\n', std::max(to, from));
                to = lf == std::string_view::npos ? region.size() : lf + 1;
            } else {
                to = region.size();
            }
            parts.push_back(
                std::async(std::launch::async, parseLines, region.substr(from, to - from)));
            from = to;
        }
        for (auto& part : parts) {
            for (ParsedLine& line : part.get()) {
                reader.line(line);
            }
        }
        start = whole;
        if (used - start > maxLineBytes) {
            reader.tooLong();
        }
    }
    reader.finish();
}

RecordContents readRecord(std::istream& in, const std::string& name) {
    SummaryVisitor summary;
    readRecord(in, name, summary);
    if (summary.contents.runs.empty()) {
        throw RecordError(name + ": the record does not begin with run_start");
    }
    return std::move(summary.contents);
}

}  // namespace fifo::record
