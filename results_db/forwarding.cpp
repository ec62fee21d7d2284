#include "results_db/forwarding.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "record/host.h"
#include "record/record_reader.h"
#include "results_db/database.h"
#include "results_db/import.h"
#include "results_db/schema.h"

namespace fifo::results_db {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* recordExtension = ".jsonl";

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

std::string forwardingText(const ForwardingStatus& status, const std::string& nextTryClock) {
    if (status.waiting == 0) {
        return "Database: up to date";
    }
    std::string text = "Database: " + std::to_string(status.waiting) +
                       (status.waiting == 1 ? " run waiting" : " runs waiting");
    if (status.unreachable) {
        text +=
            " (" + (status.trouble.empty() ? std::string("server unreachable") : status.trouble);
        if (status.nextTry) {
            text += ", next try " + nextTryClock;
        }
        text += ")";
    } else if (status.importing) {
        text += " (importing)";
    }
    return text;
}

milliseconds retryDelay(int failures, milliseconds first, milliseconds longest) {
    milliseconds delay = first;
    for (int i = 1; i < failures && delay < longest; ++i) {
        delay *= 2;
    }
    return std::min(delay, longest);
}

std::string forwardingRefusal(const std::string& text) {
    try {
        const DbUrl url = parseDbUrl(text);
        if (url.holdsPassword()) {
            return "Database/url " + url.shown() +
                   ": the settings file holds no password, and this one gives one; it is not "
                   "used. Put the password in libpq's password file instead (the file that "
                   "PGPASSFILE names, or %APPDATA%\\postgresql\\pgpass.conf on Windows, "
                   "~/.pgpass elsewhere), or have the server take a client certificate "
                   "(sslcert and sslkey in the URL)";
        }
        return {};
    } catch (const DbError& e) {
        return std::string("Database/url: ") + e.what();
    }
}

struct Forwarder::Worker {
    Worker(ForwardingOptions o, DbUrl u, std::function<void()> c)
        : options_(std::move(o)), url_(std::move(u)), changed_(std::move(c)) {
        status_.importing = true;  // until the start-up's look at the records folder is done
    }

    void work();
    void queueFolder();
    void tryImports();
    void loadLedger();
    void saveLedger();
    void setStatus(const std::function<void(ForwardingStatus&)>& change);
    // With the mutex held: tells the owner of a change, unless it has gone.
    void tell() {
        if (changed_ && !stop_) {
            changed_();
        }
    }

    const ForwardingOptions options_;
    const DbUrl url_;
    const std::function<void()> changed_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    bool stop_ = false;
    bool done_ = false;                        // the thread has ended its work
    bool due_ = true;                          // try at once, without waiting for the delay
    std::deque<std::filesystem::path> queue_;  // oldest first, each record once
    ForwardingStatus status_;

    // Only the forwarding thread touches these.
    std::map<std::filesystem::path, std::uintmax_t> ledger_;  // record -> size imported
    int failures_ = 0;                                        // failed tries in a row
    std::chrono::milliseconds delay_{};                       // the delay before the try now due
};

Forwarder::Forwarder(ForwardingOptions options, std::function<void()> changed) {
    if (const std::string why = forwardingRefusal(options.url); !why.empty()) {
        throw ForwardingRefused(why);
    }
    DbUrl url = parseDbUrl(options.url);
    shown_ = url.shown();
    worker_ = std::make_shared<Worker>(std::move(options), std::move(url), std::move(changed));
    std::thread([worker = worker_] {
        worker->work();
        const std::lock_guard lock(worker->mutex_);
        worker->done_ = true;
        worker->finished_.notify_all();
    }).detach();
}

Forwarder::~Forwarder() {
    std::unique_lock lock(worker_->mutex_);
    worker_->stop_ = true;
    worker_->wake_.notify_all();
    worker_->finished_.wait_for(lock, stopWait, [this] { return worker_->done_; });
}

void Forwarder::runEnded(const fs::path& record) {
    Worker& w = *worker_;
    {
        const std::lock_guard lock(w.mutex_);
        if (std::find(w.queue_.begin(), w.queue_.end(), record) == w.queue_.end()) {
            w.queue_.push_back(record);
            w.status_.waiting = w.queue_.size();
        }
        w.due_ = true;
        w.tell();
    }
    w.wake_.notify_all();
}

ForwardingStatus Forwarder::status() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->status_;
}

void Forwarder::Worker::setStatus(const std::function<void(ForwardingStatus&)>& change) {
    const std::lock_guard lock(mutex_);
    ForwardingStatus next = status_;
    change(next);
    next.waiting = queue_.size();
    if (!(next == status_)) {
        status_ = std::move(next);
        tell();
    }
}

void Forwarder::Worker::loadLedger() {
    std::ifstream in(options_.ledger, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        try {
            ledger_[fs::u8path(line.substr(tab + 1))] = std::stoull(line.substr(0, tab));
        } catch (const std::exception&) {
            // A line torn by a crash: that record is queued again, which adds nothing twice.
        }
    }
}

