/*
 * Turns the text of a record, one JSON object per line, into run summaries. readRecord cuts the
 * stream into blocks of whole lines and gives parts of a block to parallel tasks, where parseLine
 * fills a ParsedLine through the SAX handler. The results come back to one thread in file order,
 * because Reader is a state machine: it judges a line by the runs gathered so far, by whether a
 * run is open and by a bad line still pending. Reader::line must therefore see the lines in the
 * file's order, with finish() called last.
 */
#include "report/record_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "record/record_format.h"
#include "record/utc_time.h"

namespace fifo::report {

namespace {

using Json = nlohmann::json;
namespace field = record::field;

// The top-level fields of one line, gathered without building the whole object: pass
// lines are nearly all of a record, and their arrays (words, trace) are not needed.
struct LineFields {
    std::string type;
    std::optional<std::uint64_t> pass;
    // Signed, so that a negative index is kept and passLine can name it in its message.
    std::optional<std::int64_t> board;
    std::optional<record::SystemTime> time;
    // Tells a missing "t" from one that does not parse: passLine reports the two differently.
    bool hasTime = false;
    std::string badTime;  // "t" when it is no UTC time
    std::optional<std::uint64_t> depth;
    // Keeps an explicit null apart from an absent key: passLine accepts the first and rejects the
    // second.
    bool depthNull = false;
    std::optional<std::uint64_t> expected;
    std::optional<bool> ok;
    std::uint64_t stuck = 0;
    std::string error;
};

// Receives the parser's events and keeps the wanted scalars at nesting level 1. In
// {"pass":7,"words":[1,2]} the 7 arrives at level 1 under the key "pass" and is stored, while 1
// and 2 arrive at level 2 and are dropped. The value callbacks return true even for what they
// ignore, since false would stop the parse.
class FieldSax {
  public:
    explicit FieldSax(LineFields& out) : out_(out) {}

