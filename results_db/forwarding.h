#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "results_db/url.h"

// Store and forward: the window's recorded runs go into the results database from the
// station itself. Each record waits in the queue until it is fully imported; a database
// that cannot be reached costs the runs nothing (the records stay on the disk) and is
// tried again with a growing delay, and at once after each run. The work is done on a
// thread of its own, so that no pass ever waits for the database.
namespace fifo::results_db {

// The URL cannot be used for forwarding (it holds a password, or is no database URL).
// The message says why and what to do instead; it never holds the password.
class ForwardingRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ForwardingOptions {
    std::string url;  // the database, as the settings give it (no password)
    // The records folder: at start-up each of its records (*.jsonl, in it and its
    // folders) not fully imported yet is queued.
    std::filesystem::path recordsFolder;
    // The list of the records fully imported (their paths and sizes), kept across
    // start-ups so that they are not queued again.
    std::filesystem::path ledger;
    // The first delay after a failed try, doubled after each failure up to the longest.
    std::chrono::milliseconds firstRetry{2'000};
    std::chrono::milliseconds longestRetry{240'000};
};

struct ForwardingStatus {
    std::size_t waiting = 0;   // records (one run each) not yet fully imported
    bool unreachable = false;  // the last try could not reach or use the database
    // Why, for the status bar: "server unreachable", "not this program's database" (it
    // holds another schema), "import failed" (the server broke off, a full disk).
    std::string trouble;
    bool importing = false;  // a try is in progress
    // When the next try is due after a failure (system clock).
    std::optional<std::chrono::system_clock::time_point> nextTry;
    // The last error (a database's or a record's), without any password; empty when none.
    std::string lastError;

    bool operator==(const ForwardingStatus&) const = default;
};

// The status bar's text: "Database: up to date", or "Database: 3 runs waiting (server
// unreachable, next try 21:40)", the status's trouble in the brackets and `nextTryClock`
// the local time of the next try as the window shows it ("21:40").
std::string forwardingText(const ForwardingStatus& status, const std::string& nextTryClock);

// The delay before the next try after `failures` failed tries in a row (1 or more): the
// first delay, doubled after each further failure, never more than the longest.
std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest);

// Why a URL from the settings cannot be used, or empty when it can: one that holds a
// password is refused, with where the password belongs instead.
std::string forwardingRefusal(const std::string& url);

class Forwarder {
  public:
    // Starts the thread, which first queues the records folder's records not fully
    // imported. Throws ForwardingRefused for a URL that forwardingRefusal() refuses.
    // `changed`, when given, is called on the forwarding thread after each change of
    // status (it must not call back into the forwarder).
    explicit Forwarder(ForwardingOptions options, std::function<void()> changed = {});
    // Ends the thread: an import in progress stops after its batch (what it committed
    // stays, the rest is imported at the next start-up). Waits at most stopWait for it;
    // a thread still waiting for the database then ends by itself, or with the process.
    ~Forwarder();
    static constexpr std::chrono::milliseconds stopWait{2'000};
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // A recorded run has ended: its record is queued and a try made at once.
    void runEnded(const std::filesystem::path& record);

    ForwardingStatus status() const;
    // The database as messages name it (without its password).
    const std::string& shown() const { return shown_; }

  private:
    struct Worker;
    // Shared with the thread, which a closing window does not wait for long: a try stuck
    // on a server gone silent (up to libpq's connect_timeout) finishes on its own, with
    // no status change reported after this object has gone.
    std::shared_ptr<Worker> worker_;
    std::string shown_;
};

}  // namespace fifo::results_db
