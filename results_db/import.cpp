#include "results_db/import.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <streambuf>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/text_format.h"
#include "record/compressed.h"
#include "record/line_runs.h"
#include "record/record_reader.h"
#include "record/tally.h"
#include "record/utc_time.h"
#include "record/writer_lock.h"
#include "results_db/entries.h"

namespace fifo::results_db {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace field = record::field;

// The bytes before a file's imported position that must be as they were for the file to
// be read on from there.
constexpr std::size_t tailBytes = 4096;
constexpr int deviceIdDigits = 4;
constexpr int revisionDigits = 8;

std::int64_t asInt(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

DbValue textOrNull(const std::optional<std::string>& text) {
    return text ? DbValue(*text) : DbValue(nullptr);
}

DbValue hexOrNull(const std::optional<std::uint32_t>& value, int digits) {
    return value ? DbValue(common::formatHex(*value, digits)) : DbValue(nullptr);
}

std::int64_t integer(const std::optional<std::string>& cell) {
    return cell ? std::stoll(*cell) : 0;
}

// A RecordError whose message names the file and the line already.
class LineError : public record::RecordError {
  public:
    using record::RecordError::RecordError;
};

// Reads a file's bytes from `offset`: up to `count`, fewer at its end.
std::string readAt(std::ifstream& in, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    errno = 0;
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        const int reason = errno;  // the C library's, as the stream's read left it
        throw record::RecordError(
            "cannot be read" +
            (reason != 0 ? ": " + std::generic_category().message(reason) : std::string()));
    }
    return bytes;
}

// The file's first line, its LF included; empty while it has none.
std::string firstLine(std::ifstream& in, const std::string& name) {
    for (std::size_t want = 4096;; want = std::min(want * 4, record::maxRecordLineBytes + 1)) {
        const std::string head = readAt(in, 0, want);
        const std::size_t lf = head.find('\n');
        if (lf != std::string::npos) {
            return head.substr(0, lf + 1);
        }
        if (head.size() < want) {
            return {};  // the first line is still being written
        }
        if (want > record::maxRecordLineBytes) {
            throw LineError(name + ":1: " + record::tooLongText);
        }
    }
}

// A compressed file's first line, its LF included; empty while it has none.
std::string firstDecodedLine(std::ifstream& in, const std::string& name) {
    in.clear();
    in.seekg(0);
    // In small chunks: only the first line's blocks are decoded.
    record::DecodingBuffer text(*in.rdbuf(), 1024);
    std::string line;
    for (int c = text.sbumpc(); c != std::char_traits<char>::eof(); c = text.sbumpc()) {
        line += static_cast<char>(c);
        if (c == '\n') {
            return line;
        }
        if (line.size() > record::maxRecordLineBytes) {
            throw LineError(name + ":1: " + record::tooLongText);
        }
    }
    if (!text.error().empty()) {
        throw record::RecordError(text.error());
    }
    return {};
}

// A stream over bytes already read.
class BytesBuffer : public std::streambuf {
  public:
    explicit BytesBuffer(std::string& bytes) {
        setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    }
};

// JSON as the tables keep it: compact, text that is no UTF-8 replaced.
std::string jsonText(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string settingsJson(const std::optional<record::RecordSettings>& s) {
    if (!s) {
        return "null";
    }
    return jsonText(Json{{field::board, s->board},
                         {field::rangeCode, s->rangeCode},
                         {field::range, s->range},
                         {field::differential, s->differential},
                         {field::sleep, s->sleep},
                         {field::intervalMs, s->intervalMs}});
}

std::string minuteOf(record::SystemTime t) {
    return record::formatUtc(std::chrono::floor<std::chrono::minutes>(t));
}

// Where the file was imported up to, as imported_files keeps it.
struct FileState {
    std::string head;
    std::uint64_t position = 0;
    std::uint64_t lines = 0;
    std::string tail;
    std::optional<std::string> openRun;
    std::uint64_t openRunLine = 0;
};

struct Tally {
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
};

struct MinuteTally {
    Tally tally;
    std::optional<std::uint64_t> wallUsMax;
};

// A run that the batch holds lines of.
struct RunState {
    std::string id;
    std::uint64_t startLine = 0;  // its run_start's line in the file
    std::uint64_t imported = 0;   // its lines in the database before the batch
    std::uint64_t lastIndex = 0;  // its last line taken in by the batch, from run_start (1)
    Tally tally;
    std::map<std::int64_t, Tally> boards;
    // The entries' figures of the batch's new passes, checked against the run's limits in
    // the input mode in force at each pass.
    std::optional<limits::Limits> limits;
    // Board by board, in place of `limits`: a rack run's with a file per board, and those
    // of a run read on from the tables (each board's row of run_limits).
    std::map<int, limits::Limits> boardLimits;
    bool differential = false;
    std::map<std::int64_t, record::BoardEntries> entries;
};

// A run without its run_end that no writer holds any longer: "abrupt" until a run_end
// of it arrives after all (from a copy written on, or a writer that the probe did not
// see), which sets its end.
void endedAbruptly(Database& db, const std::string& runId) {
    db.exec(
        "UPDATE runs SET end_reason = 'abrupt' WHERE run_id = $1 AND ended IS NULL AND "
        "end_reason IS NULL",
        {runId});
}

// Takes one batch of lines into the database, within the batch's transaction.
class BatchImport : public record::RecordVisitor {
  public:
    BatchImport(Database& db, ImportCounts& counts) : db_(db), counts_(counts) {}

    // The run open where the batch begins, with its limits and input mode as the lines
    // before left them.
    void resume(const std::string& runId, std::uint64_t startLine) {
        RunState& run = open(runId, startLine);
        if (std::optional<RunLimits> l = loadRunLimits(db_, runId)) {
            run.boardLimits = std::move(l->boards);
            run.differential = l->differential;
        }
    }

    void runStart(const record::RunStartLine& start, std::uint64_t line) override {
        if (openAtEnd_) {
            endedAbruptly(db_, openAtEnd_->first);  // a run followed it without its run_end
        }
        RunState& run = open(record::runIdOf(start), line);
        run.limits = start.limits;
        run.boardLimits = start.boardLimits;
        run.differential = start.settings && start.settings->differential;
        if (!take(run, line)) {
            return;
        }
        const std::optional<std::string> station =
            start.header && start.header->station ? start.header->station : start.host;
        const std::optional<std::string> none;
        const record::RunHeader header = start.header.value_or(record::RunHeader{});
        const auto added = db_.query(
            "INSERT INTO runs (run_id, program, version, host, user_name, station, operator, "
            "lot, note, library, started, ended, end_reason, passes, failed, settings) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, NULL, NULL, 0, 0, $12) ON CONFLICT "
            "(run_id) DO NOTHING RETURNING run_id",
            {run.id, start.program, start.version, start.host, start.user, textOrNull(station),
             textOrNull(header.operatorName), textOrNull(header.lot), textOrNull(header.note),
             start.library, record::formatUtc(start.started), settingsJson(start.settings)});
        counts_.runs += added.size();
        for (const record::BoardInfo& b : start.boards) {
            const auto board = db_.query(
                "INSERT INTO boards (run_id, board, serial, name, device_id, adcs, revision, "
                "passes, failed, left_at_pass) VALUES ($1, $2, $3, $4, $5, $6, $7, 0, 0, NULL) "
                "ON CONFLICT (run_id, board) DO NOTHING RETURNING board",
                {run.id, std::int64_t{b.index}, textOrNull(b.serial), b.name,
                 hexOrNull(b.deviceId, deviceIdDigits), std::int64_t{b.adcs},
                 hexOrNull(b.revision, revisionDigits)});
            counts_.boards += board.size();
        }
        startLimits(run, start);
    }

    void pass(const record::PassLine& pass, std::uint64_t line) override {
        RunState& run = *current_;
        if (!take(run, line) || pass.verdict == record::PassVerdict::notCompleted) {
            return;
        }
        const bool failed = pass.verdict == record::PassVerdict::failed;
        ++run.tally.passes;
        ++run.boards[pass.board].passes;
        MinuteTally& minute = minutes_[{run.id, pass.board, minuteOf(pass.time)}];
        ++minute.tally.passes;
        if (pass.wallUs) {
            minute.wallUsMax = std::max(minute.wallUsMax.value_or(0), *pass.wallUs);
        }
        ++counts_.passes;
        const limits::Limits* rules = run.limits ? &*run.limits : nullptr;
        if (const auto found = run.boardLimits.find(static_cast<int>(pass.board));
            rules == nullptr && found != run.boardLimits.end()) {
            rules = &found->second;
        }
        record::addReadings(run.entries[pass.board], pass, rules, run.differential);
        if (!failed) {
            return;
        }
        ++run.tally.failed;
        ++run.boards[pass.board].failed;
        ++minute.tally.failed;
        const auto added = db_.query(
            "INSERT INTO failures (run_id, board, pass, t, kinds, depth, expected, results, "
            "trace) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (run_id, board, "
            "pass) DO NOTHING RETURNING pass",
            {run.id, pass.board, asInt(pass.pass), record::formatUtc(pass.time),
             record::kindNames(pass.facts()),
             pass.depth ? DbValue(std::int64_t{*pass.depth}) : DbValue(nullptr),
             std::int64_t{pass.expected}, jsonText(record::linesJson(pass.results)),
             jsonText(record::linesJson(pass.trace))});
        counts_.failures += added.size();
    }

    void settings(const record::SettingsLine& settings, std::uint64_t line) override {
        current_->differential = settings.settings.differential;
        take(*current_, line);
    }

    void boardLeft(const record::BoardLeftLine& left, std::uint64_t line) override {
        RunState& run = *current_;
        if (!take(run, line)) {
            return;
        }
        // The board's passes are numbered from 1 without a gap, and none is cut short
        // before it leaves: its count is the number of its last pass.
        db_.exec("UPDATE boards SET left_at_pass = $3 WHERE run_id = $1 AND board = $2",
                 {run.id, left.board, asInt(left.passes)});
    }

    void runEnd(const record::RunEndLine& end, std::uint64_t line) override {
        RunState& run = *current_;
        openAtEnd_.reset();
        if (!take(run, line)) {
            return;
        }
        db_.exec(
            "UPDATE runs SET ended = $2, end_reason = $3 WHERE run_id = $1",
            {run.id, record::formatUtc(end.ended), std::string(record::endReasonName(end.reason))});
        ++counts_.completed;
    }

    void tornLine(std::uint64_t line) override { torn_ = line; }

    // Adds the batch's tallies to the rows it touched.
    void flush() {
        for (const RunState& run : runs_) {
            if (run.tally.passes > 0) {
                db_.exec(
                    "UPDATE runs SET passes = passes + $2, failed = failed + $3 WHERE run_id = $1",
                    {run.id, asInt(run.tally.passes), asInt(run.tally.failed)});
            }
            for (const auto& [board, tally] : run.boards) {
                db_.exec(
                    "UPDATE boards SET passes = passes + $3, failed = failed + $4 WHERE run_id "
                    "= $1 AND board = $2",
                    {run.id, board, asInt(tally.passes), asInt(tally.failed)});
            }
            if (run.lastIndex > run.imported) {
                db_.exec("UPDATE imported_runs SET lines = $2 WHERE run_id = $1",
                         {run.id, asInt(run.lastIndex)});
            }
            flushEntries(run);
        }
        for (const auto& [key, minute] : minutes_) {
            const auto& [run, board, at] = key;
            db_.exec(
                "INSERT INTO minutes (run_id, board, minute, passes, failed, wall_us_max) VALUES "
                "($1, $2, $3, $4, $5, $6) ON CONFLICT (run_id, board, minute) DO UPDATE SET "
                "passes = minutes.passes + excluded.passes, failed = minutes.failed + "
                "excluded.failed, wall_us_max = CASE WHEN minutes.wall_us_max IS NULL OR "
                "excluded.wall_us_max > minutes.wall_us_max THEN excluded.wall_us_max ELSE "
                "minutes.wall_us_max END",
                {run, board, at, asInt(minute.tally.passes), asInt(minute.tally.failed),
                 minute.wallUsMax ? DbValue(asInt(*minute.wallUsMax)) : DbValue(nullptr)});
        }
    }

    std::uint64_t torn() const { return torn_; }
    // The run open after the batch's last line, with its run_start's line.
    const std::optional<std::pair<std::string, std::uint64_t>>& openAtEnd() const {
        return openAtEnd_;
    }

  private:
    // The run_start of a run with limits is imported in this batch: its limits stored.
    // Kept board by board, as the batch that reads the run on checks each board's passes.
    void startLimits(const RunState& run, const record::RunStartLine& start) {
        RunLimits kept{{}, run.differential};
        for (const record::BoardInfo& b : start.boards) {
            if (const limits::Limits* l = start.limitsOf(b.index)) {
                kept.boards.emplace(b.index, *l);
            }
        }
        if (!kept.boards.empty()) {
            storeRunLimits(db_, run.id, kept);
        }
    }

    void flushEntries(const RunState& run) {
        for (const auto& [board, entries] : run.entries) {
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if (entries[e].readings > 0) {
                    addEntryFigures(db_, run.id, board, e, entries[e]);
                }
            }
        }
        // The mode in force after the run's last line in the tables, for the batch that
        // reads the run on from there.
        if ((run.limits || !run.boardLimits.empty()) && run.lastIndex > run.imported) {
            storeDifferential(db_, run.id, run.differential);
        }
    }

    // The run's state in this batch, its imported_runs row locked: a second importer of
    // the same run waits here until the first commits, and then reads its count.
    RunState& open(const std::string& id, std::uint64_t startLine) {
        db_.exec(
            "INSERT INTO imported_runs (run_id, lines) VALUES ($1, 0) ON CONFLICT (run_id) "
            "DO NOTHING",
            {id});
        const auto rows =
            db_.query("SELECT lines FROM imported_runs WHERE run_id = $1" + db_.forUpdate(), {id});
        RunState run;
        run.id = id;
        run.startLine = startLine;
        run.imported = static_cast<std::uint64_t>(integer(rows.at(0).at(0)));
        // The same run again in this batch (a record copied into itself): what the batch
        // took of it before counts as imported.
        for (const RunState& earlier : runs_) {
            if (earlier.id == id) {
                run.imported = std::max(run.imported, earlier.lastIndex);
            }
        }
        runs_.push_back(std::move(run));
        current_ = &runs_.back();
        openAtEnd_ = std::pair(id, startLine);
        return runs_.back();
    }

    // Whether the line at `line` of the file is new to the database: lines of a run up
    // to its count in imported_runs are there already, from this file or a copy.
    bool take(RunState& run, std::uint64_t line) {
        const std::uint64_t index = line - run.startLine + 1;
        if (index <= run.imported) {
            return false;
        }
        run.lastIndex = std::max(run.lastIndex, index);
        return true;
    }

    Database& db_;
    ImportCounts& counts_;
    std::deque<RunState> runs_;  // a deque: current_ stays valid as runs are added
    RunState* current_ = nullptr;
    std::map<std::tuple<std::string, std::int64_t, std::string>, MinuteTally> minutes_;
    std::optional<std::pair<std::string, std::uint64_t>> openAtEnd_;
    std::uint64_t torn_ = 0;
};

// What `read` returns; a RecordError it throws gets the file's name in front.
template <typename Read>
auto withName(const std::string& name, Read&& read) {
    try {
        return read();
    } catch (const LineError&) {
        throw;
    } catch (const record::RecordError& e) {
        throw record::RecordError(name + ": " + e.what());
    }
}

class FileImport {
  public:
    FileImport(Database& db, const fs::path& path, const ImportOptions& options)
        : db_(db),
          path_(fs::absolute(path).lexically_normal()),
          name_(path.string()),
          options_(options),
          in_() {
        errno = 0;
        in_.open(path, std::ios::binary);
        if (!in_) {
            const int reason = errno;
            throw record::RecordError(
                name_ + ": cannot be opened" +
                (reason != 0 ? ": " + std::generic_category().message(reason) : std::string()));
        }
        compressed_ = record::startsCompressed(in_);
    }