// Written whole to a file beside it and renamed over it, so that a crash leaves the old
// list or the new one, never a torn one.
void Forwarder::Worker::saveLedger() {
    if (options_.ledger.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(options_.ledger.parent_path(), error);
    fs::path next = options_.ledger;
    next += ".new";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        for (const auto& [file, size] : ledger_) {
            const std::u8string name = file.u8string();
            if (name.find(u8'\n') == std::u8string::npos) {
                out << size << '\t' << std::string(name.begin(), name.end()) << '\n';
            }
        }
        if (!out) {
            return;
        }
    }
    fs::rename(next, options_.ledger, error);
}

void Forwarder::Worker::queueFolder() {
    loadLedger();
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(options_.recordsFolder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() == recordExtension) {
            const auto known = ledger_.find(it->path());
            if (known == ledger_.end() || known->second != sizeOf(it->path())) {
                found.push_back(it->path());
            }
        }
    }
    // Forgotten: the records no longer in the folder.
    std::erase_if(ledger_, [](const auto& entry) {
        std::error_code gone;
        return !fs::exists(entry.first, gone);
    });
    std::sort(found.begin(), found.end());
    {
        const std::lock_guard lock(mutex_);
        for (const fs::path& file : found) {
            if (std::find(queue_.begin(), queue_.end(), file) == queue_.end()) {
                queue_.push_back(file);
            }
        }
        status_.waiting = queue_.size();
        status_.importing = !queue_.empty();  // tried at once
        tell();
    }
}

void Forwarder::Worker::work() {
    queueFolder();
    std::unique_lock lock(mutex_);
    std::chrono::steady_clock::time_point nextTry = std::chrono::steady_clock::now();
    while (!stop_) {
        const bool ready =
            wake_.wait_until(lock, nextTry, [this] { return stop_ || (due_ && !queue_.empty()); });
        if (stop_) {
            break;
        }
        if (!ready && queue_.empty()) {
            nextTry = std::chrono::steady_clock::now() + options_.longestRetry;
            continue;
        }
        due_ = false;
        lock.unlock();
        tryImports();
        lock.lock();
        if (status_.unreachable) {
            nextTry = std::chrono::steady_clock::now() + delay_;
        } else {
            nextTry = std::chrono::steady_clock::now();
        }
        // A failure waits for its delay (or for the next run); what is left after a
        // success, or a new run, is taken at once.
        due_ = due_ || !status_.unreachable;
        if (queue_.empty()) {
            due_ = false;
        }
    }
}

// One try: connects, and imports the queued records oldest first until the queue is
// empty or the database fails.
void Forwarder::Worker::tryImports() {
    setStatus([](ForwardingStatus& s) { s.importing = true; });
    const auto stopRequested = [this] {
        const std::lock_guard lock(mutex_);
        return stop_;
    };
    bool connected = false;
    try {
        std::unique_ptr<Database> db = openDatabase(url_, true);
        connected = true;
        prepareSchema(*db);
        ImportOptions options;
        options.host = record::hostName("localhost");
        options.stopRequested = stopRequested;
        // The list is written at the end of the try, and once a second meanwhile: a crash
        // in between costs a second look at a record, which adds nothing twice.
        auto saved = std::chrono::steady_clock::now();
        for (;;) {
            fs::path file;
            {
                const std::lock_guard lock(mutex_);
                if (queue_.empty() || stop_) {
                    break;
                }
                file = queue_.front();
            }
            std::string recordError;
            try {
                importRecord(*db, file, options);
            } catch (const record::RecordError& e) {
                // A record that cannot be read waits for no database: it stays on the disk,
                // untouched, and is looked at again at a start-up after it has changed.
                recordError = url_.scrub(e.what());
            }
            if (stopRequested()) {
                break;  // the import may have stopped early: the next start-up goes on
            }
            {
                const std::lock_guard lock(mutex_);
                std::erase(queue_, file);
            }
            ledger_[file] = sizeOf(file);
            if (std::chrono::steady_clock::now() - saved >= std::chrono::seconds(1)) {
                saveLedger();
                saved = std::chrono::steady_clock::now();
            }
            setStatus([&](ForwardingStatus& s) {
                if (!recordError.empty()) {
                    s.lastError = recordError;
                }
            });
        }
        saveLedger();
        failures_ = 0;
        setStatus([](ForwardingStatus& s) {
            s.importing = false;
            s.unreachable = false;
            s.trouble.clear();
            s.nextTry.reset();
        });
    } catch (const DbError& e) {
        saveLedger();
        const std::string why = url_.scrub(e.what());
        delay_ = retryDelay(++failures_, options_.firstRetry, options_.longestRetry);
        const auto next = std::chrono::system_clock::now() + delay_;
        const bool otherSchema = dynamic_cast<const SchemaError*>(&e) != nullptr;
        setStatus([&](ForwardingStatus& s) {
            s.importing = false;
            s.unreachable = true;
            s.trouble = !connected    ? "server unreachable"
                        : otherSchema ? "not this program's database"
                                      : "import failed";
            s.nextTry = next;
            s.lastError = why;
        });
    }
}

}  // namespace fifo::results_db
