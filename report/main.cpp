// fifo-depth-report: what happened in recorded runs, from their record files, for an
// engineer, CI or a rack controller. Reads records only; never touches a board.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "record/junit.h"
#include "record/version.h"
#include "report/record_reader.h"

namespace {

using fifo::record::BoardTally;
using fifo::record::FailureKind;
using fifo::record::RunSummary;

constexpr const char* programName = "fifo-depth-report";

// Exit statuses.
constexpr int exitAllClean = 0;  // every run ended cleanly, no pass failed
constexpr int exitFailed = 1;    // a pass failed, or a run did not end cleanly
// Covers bad arguments, a file that cannot be opened or read as a record, and a JUnit file that
// cannot be written. It outranks exitFailed, since a verdict on part of the input is no verdict.
constexpr int exitUnreadable = 2;

// "1:02:03.456" (hours, minutes, seconds).
std::string durationText(std::chrono::system_clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // A run's end can lie before its start when the clock was set back; such a duration shows as
    // zero, as a negative total would put a minus sign in several fields. For 3,723,456 ms the
    // divisions below give 1, 62 % 60 = 2, 3723 % 60 = 3 and 456, so "1:02:03.456".
    const long long total = ms < 0 ? 0 : ms;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld", total / 3'600'000,
                  total / 60'000 % 60, total / 1000 % 60, total % 1000);
    return buffer;
}

std::string failureLine(const fifo::record::FailedPass& f) {
    return "pass " + std::to_string(f.pass) + " at " + fifo::record::formatUtc(f.time) + ": " +
           f.what;
}

void printBoard(std::string& out, const BoardTally& b) {
    // An absent value is spelled out, so that it cannot be taken for a recorded zero.
    const auto hex = [](const std::optional<std::uint32_t>& value, int digits) {
        return value ? fifo::formatHex(*value, digits) : std::string("not recorded");
    };
    out += "  board " + std::to_string(b.board.index) + ": " + b.board.name + " (device ID " +
           hex(b.board.deviceId, 4) + ", " + std::to_string(b.board.adcs) +
           (b.board.adcs == 1 ? " ADC" : " ADCs") + ", FPGA revision " + hex(b.board.revision, 8) +
           ")\n";
    char rate[32];
    // Without the test for zero passes the division would be 0/0 and print as NaN. With 3 failed
    // of 2000 the text is "0.150%".
    std::snprintf(rate, sizeof rate, "%.3f%%",
                  b.passes == 0
                      ? 0.0
                      : 100.0 * static_cast<double>(b.failed) / static_cast<double>(b.passes));
    out += "    passes: " + std::to_string(b.passes) + ", failed: " + std::to_string(b.failed) +
           " (" + rate + ")\n";
    out += "    first failure: " + (b.first() ? failureLine(*b.first()) : "none") + "\n";
    out += "    last failure: " + (b.last ? failureLine(*b.last) : "none") + "\n";
    out += "    longest run of good passes: " + std::to_string(b.longestGoodRun) + "\n";
    out += "    failures by kind: depth too low " +
           std::to_string(b.kindCount(FailureKind::depthLow)) + ", depth too high " +
           std::to_string(b.kindCount(FailureKind::depthHigh)) +
           ", depth beyond belief (above 0x80000000) " +
           std::to_string(b.kindCount(FailureKind::depthAbsurd)) + ", conversion still busy " +
           std::to_string(b.kindCount(FailureKind::stillBusy)) + ", pass ended by an error " +
           std::to_string(b.kindCount(FailureKind::endedEarly)) + "\n";
}

// Prints one run; true when it ended cleanly without a failed pass.
bool printRun(std::string& out, const RunSummary& run) {
    out += "  started: " + fifo::record::formatUtc(run.started) +
           ", duration: " + durationText(run.ended - run.started) + "\n";
    for (const BoardTally& b : run.boards) {
        printBoard(out, b);
    }
    if (run.reason) {
        out += "  ended: " + std::string(fifo::record::endReasonName(*run.reason)) +
               (run.endedCleanly() ? ", cleanly" : ", by an error") + " at " +
               fifo::record::formatUtc(run.ended) + "\n";
    } else {
        // Boards need not have reached the same pass: with last passes 41 and 40 the run is said
        // to end after 41.
        std::uint64_t last = 0;
        for (const BoardTally& b : run.boards) {
            last = std::max(last, b.lastPass);
        }
        out += "  ended abruptly after pass " + std::to_string(last) + "\n";
    }
    // Both tests are needed: a run can end cleanly and still hold failed passes, or end by an
    // error with none.
    return run.endedCleanly() && run.failed() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string junit;
    CLI::App app{"Reports on FIFO depth test run records.", programName};
    app.set_version_flag("--version", std::string(fifo::programVersion));
    app.add_option("--junit", junit, "Also write the runs as JUnit XML to OUT")->type_name("OUT");
    app.add_option("FILE", files, "Record files")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, where exit() prints the text and returns 0.
        // Its other codes all become exitUnreadable, so a usage mistake is never taken for a
        // failed pass.
        const int status = app.exit(error);
        return status == 0 ? exitAllClean : exitUnreadable;
    }

    bool allClean = true;
    bool unreadable = false;
    std::vector<RunSummary> runs;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << programName << ": cannot open " << file << "\n";
            unreadable = true;
            // The remaining files are still reported; the flag decides the exit status at the end.
            continue;
        }
        fifo::report::RecordContents contents;
        try {
            // The whole file is read before any of it is printed. An error halfway through
            // therefore leaves all of that file's runs out of both the report and the JUnit
            // output.
            contents = fifo::report::readRecord(in, file);
        } catch (const fifo::report::RecordError& error) {
            std::cerr << programName << ": " << error.what() << "\n";
            unreadable = true;
            continue;
        }
        std::string out;
        for (std::size_t i = 0; i < contents.runs.size(); ++i) {
            out += file + ": run " + std::to_string(i + 1) + " of " +
                   std::to_string(contents.runs.size()) + "\n";
            // printRun stands on the left of && because it also writes the text. The other way
            // round, the first unclean run would keep every later one out of the report.
            allClean = printRun(out, contents.runs[i]) && allClean;
        }
        // Lines are numbered from 1, so 0 means that none was torn. A torn line alone does not
        // change the exit status.
        if (contents.tornLine != 0) {
            out += file + ": line " + std::to_string(contents.tornLine) +
                   " was cut short (torn by a crash or still being written) and is left out\n";
        }
        std::cout << out;
        // The runs are moved out only after their text is built; contents is not used again.
        runs.insert(runs.end(), std::make_move_iterator(contents.runs.begin()),
                    std::make_move_iterator(contents.runs.end()));
    }
    std::cout.flush();
    // Runs of the readable files are written even when another file could not be read.
    if (!junit.empty()) {
        std::string error;
        if (!fifo::record::writeJUnit(runs, junit, error)) {
            std::cerr << programName << ": " << error << "\n";
            return exitUnreadable;
        }
    }
    if (unreadable) {
        return exitUnreadable;
    }
    return allClean ? exitAllClean : exitFailed;
}
