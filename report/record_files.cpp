/*
 * Reads each record file in one parsing pass and judges them together. readRecordFile sends the
 * parsed record to several visitors at once (the run collector, the checks, and the CSV and HTML
 * writers when given) and returns a FileReading that holds the runs. Reading::add takes these over
 * in reading order, counts each run ID once and keeps what status() and copyText answer from.
 * writeHtmlReport takes a single record along this path and writes the page at its end.
 */
#include "report/record_files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <istream>
#include <string_view>
#include <system_error>

#include "record/compressed.h"
#include "record/writer_lock.h"
#include "report/csv_writer.h"
#include "report/html_report.h"
#include "report/text_report.h"

namespace fifo::report {

namespace {

// The record file, counting what the reader takes from it. The reader asks for whole
// chunks, so the count is told a few times a second at most. Stopping looks like the end
// of the file to the reader, which then ends as at a torn last line.
class CountingFile final : public std::filebuf {
  public:
    CountingFile(const ReadProgress& progress, std::uint64_t total)
        : progress_(progress), total_(total) {}

    bool stopped() const { return stopped_; }

  protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        if (stopped_) {
            return 0;
        }
        const std::streamsize got = std::filebuf::xsgetn(s, n);
        done_ += static_cast<std::uint64_t>(got > 0 ? got : 0);
        // A refusal takes effect at the next read: the chunk just read is still handed over.
        if (!progress_(done_, total_)) {
            stopped_ = true;
        }
        return got;
    }

  private:
    const ReadProgress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    bool stopped_ = false;
};

bool alwaysGoOn(std::uint64_t, std::uint64_t) {
    return true;
}

}  // namespace

FileReading readRecordFile(const std::filesystem::path& path, const std::string& name,
                           CsvWriter* csv, HtmlReport* html, const ReadProgress& progress,
                           bool allFigures) {
    FileReading file;
    file.name = name;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // An empty std::function throws when called, so alwaysGoOn takes its place. The result is a
    // named local because CountingFile keeps only a reference to it, which must stay valid while
    // the file is read.
    const ReadProgress told = progress ? progress : ReadProgress(alwaysGoOn);
    CountingFile in(told, sizeError ? 0 : static_cast<std::uint64_t>(size));
    // Cleared so that a failed open which sets no errno is not given a stale reason.
    errno = 0;
    if (in.open(path, std::ios::in | std::ios::binary) == nullptr) {
        const int reason = errno;
        file.error = "cannot open " + name;
        if (reason != 0) {
            file.error += ": " + std::generic_category().message(reason);
        }
        return file;
    }
    // A compressed record is decoded on the way; the progress counts the file's bytes.
    record::DecodingBuffer text(in);
    std::istream stream(&text);
    // Held before or after the reading: the last run's writer was at work meanwhile.
    bool held = record::heldByWriter(path);
    file.collector = std::make_unique<RunCollector>(name, allFigures);
    record::RecordCheck check;
    std::vector<record::RecordVisitor*> visitors{file.collector.get(), &check};
    if (csv != nullptr) {
        visitors.push_back(csv);
    }
    if (html != nullptr) {
        html->beginFile(name);
        visitors.push_back(html);
    }
    record::RecordFanOut all(visitors);
    try {
        record::readRecord(stream, name, all);
    } catch (const record::RecordError& error) {
        file.error = error.what();
    }
    // Data that cannot be decoded before any run began is why the text is empty or torn.
    if (!text.error().empty() && (file.error.empty() || file.collector->runs().empty())) {
        // A decoding error replaces the reader's when no run was found. Where runs were found, it
        // is used only if the reader reported nothing.
        file.error = name + ": " + text.error();
    }
    file.stopped = in.stopped();
    if (!file.read()) {
        // A reading that failed or was stopped hands out no runs, and the page is told to drop the
        // file.
        file.collector.reset();
        if (html != nullptr) {
            html->abandonFile();
        }
        return file;
    }
    held = record::heldByWriter(path) || held;
    std::vector<RunReport>& runs = file.collector->runs();
    if (held && !runs.empty() && !runs.back().end) {
        runs.back().inProgress = true;
    }
    file.contradictions = check.contradictions();
    return file;
}

