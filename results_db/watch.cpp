#include "results_db/watch.h"

#include "record/writer_lock.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "record/host.h"
#include "record/record_reader.h"
#include "record/writer_lock.h"
#include "results_db/database.h"
#include "results_db/import.h"
#include "results_db/schema.h"
#include "results_db/watch_wait.h"

namespace fifo::results_db {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds firstRetry{1000};
constexpr milliseconds longestRetry{30'000};
// Changes closer together than this are taken in one look: a run writes a line per pass.
constexpr milliseconds settle{250};
constexpr const char* recordExtension = ".jsonl";
// A compressed record's name: name.jsonl.zst.
constexpr const char* compressedExtension = ".zst";

bool recordName(const fs::path& path) {
    return path.extension() == recordExtension ||
           (path.extension() == compressedExtension && path.stem().extension() == recordExtension);
}

// Why the folder cannot be listed, or empty when it can.
std::string unreadable(const fs::path& dir) {
    std::error_code error;
    const fs::directory_iterator probe(dir, error);
    return error ? error.message() : std::string();
}

// What the watch knows of a file since it last looked.
struct Seen {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    // A writer held the record when it was imported: once none does, its open run has
    // ended abruptly, which an import of the unchanged file records.
    bool written = false;

    bool sameFile(const Seen& o) const { return size == o.size && modified == o.modified; }
};

class Watch {
  public:
    Watch(const DbUrl& url, fs::path dir, milliseconds poll, std::ostream& log)
        : url_(url), dir_(std::move(dir)), poll_(poll), log_(log) {
        options_.host = record::hostName("localhost");
        options_.stopRequested = [this] { return wait_.stopRequested(); };
    }

    int run() {
        std::error_code error;
        if (!fs::is_directory(dir_, error)) {
            say(dir_.string() + ": no such folder");
            return 2;
        }
        if (const std::string why = unreadable(dir_); !why.empty()) {
            say(dir_.string() + ": cannot be read (" + why + ")");
            return 2;
        }
        notifying_ = wait_.notifyOn(dir_);
        milliseconds retry = firstRetry;
        while (!wait_.stopRequested()) {
            try {
                if (!db_) {
                    connect();
                }
                look();
                retry = firstRetry;
                pause(poll_);
            } catch (const SchemaError& e) {
                say(e.what());
                return 2;
            } catch (const DbError& e) {
                db_.reset();
                if (!down_) {
                    say(std::string(e.what()) + "; trying again, less and less often, until it " +
                        "answers");
                    down_ = true;
                }
                pause(retry);
                retry = std::min(retry * 2, longestRetry);
            }
        }
        say("stopped by " + wait_.stopSignal());
        return 0;
    }

  private:
    void say(const std::string& line) {
        log_ << "fifo-depth-report: " << line << "\n";
        log_.flush();
    }

    void connect() {
        db_ = openDatabase(url_, true);
        prepareSchema(*db_);
        if (down_) {
            say(url_.shown() + ": answers again; importing");
            down_ = false;
        }
        if (!started_) {
            say("watching " + dir_.string() + " into " + url_.shown() +
                (notifying_ ? ", on every change and every " : ", every ") +
                std::to_string(poll_.count()) + " ms");
            started_ = true;
        }
    }

    // Waits `time`, and after a change notification a little longer, so that a burst of
    // lines is taken in at once.
    void pause(milliseconds time) {
        const auto start = std::chrono::steady_clock::now();
        wait_.wait(time);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited < settle) {
            wait_.wait(std::chrono::duration_cast<milliseconds>(settle - waited));
        }
    }

    // The records in the folder and its folders. A folder that cannot be read gets one
    // line when it becomes so, none while it stays so.
    std::vector<fs::path> records() {
        std::vector<fs::path> found;
        std::map<fs::path, std::string> unread;
        if (std::string why = unreadable(dir_); !why.empty()) {
            unread.emplace(dir_, std::move(why));
        }
        std::error_code error;
        for (fs::recursive_directory_iterator
                 it(dir_, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                if (std::string why = unreadable(it->path()); !why.empty()) {
                    unread.emplace(it->path(), std::move(why));
                }
                notifying_ = wait_.notifyOn(it->path()) && notifying_;
            } else if (it->is_regular_file(error) && recordName(it->path())) {
                found.push_back(it->path());
            }
        }
        for (const auto& [dir, why] : unread) {
            if (unread_.count(dir) == 0) {
                say(dir.string() + ": cannot be read (" + why +
                    "); its records are left out until it can be");
            }
        }
        unread_ = std::move(unread);
        std::sort(found.begin(), found.end());
        return found;
    }

    void look() {
        for (const fs::path& file : records()) {
            if (wait_.stopRequested()) {
                return;
            }
            std::error_code error;
            Seen now;
            now.size = fs::file_size(file, error);
            now.modified = fs::last_write_time(file, error);
            if (error) {
                continue;  // gone since the folder was read
            }
            const auto it = seen_.find(file);
            if (it != seen_.end() && it->second.sameFile(now) &&
                !(it->second.written && !record::heldByWriter(file))) {
                continue;
            }
            now.written = record::heldByWriter(file);
            ImportResult committed;
            try {
                const ImportResult result = importRecord(*db_, file, options_, &committed);
                const ImportCounts& c = result.added;
                if (c.runs > 0 || c.failures > 0 || c.completed > 0) {
                    say(file.string() + ": added " + countsText(c));
                }
            } catch (const record::RecordError& e) {
                if (committed.lines > 0) {
                    say(file.string() + ": added " + countsText(committed.added) + ", lines 1 to " +
                        std::to_string(committed.lines) + " now in the database");
                }
                say(std::string(e.what()) + "; left out until it changes");
            }
            seen_[file] = now;
        }
    }

    DbUrl url_;
    fs::path dir_;
    milliseconds poll_;
    std::ostream& log_;
    WatchWait wait_;
    ImportOptions options_;
    std::unique_ptr<Database> db_;
    std::map<fs::path, Seen> seen_;
    std::map<fs::path, std::string> unread_;  // the folders that cannot be read, and why
    bool notifying_ = false;
    bool down_ = false;
    bool started_ = false;
};

}  // namespace

int watchRecords(const DbUrl& url, const fs::path& dir, milliseconds poll, std::ostream& log) {
    Watch watch(url, dir, poll, log);
    return watch.run();
}

}  // namespace fifo::results_db
