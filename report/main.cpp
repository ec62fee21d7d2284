// fifo-depth-report: what happened in recorded runs, from their record files, for an
// engineer, CI or a rack controller. Reads records only; never touches a board.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/same_file.h"
#include "record/junit.h"
#include "record/version.h"
#include "report/csv_writer.h"
#include "report/html_report.h"
#include "report/output_file.h"
#include "report/record_check.h"
#include "report/record_files.h"
#include "report/record_reader.h"
#include "report/run_report.h"
#include "report/text_report.h"
#include "results_db/commands.h"

namespace {

using namespace fifo::report;
using fifo::results_db::DbCommand;

constexpr const char* programName = "fifo-depth-report";

// Contradictions listed per file; the rest are counted.
constexpr std::size_t listedContradictions = 20;

struct Options {
    std::vector<std::string> files;
    std::string junit;
    std::string csv;
    std::string html;
};

void printContradictions(const std::string& file, const std::vector<Contradiction>& found) {
    for (std::size_t i = 0; i < found.size() && i < listedContradictions; ++i) {
        std::cerr << programName << ": " << file << ":" << found[i].line
                  << ": contradiction: " << found[i].what << "\n";
    }
    if (found.size() > listedContradictions) {
        std::cerr << programName << ": " << file << ": and " << found.size() - listedContradictions
                  << " more contradictions\n";
    }
}

// Reads one file into `reading` (and the CSV and HTML on the way), prints its runs: a
// run read before in full once, a copy of it that is no fuller as a line that says so.
void readFile(const std::string& file, Reading& reading, CsvWriter* csv, HtmlReport* html) {
    reading.add(readRecordFile(file, file, csv, html));
    const FileReading& read = reading.lastFile();
    if (!read.read()) {
        std::cerr << programName << ": " << read.error << "\n";
        return;
    }
    const std::vector<RunReport>& runs = read.collector->runs();
    std::string out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string copy = copyText(reading, runs[i], i + 1, runs.size());
        if (reading.counted(runs[i])) {
            out += runText(runs[i], i + 1, runs.size());
        }
        out += copy;
    }
    if (read.collector->tornLine() != 0) {
        out += file + ": line " + std::to_string(read.collector->tornLine()) +
               " was cut short (torn by a crash or still being written) and is left out\n";
    }
    std::cout << out;
    std::cout.flush();
    printContradictions(file, read.contradictions);
}

// The CSV file and the stream that CsvWriter writes to it.
struct CsvOutput {
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<OutputBuffer> buffer;
    std::unique_ptr<std::ostream> stream;
    std::unique_ptr<CsvWriter> writer;  // last: it writes its rest when it goes
};

bool printed(const std::string& error) {
    std::cerr << programName << ": " << error << "\n";
    return false;
}

// The JUnit, CSV and HTML files; false when one cannot be written, with its reason.
bool writeOutputs(const Options& options, const Reading& reading, int status, CsvOutput& csv,
                  const HtmlReport* html) {
    bool written = true;
    if (!options.junit.empty()) {
        std::vector<fifo::record::RunSummary> summaries;
        for (const RunReport* run : reading.runs()) {
            summaries.push_back(run->summary());
        }
        std::string error;
        const std::unique_ptr<OutputFile> out = openOutputFile(options.junit, options.junit, error);
        if (!out || !out->write(fifo::record::junitXml(summaries), error) || !out->close(error)) {
            written = printed(error);
        }
    }
    if (csv.writer != nullptr) {
        std::string error;
        if (!csv.writer->flush()) {
            written = printed(csv.buffer->error());
        } else if (!csv.file->close(error)) {
            written = printed(error);
        }
    }
    if (html != nullptr) {
        std::string error;
        if (!html->write(options.html, options.html, reading.runs(), status, error)) {
            written = printed(error);
        }
    }
    return written;
}

int report(const Options& options) {
    // A CSV file that cannot be opened is told at once and the rest still reported, as
    // for the HTML page and the JUnit file at the end.
    bool csvOpened = true;
    CsvOutput csv;
    if (!options.csv.empty()) {
        std::string error;
        csv.file = openOutputFile(options.csv, options.csv, error);
        if (csv.file == nullptr) {
            csvOpened = printed(error);
        } else {
            csv.buffer = std::make_unique<OutputBuffer>(*csv.file);
            csv.stream = std::make_unique<std::ostream>(csv.buffer.get());
            csv.writer = std::make_unique<CsvWriter>(*csv.stream);
        }
    }
    std::unique_ptr<HtmlReport> html;
    if (!options.html.empty()) {
        html = std::make_unique<HtmlReport>();
    }
    Reading reading;
    for (const std::string& file : options.files) {
        readFile(file, reading, csv.writer.get(), html.get());
    }
    std::cout << totalsText(reading.runs(), reading.filesRead());
    std::cout.flush();
    const int status = reading.status();
    if (!writeOutputs(options, reading, status, csv, html.get()) || !csvOpened) {
        return exitUnusable;
    }
    return status;
}

