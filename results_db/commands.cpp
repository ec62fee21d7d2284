#include "results_db/commands.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

#include "common/same_file.h"
#include "record/host.h"
#include "record/record_reader.h"
#include "record/utc_time.h"
#include "results_db/database.h"
#include "results_db/entries.h"
#include "results_db/import.h"
#include "results_db/schema.h"
#include "results_db/watch.h"
#include "results_db/yield.h"

namespace fifo::results_db {

namespace {

constexpr int exitDone = 0;
constexpr int exitError = 2;
constexpr double shortestPollS = 0.05;

void error(const std::string& what) {
    std::cerr << "fifo-depth-report: " << what << "\n";
}

// What an import cut short by an error committed, and where it stopped.
std::string cutShortText(const std::string& file, const ImportResult& committed) {
    if (committed.lines == 0) {
        return file + ": nothing added before the error below";
    }
    return file + ": added " + countsText(committed.added) + ", lines 1 to " +
           std::to_string(committed.lines) +
           " now in the database; stopped there by the "
           "error below";
}

int importFiles(const DbUrl& url, const std::vector<std::string>& files) {
    std::unique_ptr<Database> db = openDatabase(url, true);
    prepareSchema(*db);
    ImportOptions options;
    options.host = record::hostName("localhost");
    ImportCounts total;
    int status = exitDone;
    for (const std::string& file : files) {
        ImportResult committed;
        try {
            const ImportResult result = importRecord(*db, file, options, &committed);
            total += result.added;
            std::string line = file + ": ";
            if (result.noLineYet) {
                line += "no complete line yet, nothing to import";
            } else {
                line += "added " + countsText(result.added);
            }
            if (result.readAgain) {
                line += " (not the file imported before under this name: read from its start)";
            }
            std::cout << line << "\n";
            if (result.tornLine != 0) {
                std::cout << file << ": line " << result.tornLine
                          << " was cut short (torn by a crash or still being written) and is "
                             "left for the next import\n";
            }
        } catch (const record::RecordError& e) {
            total += committed.added;
            std::cout << cutShortText(file, committed) << "\n";
            std::cout.flush();
            error(e.what());
            status = exitError;
        } catch (const DbError& e) {
            // The database is gone: what its earlier commits hold stays, and is told.
            total += committed.added;
            std::cout << cutShortText(file, committed) << "\n"
                      << url.shown() << ": added " << countsText(total) << "\n";
            std::cout.flush();
            throw;
        }
    }
    std::cout << url.shown() << ": added " << countsText(total) << "\n";
    return status;
}

// A day ("2026-12-15") or a UTC time as records write it, from its minute on.
std::optional<std::string> sinceTime(const std::string& text) {
    std::optional<record::SystemTime> time =
        record::parseUtc(text.size() == 10 ? text + "T00:00:00Z" : text);
    if (!time) {
        return std::nullopt;
    }
    return record::formatUtc(std::chrono::floor<std::chrono::minutes>(*time));
}

// --cpk: the pooled figures per group and entry of the runs with limits.
void printCpk(Database& db, const DbUrl& url, YieldBy by, const std::optional<std::string>& since) {
    const std::vector<CpkRow> rows = cpkRows(db, by, since);
    std::cout << "entries by " << yieldByName(by) << " in " << url.shown() << ", runs with limits"
              << (since ? " started from " + *since : std::string()) << "\n";
    if (rows.empty()) {
        std::cout << "no runs with limits\n";
    } else {
        std::cout << cpkText(by, rows);
    }
}

int printYield(const DbUrl& url, const DbCommand& command) {
    const std::optional<YieldBy> by = yieldByFromName(command.by);
    if (!by) {
        error("--by " + command.by + ": one of station, serial, lot, day, board");
        return exitError;
    }
    std::optional<std::string> since;
    if (command.since) {
        since = sinceTime(*command.since);
        if (!since) {
            error("--since " + *command.since +
                  ": a UTC day (2026-12-15) or time (2026-12-15T09:30:00Z)");
            return exitError;
        }
    }
    std::unique_ptr<Database> db = openDatabase(url, false);
    const std::vector<YieldRow> rows = yieldRows(*db, *by, since);
    std::cout << "yield by " << yieldByName(*by) << " in " << url.shown()
              << (since ? ", passes from " + *since : std::string()) << "\n";
    if (rows.empty()) {
        std::cout << "no passes\n";
    } else {
        std::cout << yieldText(*by, rows);
    }
    if (command.cpk) {
        printCpk(*db, url, *by, since);
    }
    return exitDone;
}

}  // namespace

int runDbCommand(const DbCommand& command) {
    const int modes = (command.files.empty() ? 0 : 1) + (command.watchDir.empty() ? 0 : 1) +
                      (command.yield ? 1 : 0);
    if (modes != 1) {
        error("--db URL takes record files to import, or --watch DIR, or --yield: one of them");
        return exitError;
    }
    if (!std::isfinite(command.pollSeconds) || command.pollSeconds < shortestPollS) {
        error("--poll: at least 0.05 seconds");
        return exitError;
    }
    try {
        const DbUrl url = parseDbUrl(command.url);
        if (url.kind == DbUrl::Kind::sqlite) {
            for (const std::string& file : command.files) {
                if (common::sameFile(url.path, file)) {
                    error(url.shown() + " is the record file " + file +
                          ", which the database would overwrite; nothing is written");
                    return exitError;
                }
            }
        }
        if (command.yield) {
            return printYield(url, command);
        }
        if (!command.watchDir.empty()) {
            return watchRecords(url, command.watchDir,
                                std::chrono::milliseconds(static_cast<long long>(
                                    std::llround(command.pollSeconds * 1000))),
                                std::cerr);
        }
        return importFiles(url, command.files);
    } catch (const DbError& e) {
        error(e.what());
        return exitError;
    }
}

}  // namespace fifo::results_db
