#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
//
// A write or sync that the system never completes (a frozen file system, a FIFO whose
// reader reads nothing) holds only the writer's thread: posts go on being queued until
// the queue is full, which stops the record. finishWithin() then waits a bounded time
// and abandons a thread still stuck, so that the program can end all the same.
class RecordWriter {
  public:
    RecordWriter(std::unique_ptr<RecordSink> sink, RecordWriterOptions options = {});
    ~RecordWriter();  // finish(), unless abandoned
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues one entry; never waits for the disk. False when the record has stopped,
    // now (the queue is full) or before.
    bool post(RecordEntry entry, bool sync);
    // Lets the thread write what is queued, sync and close the file, without waiting for
    // it; later posts are refused.
    void close();
    // close(), then waits until the thread has ended and the file is closed, its lock
    // released.
    void finish();
    // close(), then waits as finish() does, but only until `deadline` or until `giveUp`
    // (asked every 10 ms) says to wait no longer. A thread that has not ended by then is
    // abandoned: it is left to itself, holding the file and its lock, and ends whenever
    // the system call it is stuck in returns (or with the process). True when the
    // thread ended in time.
    bool finishWithin(std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& giveUp = {});

    // For a program being ended from within (run/exit_guard.h): queues `last` as the
    // record's last entry, refusing any later one, and waits at most `limit`, for the
    // writer's lock too, until the thread has written and synced it. True when it is on
    // the disk. The thread is left as it stands: the process ends next.
    bool endWithin(RecordEntry last, std::chrono::milliseconds limit);

    // Why the record stopped; none while it is written.
    std::optional<std::string> stopReason() const;
    // Whether the record is written compressed (a Zstandard stream).
    bool compressed() const { return compressed_; }

  private:
    struct State;

    bool compressed_;

    std::shared_ptr<State> state_;  // shared with the thread, which may outlive the writer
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
