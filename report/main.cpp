// fifo-depth-report: what happened in recorded runs, from their record files, for an
// engineer, CI or a rack controller. Reads records only; never touches a board.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/output_file.h"
#include "record/junit.h"
#include "record/record_check.h"
#include "record/record_reader.h"
#include "report/csv_writer.h"
#include "report/fleet_page.h"
#include "report/html_report.h"
#include "report/options.h"
#include "report/record_files.h"
#include "report/run_report.h"
#include "report/text_report.h"
#include "results_db/commands.h"

namespace {

using namespace fifo::report;

constexpr const char* programName = "fifo-depth-report";

// Contradictions listed per file; the rest are counted.
constexpr std::size_t listedContradictions = 20;

void printContradictions(const std::string& file,
                         const std::vector<fifo::record::Contradiction>& found) {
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
void readFile(const std::string& file, Reading& reading, CsvWriter* csv, HtmlReport* html,
              bool allFigures) {
    reading.add(readRecordFile(file, file, csv, html, {}, allFigures));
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
    std::unique_ptr<fifo::common::OutputFile> file;
    std::unique_ptr<fifo::common::OutputBuffer> buffer;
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
        const std::unique_ptr<fifo::common::OutputFile> out =
            fifo::common::openOutputFile(options.junit, options.junit, error);
        if (!out || !out->write(fifo::record::junitXml(summaries), error) || !out->close(error)) {
            written = printed(error);
        }
    }
    if (csv.writer != nullptr) {
        std::string error;
        if (csv.writer->limitsLeftOut()) {
            std::cerr << programName << ": --csv " << options.csv
                      << ": a run with limits was read from a file that is no regular file, "
                         "after the header was written without the out_of_limits and marginal "
                         "columns; its rows lack them (--entries-csv gives its figures)\n";
        }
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
    if (!options.entriesCsv.empty()) {
        std::string error;
        const std::unique_ptr<fifo::common::OutputFile> out =
            fifo::common::openOutputFile(options.entriesCsv, options.entriesCsv, error);
        if (!out || !out->write(entriesCsv(reading.runs()), error) || !out->close(error)) {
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
        csv.file = fifo::common::openOutputFile(options.csv, options.csv, error);
        if (csv.file == nullptr) {
            csvOpened = printed(error);
        } else {
            csv.buffer = std::make_unique<fifo::common::OutputBuffer>(*csv.file);
            csv.stream = std::make_unique<std::ostream>(csv.buffer.get());
            bool limits = false;
            for (const std::string& file : options.files) {
                limits = limits || mayHoldLimits(file);
            }
            csv.writer = std::make_unique<CsvWriter>(*csv.stream, limits);
        }
    }
    std::unique_ptr<HtmlReport> html;
    if (!options.html.empty()) {
        html = std::make_unique<HtmlReport>();
    }
    Reading reading;
    for (const std::string& file : options.files) {
        readFile(file, reading, csv.writer.get(), html.get(), !options.entriesCsv.empty());
    }
    std::cout << totalsText(reading.runs(), reading.filesRead());
    std::cout.flush();
    const int status = reading.status();
    if (!writeOutputs(options, reading, status, csv, html.get()) || !csvOpened) {
        return exitUnusable;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::variant<Options, int> parsed = parseOptions(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.db) {
        return fifo::results_db::runDbCommand(*options.db, fifo::report::fleetPage);
    }
    return report(options);
}