    bool null() {
        if (atTop()) {
            out_.depthNull = out_.depthNull || key_ == field::depth;
        }
        return true;
    }
    bool boolean(bool value) {
        if (atTop() && key_ == field::ok) {
            out_.ok = value;
        }
        return true;
    }
    // The library's text parser sends non-negative integers to number_unsigned, so negative ones
    // arrive here. Apart from "board" they are not stored: a pass line with "depth":-1 ends up as
    // one that lacks its depth.
    bool number_integer(Json::number_integer_t value) {
        if (atTop() && key_ == field::board) {
            out_.board = value;
        }
        return value >= 0 ? number_unsigned(static_cast<std::uint64_t>(value)) : true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (!atTop()) {
            return true;
        }
        if (key_ == field::pass) {
            out_.pass = value;
        } else if (key_ == field::board) {
            out_.board = static_cast<std::int64_t>(value);
        } else if (key_ == field::depth) {
            out_.depth = value;
        } else if (key_ == field::expected) {
            out_.expected = value;
        } else if (key_ == field::stuck) {
            out_.stuck = value;
        }
        return true;
    }
    // Fractions are ignored, even for a wanted key: "pass":3.0 leaves the field unset, and
    // passLine then reports it as lacking.
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string& value) {
        if (atTop()) {
            if (key_ == field::type) {
                out_.type = value;
            } else if (key_ == field::time) {
                // Set before the parse, so that a malformed time still counts as present and its
                // text can be quoted from badTime.
                out_.hasTime = true;
                out_.time = record::parseUtc(value);
                if (!out_.time) {
                    out_.badTime = value;
                }
            } else if (key_ == field::error) {
                out_.error = value;
            }
        }
        return true;
    }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        // Looks at the outermost value alone. In [{"type":"pass"}] the array opens first, the
        // object starts at level 1, and the line is not taken for an object.
        if (level_ == 0) {
            isObject_ = true;
        }
        ++level_;
        return true;
    }
    bool end_object() {
        --level_;
        return true;
    }
    bool start_array(std::size_t) {
        ++level_;
        return true;
    }
    bool end_array() {
        --level_;
        return true;
    }
    bool key(std::string& name) {
        if (level_ == 1) {
            key_ = name;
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
        // Makes sax_parse return false, which parseLine turns into the line's problem text.
        return false;
    }

    bool isObject() const { return isObject_; }
    const std::string& message() const { return message_; }

  private:
    bool atTop() const { return level_ == 1; }

    LineFields& out_;
    int level_ = 0;
    bool isObject_ = false;
    std::string key_;
    std::string message_;
};

// One line, parsed on a worker thread: its top-level fields, or why it is no object.
struct ParsedLine {
    // Points into readRecord's buffer, so it is valid only until that buffer is next changed.
    std::string_view text;
    bool object = false;
    std::string problem;  // when not an object
    LineFields fields;
};

// Does not throw for malformed text but records the problem, because whether a bad line is an
// error depends on the line after it, which this task may not have.
void parseLine(std::string_view text, ParsedLine& out) {
    out.text = text;
    FieldSax sax(out.fields);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    out.object = parsed && sax.isObject();
    if (!out.object) {
        out.problem = parsed ? "not a JSON object" : "not JSON " + sax.message();
    }
}

// Parses the lines of `text` (each ended by LF, but for an unended last one).
std::vector<ParsedLine> parseLines(std::string_view text) {
    std::vector<ParsedLine> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back();
        parseLine(text.substr(0, end), lines.back());
        // A final LF adds no extra line, but an empty line between two others does count: "a\n\nb"
        // gives three lines, the second of them no JSON.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Takes the parsed lines in order and builds the runs. It holds back the error of a bad line until
// the next line, or finish(), shows whether the line may be skipped as torn.
class Reader {
  public:
    explicit Reader(std::string name) : name_(std::move(name)) {}

    // One line, without its LF. A line that is no record line is tolerated as torn
    // (cut short by a crash) when it is the file's last or the next line starts a run,
    // as after a crash a later run appends to the same file.
    void line(const ParsedLine& parsed) {
        // Counted before any check, so that messages and tornLine use line numbers from 1.
        ++number_;
        const std::string_view text = parsed.text;
        const LineFields& fields = parsed.fields;
        if (pendingBad_) {
            if (!parsed.object || fields.type != record::type::runStart) {
                throw RecordError(*pendingBad_);
            }
            contents_.tornLine = number_ - 1;
            pendingBad_.reset();
        }
        if (!parsed.object) {
            pendingBad_ = name_ + ":" + std::to_string(number_) + ": " + parsed.problem;
            return;
        }
        if (fields.type == record::type::pass) {
            passLine(fields);
        } else if (fields.type == record::type::runStart) {
            // The run's start and end lines are parsed again as whole objects, since FieldSax did
            // not keep their nested fields.
            runStart(Json::parse(text.begin(), text.end()));
        } else if (fields.type == record::type::runEnd) {
            runEnd(Json::parse(text.begin(), text.end()));
        } else if (fields.type.empty()) {
            fail("no \"type\"");
        } else if (fields.type != record::type::settings) {
            // A line type of a later writer with the same schema: not needed here.
        }
        // Comes after the dispatch, so that a first run_start has already added its run. It
        // catches a leading line of another type, which did not go through currentRun().
        if (contents_.runs.empty()) {
            fail("the record does not begin with run_start");
        }
    }

    RecordContents finish() {
        if (number_ == 0) {
            throw RecordError(name_ + ": empty, not a record");
        }
        if (pendingBad_) {
            // A lone bad line is not a torn record: without a run before it, the file is rejected.
            if (contents_.runs.empty()) {
                throw RecordError(*pendingBad_);
            }
            contents_.tornLine = number_;
        }
        return std::move(contents_);
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw RecordError(name_ + ":" + std::to_string(number_) + ": " + what);
    }

    record::SystemTime timeOf(const std::string& text, const char* fieldName) const {
        const auto time = record::parseUtc(text);
        if (!time) {
            fail(std::string("\"") + fieldName + "\" is not a UTC time: " + text);
        }
        return *time;
    }

    // Turns a missing key or a failed conversion into a RecordError with the file and line, in
    // place of the library's own exception.
    template <typename T>
    T get(const Json& object, const char* key) const {
        const auto it = object.find(key);
        if (it == object.end()) {
            fail(std::string("no \"") + key + "\"");
        }
        try {
            return it->get<T>();
        } catch (const Json::exception&) {
            fail(std::string("\"") + key + "\" has the wrong type");
        }
    }

    record::BoardInfo boardOf(const Json& board) const {
        record::BoardInfo info;
        info.index = get<int>(board, field::index);
        info.name = get<std::string>(board, field::name);
        const auto hex = [&](const char* key) -> std::optional<std::uint32_t> {
            if (const auto it = board.find(key); it != board.end() && it->is_null()) {
                return std::nullopt;  // a board known by its device list entry only
            }
            const std::string text = get<std::string>(board, key);
            std::uint32_t value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value, 16);
            // The whole text must be digits: "3E8" gives 1000, while "0x10" stops at the x and is
            // refused, as is an empty text.
            if (error != std::errc{} || end != text.data() + text.size()) {
                fail(std::string("\"") + key + "\" is not hexadecimal: " + text);
            }
            return value;
        };
        info.deviceId = hex(field::deviceId);
        info.adcs = get<int>(board, field::adcs);
        info.revision = hex(field::revision);
        return info;
    }

    void runStart(const Json& line) {
        const int schema = get<int>(line, field::schema);
        if (schema != record::schemaVersion) {
            fail("schema " + std::to_string(schema) + ", this program reads schema " +
                 std::to_string(record::schemaVersion));
        }
        record::RunSummary run;
        run.program = get<std::string>(line, field::program);
        run.version = get<std::string>(line, field::version);
        run.host = line.value(field::host, "");
        run.library = line.value(field::library, "");
        run.started = timeOf(get<std::string>(line, field::started), field::started);
        // Gives a run without passes or run_end a length of zero; passLine and runEnd move the
        // time on.
        run.ended = run.started;
        // Accepts a list under "boards" or one object under "board"; both end up in run.boards.
        if (line.contains(field::boards)) {
            for (const Json& board : get<Json::array_t>(line, field::boards)) {
                run.boards.push_back(record::BoardTally(boardOf(board)));
            }
        } else {
            run.boards.push_back(record::BoardTally(boardOf(get<Json>(line, field::board))));
        }
        // An empty "boards" list is refused here, and passLine relies on that when it takes the
        // front board.
        if (run.boards.empty()) {
            fail("run_start names no board");
        }
        contents_.runs.push_back(std::move(run));
        // The run before need not have been closed: if it has no run_end, it simply keeps no end
        // reason from this reader.
        open_ = true;
    }

    // Guards the lines that change a run. The reference points into contents_.runs, so it must not
    // be kept past the next runStart.
    record::RunSummary& currentRun() {
        if (contents_.runs.empty()) {
            fail("the record does not begin with run_start");
        }
        if (!open_) {
            fail("a line after run_end, before the next run_start");
        }
        return contents_.runs.back();
    }

    void passLine(const LineFields& f) {
        record::RunSummary& run = currentRun();
        if (!f.pass || !f.hasTime || !f.expected || !f.ok || (!f.depth && !f.depthNull)) {
            fail("a pass line lacks one of \"pass\", \"t\", \"depth\", \"expected\", \"ok\"");
        }
        // A pass that names no board belongs to the first one.
        record::BoardTally* tally = &run.boards.front();
        if (f.board) {
            tally = nullptr;
            for (record::BoardTally& b : run.boards) {
                if (b.board.index == *f.board) {
                    tally = &b;
                }
            }
            if (tally == nullptr) {
                fail("a pass of board " + std::to_string(*f.board) +
                     ", which run_start does not name");
            }
        }
        // Here "t" was a string that did not parse; an absent or non-string one was refused above.
        if (!f.time) {
            fail(std::string("\"") + field::time + "\" is not a UTC time: " + f.badTime);
        }
        record::PassFacts facts;
        facts.pass = *f.pass;
        facts.time = *f.time;
        facts.ok = *f.ok;
        if (f.depth) {
            facts.depth = static_cast<std::uint32_t>(*f.depth);
        }
        facts.expected = static_cast<std::uint32_t>(*f.expected);
        facts.stuck = static_cast<unsigned>(f.stuck);
        facts.error = f.error;
        tally->add(facts);
        // Keeps the end at the latest pass read, which stands if no run_end follows.
        run.ended = facts.time;
    }

    void runEnd(const Json& line) {
        record::RunSummary& run = currentRun();
        const std::string reason = get<std::string>(line, field::reason);
        run.reason = record::endReasonFromName(reason);
        if (!run.reason) {
            fail("unknown end reason \"" + reason + "\"");
        }
        run.ended = timeOf(get<std::string>(line, field::ended), field::ended);
        // From here a further pass or run_end fails in currentRun() until a new run_start.
        open_ = false;
    }

    std::string name_;
    std::uint64_t number_ = 0;
    bool open_ = false;
    std::optional<std::string> pendingBad_;  // the message for the line before
    RecordContents contents_;
};

}  // namespace