    ImportResult run(ImportResult* committed) {
        ImportResult result;
        const std::string head = withName(name_, [&] {
            return compressed_ ? firstDecodedLine(in_, name_) : firstLine(in_, name_);
        });
        if (head.empty()) {
            result.noLineYet = true;
            return result;
        }
        head_ = record::hashText(head);
        // Probed before the lines are read: a writer that was gone then wrote its last
        // line before, so a run still open after them ended abruptly.
        const bool written = record::heldByWriter(path_);
        bool stopped = false;  // asked once a batch, as before the first
        while (!(stopped = options_.stopRequested && options_.stopRequested()) &&
               inTransaction(db_, [&] { return batch(result); })) {
            if (committed != nullptr) {
                *committed = result;
            }
        }
        if (committed != nullptr) {
            *committed = result;  // a compressed file's lines after its last whole frame
        }
        if (!written && !stopped) {
            inTransaction(db_, [&] {
                const FileState state = lockedState();
                if (state.openRun) {
                    endedAbruptly(db_, *state.openRun);
                }
            });
        }
        return result;
    }

  private:
    // One batch in the open transaction; false when there was nothing new. A batch of
    // one torn line is read again with the line after it (`leastLines` 2), which tells
    // whether the torn line is left out (a run follows) or waits for the next import.
    bool batch(ImportResult& result, std::uint64_t leastLines = 1) {
        if (compressed_) {
            return compressedBatch(result);
        }
        FileState state = lockedState();
        if (state.position > 0 && !stillTheFile(state)) {
            state = FileState{};
            result.readAgain = true;
        }
        std::string bytes = withName(
            name_, [&] { return wholeLines(state.position, state.lines + 1, leastLines); });
        if (bytes.empty()) {
            return false;
        }
        const auto lineCount =
            static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        record::ReadFrom from;
        from.lines = state.lines;
        ImportCounts counts;
        BatchImport batch(db_, counts);
        if (state.openRun) {
            from.openRunBoards = openRunBoards(*state.openRun);
            batch.resume(*state.openRun, state.openRunLine);
        }
        BytesBuffer buffer(bytes);
        std::istream part(&buffer);
        record::readRecord(part, name_, batch, from);

        std::uint64_t end = state.position + bytes.size();
        std::uint64_t lines = state.lines + lineCount;
        result.tornLine = 0;
        if (batch.torn() == lines) {
            if (lineCount == 1 && leastLines == 1) {
                return this->batch(result, 2);
            }
            // Left for the next import, which sees whether a run follows it.
            const std::size_t lastStart =
                bytes.size() < 2 ? std::string::npos : bytes.rfind('\n', bytes.size() - 2);
            end = state.position + (lastStart == std::string::npos ? 0 : lastStart + 1);
            --lines;
            result.tornLine = batch.torn();
        }
        if (end == state.position) {
            return false;
        }
        batch.flush();
        FileState next;
        next.position = end;
        next.lines = lines;
        next.tail = record::hashText(tailBefore(end));
        if (batch.openAtEnd()) {
            next.openRun = batch.openAtEnd()->first;
            next.openRunLine = batch.openAtEnd()->second;
        }
        store(next);
        result.added += counts;
        result.lines = next.lines;
        return true;
    }

