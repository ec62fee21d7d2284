#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/record_entry.h"
#include "run/record_sink.h"

namespace fifo::run {

struct RecordWriterOptions {
    // Entries waiting for the disk at most; one more stops the record.
    std::size_t queueCapacity = 4096;
    // Longest time written data waits for a sync.
    std::chrono::milliseconds syncEvery{1000};
    // After a write, the thread waits this long before it writes again or sleeps.
    std::chrono::milliseconds linger{1};
};

// Writes the record on a thread of its own, so that a slow disk never holds up a pass
// or the window. Each entry becomes one line, appended in one piece; data is synced at
// least every syncEvery, after every entry posted with `sync`, and at the end.
//
// An entry posted while the thread sleeps wakes it and is written at once, as is one
// posted with `sync`. After each write the thread lingers for `linger`: entries posted
// meanwhile are written at its end (or as soon as an eighth of the queue's capacity
// waits) without waking it, so that passes back to back do not each wake the thread. Waking it is a
// system call, and one for each of the window's back-to-back passes made each of them some 10 us
// slower on the development machine (a virtual machine), the call itself taking about 5 us.
//
// When the queue overflows, a write or sync fails, or the file is removed, the record
// stops and stopReason() says why: no entry is taken any more, and nothing is written
// after a failure (after an overflow, what was queued before it still is). Nothing is
// dropped without the record stopping.
class RecordWriter {
  public:
    RecordWriter(std::unique_ptr<RecordSink> sink, RecordWriterOptions options = {});
    ~RecordWriter();  // finish()
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues one entry; never waits for the disk. False when the record has stopped,
    // now (the queue is full) or before.
    bool post(RecordEntry entry, bool sync);
    // Writes what is queued, syncs, ends the thread and closes the file, releasing its
    // lock. Later posts are refused.
    void finish();

    // For a program being ended from within (run/exit_guard.h): queues `last` as the
    // record's last entry, refusing any later one, and waits at most `limit`, for the
    // writer's lock too, until the thread has written and synced it. True when it is on
    // the disk. The thread is left as it stands: the process ends next.
    bool endWithin(RecordEntry last, std::chrono::milliseconds limit);

    // Why the record stopped; none while it is written.
    std::optional<std::string> stopReason() const;

  private:
    struct Item {
        RecordEntry entry;
        bool sync;
    };

    void loop();
    void stop(std::string reason);  // with mutex_ held; the first reason stands
    // With mutex_ held: whether the thread writes the queue without waiting longer.
    bool due() const;

    std::unique_ptr<RecordSink> sink_;
    RecordWriterOptions options_;
    std::size_t dueAt_;  // entries waiting that the thread writes without delay

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> queue_;  // swapped with the thread's batch, so reused
    std::optional<std::string> stopped_;
    bool finishing_ = false;
    bool idle_ = false;    // the thread sleeps until woken; the next post wakes it
    bool urgent_ = false;  // an entry posted with `sync` waits
    bool done_ = false;    // the thread has left its loop
    std::condition_variable doneWake_;
    std::thread thread_;
};

// Opens the record file `path` for appending a run, creating it when missing, and
// holds its lock until the writer finishes. An existing file on a disk must be empty or
// begin with a run_start line, else it is left untouched; a last line that an earlier
// run left unfinished (killed during its write) is ended, so that this run's lines start
// on a line of their own. A pipe, FIFO or device takes the lines as they come. Null,
// with `error` naming the file and why, when it cannot be created, opened, locked or
// written, or is no record.
std::unique_ptr<RecordWriter> openRecord(const std::filesystem::path& path, std::string& error,
                                         RecordWriterOptions options = {});

// As openRecord, for a record of a run of its own: only a file that this call creates
// (createAppendFile). When `path` exists already, null with `nameTaken` set.
std::unique_ptr<RecordWriter> openNewRecord(const std::filesystem::path& path, std::string& error,
                                            bool& nameTaken, RecordWriterOptions options = {});

}  // namespace fifo::run
