#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "results_db/commands.h"

// fifo-depth-report's command line: the report of record files (text, and the JUnit, CSV
// and HTML files besides it), or with --db the results database's command. Which options
// go together, and which are usage errors, is decided here alone.
namespace fifo::report {

// The command line, as parsed and found usable.
struct Options {
    std::vector<std::string> files;  // the record files, in the order given
    std::string junit;               // each empty when not asked for
    std::string csv;
    std::string html;
    // --entries-csv: the per-run, per-board, per-entry figures; empty when not asked for.
    std::string entriesCsv;
    // --db URL: the database's command (its files are `files`) instead of the report.
    std::optional<results_db::DbCommand> db;
};

// Parses the command line. Help, the version and usage errors are printed here (help and
// the version on standard output, usage errors on standard error, as "fifo-depth-report:
// " and the reason); the result is then the exit status to end with: 0 after help or the
// version, 2 for a usage error.
std::variant<Options, int> parseOptions(int argc, char** argv);

}  // namespace fifo::report