    // A compressed file's batch: its position is always a frame's start, where the decoded
    // text ends a line, so that an import begins there without decoding what is before.
    // The whole frames that follow (about a batch of their text) are taken and the
    // position moves past them; at the file's end, the whole lines of the frame still
    // being written are taken too, but the position stays at that frame's start: the
    // next import decodes the frame again, and imported_runs' counts keep its lines
    // from being added twice. False when the position did not move.
    bool compressedBatch(ImportResult& result) {
        FileState state = lockedState();
        if (state.position > 0 && !stillTheFile(state)) {
            state = FileState{};
            result.readAgain = true;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(state.position));
        record::DecodingBuffer text(*in_.rdbuf());
        std::string decoded;
        std::uint64_t frameEnd = 0;  // compressed bytes from the position to the last frame
        std::size_t wholeText = 0;   // decoded bytes to that frame's end
        constexpr std::size_t chunk = std::size_t{1} << 20;
        std::size_t frames = 0;
        for (;;) {
            const std::size_t old = decoded.size();
            decoded.resize(old + chunk);
            const auto got = text.sgetn(decoded.data() + old, static_cast<std::streamsize>(chunk));
            decoded.resize(old + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
            const auto& ends = text.frameEnds();
            // A frame's end is known before the buffer has handed out all its text.
            for (; frames < ends.size() && ends[frames].decoded <= decoded.size(); ++frames) {
                const auto& end = ends[frames];
                if (end.decoded > 0 && decoded[static_cast<std::size_t>(end.decoded) - 1] == '\n') {
                    frameEnd = end.compressed;
                    wholeText = static_cast<std::size_t>(end.decoded);
                }
            }
            if (got <= 0 || wholeText >= options_.batchBytes) {
                break;
            }
        }
        if (!text.error().empty()) {
            throw record::RecordError(name_ + ": " + text.error());
        }
        const bool fileEnd = wholeText < options_.batchBytes;
        const std::size_t lastLine = decoded.rfind('\n') + 1;  // npos + 1: none
        std::string whole = decoded.substr(0, wholeText);
        std::string open = fileEnd && lastLine > wholeText
                               ? decoded.substr(wholeText, lastLine - wholeText)
                               : std::string();
        if (fileEnd &&
            decoded.size() - std::max(lastLine, wholeText) > record::maxRecordLineBytes) {
            throw LineError(name_ + ":" +
                            std::to_string(state.lines + 1 +
                                           static_cast<std::uint64_t>(
                                               std::count(decoded.begin(), decoded.end(), '\n'))) +
                            ": " + record::tooLongText);
        }
        if (whole.empty() && open.empty()) {
            return false;
        }
        ImportCounts counts;
        BatchImport batch(db_, counts);
        record::ReadFrom from;
        from.lines = state.lines;
        if (state.openRun) {
            from.openRunBoards = openRunBoards(*state.openRun);
            batch.resume(*state.openRun, state.openRunLine);
        }
        const auto linesIn = [](const std::string& bytes) {
            return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        };
        if (!whole.empty()) {
            BytesBuffer buffer(whole);
            std::istream part(&buffer);
            record::readRecord(part, name_, batch, from);
        }
        const std::uint64_t wholeLines = state.lines + linesIn(whole);
        const auto openAtFrame = batch.openAtEnd();
        if (!open.empty()) {
            record::ReadFrom more;
            more.lines = wholeLines;
            if (openAtFrame) {
                more.openRunBoards = openRunBoards(openAtFrame->first);
            }
            BytesBuffer buffer(open);
            std::istream part(&buffer);
            record::readRecord(part, name_, batch, more);
        }
        const std::uint64_t lines = wholeLines + linesIn(open);
        result.tornLine = batch.torn() == lines ? lines : 0;
        batch.flush();
        result.added += counts;
        result.lines = lines;
        if (whole.empty()) {
            return false;
        }
        FileState next;
        next.position = state.position + frameEnd;
        next.lines = wholeLines;
        next.tail = record::hashText(tailBefore(next.position));
        if (openAtFrame) {
            next.openRun = openAtFrame->first;
            next.openRunLine = openAtFrame->second;
        }
        store(next);
        return true;
    }

    FileState lockedState() {
        const std::string select =
            "SELECT head, position, lines, tail, open_run, open_run_line FROM imported_files "
            "WHERE host = $1 AND path = $2" +
            db_.forUpdate();
        auto rows = db_.query(select, {options_.host, path_.string()});
        if (rows.empty()) {
            db_.exec(
                "INSERT INTO imported_files (host, path, head, position, lines, tail, open_run, "
                "open_run_line, imported) VALUES ($1, $2, $3, 0, 0, '', NULL, NULL, $4) ON "
                "CONFLICT (host, path) DO NOTHING",
                {options_.host, path_.string(), head_,
                 record::formatUtc(record::SystemTime::clock::now())});
            rows = db_.query(select, {options_.host, path_.string()});
        }
        const DbRow& row = rows.at(0);
        FileState state;
        state.head = row.at(0).value_or("");
        state.position = static_cast<std::uint64_t>(integer(row.at(1)));
        state.lines = static_cast<std::uint64_t>(integer(row.at(2)));
        state.tail = row.at(3).value_or("");
        state.openRun = row.at(4);
        state.openRunLine = static_cast<std::uint64_t>(integer(row.at(5)));
        return state;
    }

    // Whether the file is still the one imported up to state.position: the same first
    // line, and the same bytes before the position, ending a line.
    bool stillTheFile(const FileState& state) {
        if (state.head != head_) {
            return false;
        }
        // Fewer bytes than asked for: the file was cut shorter than the position.
        const std::string tail = tailBefore(state.position);
        return tail.size() == std::min<std::uint64_t>(state.position, tailBytes) &&
               (compressed_ || tail.back() == '\n') && record::hashText(tail) == state.tail;
    }

    // The bytes before `position` whose hash tells the file's place again: 4 KB, fewer
    // near its start.
    std::string tailBefore(std::uint64_t position) {
        const std::uint64_t from = position - std::min<std::uint64_t>(position, tailBytes);
        return withName(
            name_, [&] { return readAt(in_, from, static_cast<std::size_t>(position - from)); });
    }

    // The complete lines from `position` on: about a batch of them, and `leastLines` at
    // least where the file has them. A line is never cut, and a last line without its LF
    // is still being written.
    std::string wholeLines(std::uint64_t position, std::uint64_t firstLine,
                           std::uint64_t leastLines) {
        std::size_t want = options_.batchBytes;
        for (;;) {
            std::string bytes = readAt(in_, position, want);
            const bool fileEnd = bytes.size() < want;
            const auto lines =
                static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            const std::size_t whole = bytes.rfind('\n') + 1;  // npos + 1: none
            if (lines < leastLines && bytes.size() - whole > record::maxRecordLineBytes) {
                throw LineError(name_ + ":" + std::to_string(firstLine + lines) + ": " +
                                record::tooLongText);
            }
            if (fileEnd || lines >= leastLines) {
                bytes.resize(whole);
                return bytes;
            }
            want *= 2;  // lines longer than a batch
        }
    }

    std::vector<std::int64_t> openRunBoards(const std::string& runId) {
        std::vector<std::int64_t> boards;
        for (const DbRow& row :
             db_.query("SELECT board FROM boards WHERE run_id = $1 ORDER BY board", {runId})) {
            boards.push_back(integer(row.at(0)));
        }
        return boards;
    }

    void store(const FileState& next) {
        db_.exec(
            "UPDATE imported_files SET head = $3, position = $4, lines = $5, tail = $6, "
            "open_run = $7, open_run_line = $8, imported = $9 WHERE host = $1 AND path = $2",
            {options_.host, path_.string(), head_, asInt(next.position), asInt(next.lines),
             next.tail, textOrNull(next.openRun),
             next.openRun ? DbValue(asInt(next.openRunLine)) : DbValue(nullptr),
             record::formatUtc(record::SystemTime::clock::now())});
    }

    Database& db_;
    fs::path path_;
    std::string name_;
    const ImportOptions& options_;
    std::ifstream in_;
    bool compressed_ = false;
    std::string head_;
};

}  // namespace

ImportCounts& ImportCounts::operator+=(const ImportCounts& other) {
    runs += other.runs;
    boards += other.boards;
    passes += other.passes;
    failures += other.failures;
    completed += other.completed;
    return *this;
}

namespace {

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string countsText(const ImportCounts& c) {
    std::string text =
        counted(c.runs, "run", "runs") + ", " + counted(c.boards, "board", "boards") + ", " +
        counted(c.passes, "pass", "passes") + ", " + counted(c.failures, "failure", "failures");
    if (c.completed > 0) {
        text += "; " + counted(c.completed, "run", "runs") + " completed";
    }
    return text;
}

ImportResult importRecord(Database& db, const fs::path& path, const ImportOptions& options,
                          ImportResult* committed) {
    FileImport file(db, path, options);
    return file.run(committed);
}

}  // namespace fifo::results_db