RecordContents readRecord(std::istream& in, const std::string& name) {
    // The lines of each chunk are parsed on `workers` threads, a part each, and then
    // taken in their order: parsing is nearly all the work.
    constexpr std::size_t chunk = 8 << 20;
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one
    // worker.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    Reader reader(name);
    std::string buffer;
    std::size_t start = 0;  // first byte of the line not yet read
    bool end = false;
    while (!end) {
        // Keep the unfinished line, then append the next chunk.
        buffer.erase(0, start);
        // If a block holds no LF, nothing is consumed and start stays 0, so a line longer than a
        // chunk grows in the buffer until its end arrives.
        const std::size_t kept = buffer.size();
        buffer.resize(kept + chunk);
        in.read(buffer.data() + kept, static_cast<std::streamsize>(chunk));
        buffer.resize(kept + static_cast<std::size_t>(in.gcount()));
        if (in.bad()) {
            throw RecordError(name + ": cannot be read");
        }
        end = in.gcount() == 0 || in.eof();
        // Whole lines only, but at the end of the file also an unended last line.
        const std::size_t lastLf = buffer.rfind('\n');
        const std::size_t whole =
            end ? buffer.size() : (lastLf == std::string::npos ? 0 : lastLf + 1);
        const std::string_view region(buffer.data(), whole);
        std::vector<std::future<std::vector<ParsedLine>>> parts;
        std::size_t from = 0;
        for (unsigned w = 1; w <= workers && from < region.size(); ++w) {
            std::size_t to = region.size() * w / workers;
            if (w < workers) {
                // Moves the even split on to the end of a line. With 100 bytes and 4 workers the
                // first cut aims at byte 25; if the next LF is at 31, the part is bytes 0 to 31
                // and the second starts at 32. The search starts at `from` when a long line has
                // already passed the aim, so parts do not overlap.
                const std::size_t lf = region.find('\n', std::max(to, from));
                to = lf == std::string_view::npos ? region.size() : lf + 1;
            } else {
                to = region.size();
            }
            parts.push_back(
                std::async(std::launch::async, parseLines, region.substr(from, to - from)));
            from = to;
        }
        // The parts are collected in file order, whichever finishes first. If reader.line throws,
        // the futures from std::async wait for their tasks when destroyed, before the buffer that
        // the tasks read goes away.
        for (auto& part : parts) {
            for (const ParsedLine& line : part.get()) {
                reader.line(line);
            }
        }
        start = whole;
    }
    return reader.finish();
}

}  // namespace fifo::report
