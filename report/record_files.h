#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "record/record_check.h"
#include "report/run_report.h"

// Reading record files for the report's outputs, once each, the same for
// fifo-depth-report and the window's Open Report: what a file is judged to be and the
// exit status over all files read come from here alone.
namespace fifo::report {

class CsvWriter;
class HtmlReport;

// The report's exit statuses.
inline constexpr int exitAllGood = 0;   // every run ended cleanly (or is in progress), none failed
inline constexpr int exitFailed = 1;    // a pass failed, or a run did not end cleanly
inline constexpr int exitUnusable = 2;  // a file cannot be read, is no record or contradicts itself

// Told after each chunk read how far the reading of a file has got: `done` of `total`
// bytes (`total` is 0 when the file's size is not known, and `done` may pass it while a
// writer appends). Returns false to stop the reading there.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// One file as the report reads it.
struct FileReading {
    std::string name;      // the file as messages name it
    std::string error;     // why it cannot be read or is no record; empty when it was read
    bool stopped = false;  // the reading was stopped by its progress function
    // Its runs, when read; the last is judged in progress when the file's writer held
    // the file before or after the reading and that run has no run_end yet.
    std::unique_ptr<RunCollector> collector;
    std::vector<record::Contradiction> contradictions;

    bool read() const { return error.empty() && !stopped; }
};

// Reads the record at `path`, named `name` in messages, once for the runs, the checks,
// and `csv` and `html` when given; with `allFigures` the entries' figures of every run
// (see RunCollector), not only of runs with limits. A file that cannot be opened, cannot be read or
// is no record comes back with its error, and the HTML report leaves out what it took from it.
FileReading readRecordFile(const std::filesystem::path& path, const std::string& name,
                           CsvWriter* csv, HtmlReport* html, const ReadProgress& progress = {},
                           bool allFigures = false);

// Whether the regular file at `path` holds a run with limits, as far as a look at its
// text (a compressed record's decoded lines) for the key "limits": tells; a FIFO, a device or a
// file that cannot be read is not looked at (false). The CSV's header, written before any run is
// read, has the columns of the readings out of limits and marginal when one of the files does.
bool mayHoldLimits(const std::filesystem::path& path);

// The files read so far, their runs in order and the report's exit status over them. A
// run is counted once by its ID (runIdOf), as the database counts it, wherever it was
// found: in copies of a record, or in a record copied into itself. Of its copies the
// fuller (more lines: a shorter one is a torn or in-progress prefix of it) is counted,
// the first read of equal ones.
class Reading {
  public:
    void add(FileReading file);
    // The runs counted, each once, in the order they were first read; a fuller copy read
    // later takes the place of the one it supersedes at the end.
    const std::vector<const RunReport*>& runs() const { return runs_; }
    // The file read last, as add took it.
    const FileReading& lastFile() const { return files_.back(); }
    // The copy of the same run counted when `run` was read, or null when `run` was the
    // first of its ID. `run` is counted in its place when it holds more lines.
    const RunReport* sameRunAs(const RunReport& run) const;
    bool counted(const RunReport& run) const;
    std::size_t filesRead() const { return filesRead_; }
    // exitUnusable when a file could not be read or contradicts itself, else exitFailed
    // when a run counted failed or did not end cleanly, else exitAllGood.
    int status() const;

  private:
    std::vector<FileReading> files_;  // holds the runs that runs_ points to
    std::vector<const RunReport*> runs_;
    std::map<std::string, const RunReport*> byId_;  // the copy counted of each run ID
    std::map<const RunReport*, const RunReport*> sameAs_;
    std::size_t filesRead_ = 0;
    bool unusable_ = false;
};

// "copy.jsonl: run 1 of 1 is the same run as base.jsonl:1 ..." for a copy not counted, or
// the line that follows a fuller copy's report; empty for the first copy of a run.
std::string copyText(const Reading& reading, const RunReport& run, std::size_t number,
                     std::size_t of);

// What writeHtmlReport did: `written`, with the status in the page's banner; or not,
// with `error` naming the file and the reason, or `stopped` by the progress function.
struct HtmlResult {
    bool written = false;
    bool stopped = false;
    int status = exitUnusable;
    std::string error;
};

// What `fifo-depth-report --html <html> <record>` writes: the self-contained page of the
// record's runs with the report's exit status in its banner. `recordName` and `htmlName`
// name the files in the page and the messages. A record that cannot be read or is no
// record gets no page here; fifo-depth-report, reading several files, still writes its
// page then, with UNUSABLE in the banner.
HtmlResult writeHtmlReport(const std::filesystem::path& record, const std::string& recordName,
                           const std::filesystem::path& html, const std::string& htmlName,
                           const ReadProgress& progress = {});

}  // namespace fifo::report