bool mayHoldLimits(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return false;
    }
    // A compressed record is looked at in its decoded text, where the key stands.
    record::RecordInput input;
    if (!input.open(path)) {
        return false;
    }
    std::istream& in = input.stream();
    // JSON escapes every quote inside a string, so the key's bytes stand nowhere else.
    constexpr std::string_view key = "\"limits\":";
    constexpr std::size_t chunk = std::size_t{1} << 20;
    std::string bytes;
    while (in) {
        const std::size_t kept = bytes.size();
        bytes.resize(kept + chunk);
        in.read(bytes.data() + kept, static_cast<std::streamsize>(chunk));
        bytes.resize(kept + static_cast<std::size_t>(in.gcount()));
        if (bytes.find(key) != std::string::npos) {
            return true;
        }
        // Keeps the last 8 bytes, one fewer than the key's 9, for a key cut in two by the end of a
        // chunk: if one chunk ends in "lim and the next begins with its": the two are searched as
        // one piece.
        bytes.erase(0, bytes.size() - std::min(bytes.size(), key.size() - 1));
    }
    return false;
}

void Reading::add(FileReading file) {
    if (!file.read()) {
        unusable_ = true;
        files_.push_back(std::move(file));
        return;
    }
    // The pointers taken here stay good after the file is moved into files_: the runs live in the
    // collector, which a unique_ptr owns, so only the pointer to it moves.
    for (const RunReport& run : file.collector->runs()) {
        const auto [it, first] = byId_.emplace(run.id, &run);
        if (first) {
            runs_.push_back(&run);
            continue;
        }
        const RunReport* before = it->second;
        sameAs_[&run] = before;
        // With copies of 40, 100 and 60 lines read in turn, the 100-line one replaces the first
        // and goes to the end of runs_, and the 60-line one is left out. An equal count replaces
        // nothing.
        if (run.lines() > before->lines()) {
            runs_.erase(std::find(runs_.begin(), runs_.end(), before));
            runs_.push_back(&run);
            it->second = &run;
        }
    }
    // A file that contradicts itself makes the status unusable, yet its runs are counted and it
    // adds to filesRead_.
    unusable_ = unusable_ || !file.contradictions.empty();
    ++filesRead_;
    files_.push_back(std::move(file));
}

const RunReport* Reading::sameRunAs(const RunReport& run) const {
    const auto it = sameAs_.find(&run);
    return it == sameAs_.end() ? nullptr : it->second;
}

// Answers for the present: a counted run stops being so when a fuller copy is added later.
// sameRunAs instead keeps the copy that was counted when the run was added.
bool Reading::counted(const RunReport& run) const {
    const auto it = byId_.find(run.id);
    return it != byId_.end() && it->second == &run;
}

int Reading::status() const {
    if (unusable_) {
        return exitUnusable;
    }
    const bool allGood =
        std::all_of(runs_.begin(), runs_.end(), [](const RunReport* run) { return runGood(*run); });
    return allGood ? exitAllGood : exitFailed;
}

std::string copyText(const Reading& reading, const RunReport& run, std::size_t number,
                     std::size_t of) {
    const RunReport* other = reading.sameRunAs(run);
    if (other == nullptr) {
        return {};
    }
    const std::string lines = " (" + std::to_string(other->lines()) + " lines there, " +
                              std::to_string(run.lines()) + " here)";
    const std::string where = other->file + ":" + std::to_string(other->line);
    // A run that has an earlier copy and is itself counted had more lines and took that copy's
    // place.
    if (reading.counted(run)) {
        return "  the same run as " + where + lines + ": counted once, from this fuller copy\n";
    }
    return run.file + ": run " + std::to_string(number) + " of " + std::to_string(of) +
           " is the same run (run ID " + run.id + ") as " + where + lines +
           ": counted once, from there\n";
}

HtmlResult writeHtmlReport(const std::filesystem::path& record, const std::string& recordName,
                           const std::filesystem::path& html, const std::string& htmlName,
                           const ReadProgress& progress) {
    HtmlResult result;
    HtmlReport page;
    Reading reading;
    FileReading file = readRecordFile(record, recordName, nullptr, &page, progress);
    // Asked before read(), which is false after a stop as well, when the error may be empty.
    if (file.stopped) {
        result.stopped = true;
        result.error = "the reading of " + recordName + " was stopped";
        return result;
    }
    if (!file.read()) {
        result.error = file.error;
        return result;
    }
    // The runs must stay alive until the page is written, as runs() gives pointers into the files
    // that reading owns.
    reading.add(std::move(file));
    result.status = reading.status();
    result.written = page.write(html, htmlName, reading.runs(), result.status, result.error);
    return result;
}

}  // namespace fifo::report