// A usage error for a path option given empty, or an output that is one of the record
// files read: a shell glob ("--html *.jsonl") puts a record where the output goes.
bool usable(const CLI::App& app, const Options& options, const DbCommand& db) {
    using Named = std::pair<const char*, const std::string*>;
    const Named outputs[] = {
        {"--junit", &options.junit}, {"--csv", &options.csv}, {"--html", &options.html}};
    for (const auto& [name, value] : outputs) {
        if (app.count(name) > 0 && value->empty()) {
            std::cerr << programName << ": " << name << " \"\": an empty path\n";
            return false;
        }
    }
    if (app.count("--watch") > 0 && db.watchDir.empty()) {
        std::cerr << programName << ": --watch \"\": an empty path\n";
        return false;
    }
    if (app.count("--db") > 0 && db.url.empty()) {
        std::cerr << programName << ": --db \"\": an empty URL\n";
        return false;
    }
    for (const std::string& file : options.files) {
        if (file.empty()) {
            std::cerr << programName << ": \"\": an empty FILE\n";
            return false;
        }
    }
    for (const auto& [name, value] : outputs) {
        for (const std::string& file : options.files) {
            if (!value->empty() && fifo::sameFile(*value, file)) {
                std::cerr << programName << ": " << name << " " << *value << " is the record file "
                          << file << ", which it would overwrite; nothing is written\n";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    DbCommand db;
    std::string since;
    CLI::App app{"Reports on FIFO depth test run records.", programName};
    app.set_version_flag("--version", std::string(fifo::programVersion));
    app.add_option("--junit", options.junit, "Also write the runs as JUnit XML to OUT")
        ->type_name("OUT");
    app.add_option("--csv", options.csv, "Also write one CSV row per pass (RFC 4180) to FILE")
        ->type_name("FILE");
    app.add_option("--html", options.html,
                   "Also write a self-contained HTML page with charts to FILE")
        ->type_name("FILE");
    app.add_option("--db", db.url,
                   "Import the record files into the results database at URL (sqlite:PATH, "
                   "or postgresql://... as libpq takes it), or with --watch or --yield")
        ->type_name("URL");
    app.add_option("--watch", db.watchDir,
                   "With --db: keep importing the records (*.jsonl) in DIR as they grow, "
                   "until SIGTERM or SIGINT")
        ->type_name("DIR");
    app.add_option("--poll", db.pollSeconds,
                   "With --watch: look at DIR at least this often (default 2)")
        ->type_name("SECONDS");
    app.add_flag("--yield", db.yield,
                 "With --db: print the yield (runs, passes, failed, share, first and last "
                 "failure) per group");
    app.add_option("--by", db.by,
                   "With --yield: group by station (default), serial, lot, day or board")
        ->type_name("GROUP");
    app.add_option("--since", since,
                   "With --yield: only the passes from DATE on (UTC: 2026-12-15 or "
                   "2026-12-15T09:30:00Z)")
        ->type_name("DATE");
    app.add_option("FILE", options.files, "Record files");
    app.footer(
        "Exit status: 0 every run ended cleanly (or is still being written) and no pass "
        "failed; 1 a pass failed, or a run ended abruptly or by an error; 2 a file cannot be "
        "read, is no record or contradicts itself, an output cannot be written, or a usage "
        "error (an empty path, an output that is a record read). With "
        "--db: 0 done, 2 an error (a record, the database, the URL).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? exitAllGood : exitUnusable;
    }
    if (!usable(app, options, db)) {
        return exitUnusable;
    }
    const bool dbOnly = !db.watchDir.empty() || db.yield || app.count("--by") > 0 ||
                        app.count("--since") > 0 || app.count("--poll") > 0;
    if (db.url.empty()) {
        if (dbOnly) {
            std::cerr << programName
                      << ": --watch, --poll, --yield, --by and --since need --db URL\n";
            return exitUnusable;
        }
        if (options.files.empty()) {
            std::cerr << programName << ": FILE is required\n" << app.help();
            return exitUnusable;
        }
        return report(options);
    }
    if (!options.junit.empty() || !options.csv.empty() || !options.html.empty()) {
        std::cerr << programName
                  << ": --junit, --csv and --html are for the report; --db imports or reads "
                     "the database\n";
        return exitUnusable;
    }
    if ((app.count("--by") > 0 || app.count("--since") > 0) && !db.yield) {
        std::cerr << programName << ": --by and --since go with --yield\n";
        return exitUnusable;
    }
    if (app.count("--poll") > 0 && db.watchDir.empty()) {
        std::cerr << programName << ": --poll goes with --watch\n";
        return exitUnusable;
    }
    if (!since.empty()) {
        db.since = since;
    }
    db.files = options.files;
    return fifo::results_db::runDbCommand(db);
}
