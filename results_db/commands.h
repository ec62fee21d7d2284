#pragma once

#include <optional>
#include <string>
#include <vector>

// fifo-depth-report --db: importing records into the results database, watching a
// folder of records, and the yield table; the same on Linux and Windows.
namespace fifo::results_db {

struct DbCommand {
    std::string url;
    std::vector<std::string> files;    // records to import
    std::string watchDir;              // --watch: keep importing the records in this folder
    double pollSeconds = 2.0;          // --watch: how often it looks without a notification
    bool yield = false;                // --yield: print the yield table
    std::string by = "station";        // --by
    std::optional<std::string> since;  // --since
    bool cpk = false;                  // --cpk: with --yield, the pooled figures per entry
};

// Runs the command; its exit status: 0 done, 2 an error (message on standard error).
int runDbCommand(const DbCommand& command);

}  // namespace fifo::results_db
