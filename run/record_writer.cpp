#include "run/record_writer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "record/compressed.h"
#include "record/record_file.h"

#include "run/background_thread.h"
#include "run/compressing_sink.h"

namespace fifo::run {

namespace {

struct Item {
    RecordEntry entry;
    bool sync;
};

}  // namespace

// What the writer and its thread share. The thread keeps it alive, so that a writer
// may abandon a thread stuck in a system call and be destroyed before the thread ends.
struct RecordWriter::State {
    State(std::unique_ptr<RecordSink> s, RecordWriterOptions o)
        : sink(std::move(s)), options(o), dueAt(std::max<std::size_t>(1, o.queueCapacity / 8)) {}

    void loop();
    void stop(std::string reason);  // with mutex held; the first reason stands
    // With mutex held: whether the thread writes the queue without waiting longer.
    bool due() const;

    std::unique_ptr<RecordSink> sink;  // the thread's own once it runs
    RecordWriterOptions options;
    std::size_t dueAt;  // entries waiting that the thread writes without delay

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;  // `done` became true
    std::vector<Item> queue;        // swapped with the thread's batch, so reused
    std::optional<std::string> stopped;
    bool finishing = false;
    bool idle = false;    // the thread sleeps until woken; the next post wakes it
    bool urgent = false;  // an entry posted with `sync` waits
    bool done = false;    // the thread has ended and closed the file
};

RecordWriter::RecordWriter(std::unique_ptr<RecordSink> sink, RecordWriterOptions options)
    : compressed_(sink->compressed()), state_(std::make_shared<State>(std::move(sink), options)) {
    thread_ = std::thread([state = state_] {
        state->loop();
        state->sink.reset();  // closes the file and releases its lock
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
    });
}

RecordWriter::~RecordWriter() {
    finish();
}

bool RecordWriter::post(RecordEntry entry, bool sync) {
    State& s = *state_;
    bool taken = false;
    bool wake = false;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped || s.finishing) {
            return false;
        }
        if (s.queue.size() >= s.options.queueCapacity) {
            s.stop("the record fell behind: " + std::to_string(s.queue.size()) +
                   " lines were waiting for the disk");
            wake = true;  // the thread ends once the queue is written
        } else {
            s.queue.emplace_back(std::move(entry), sync);
            taken = true;
            s.urgent = s.urgent || sync;
            // A lingering thread is woken only when the queue is due.
            wake = s.idle || s.due();
            s.idle = false;
        }
    }
    if (wake) {
        s.wake.notify_one();
    }
    return taken;
}

bool RecordWriter::State::due() const {
    return urgent || finishing || stopped || queue.size() >= dueAt;
}

void RecordWriter::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->finishing = true;
    }
    state_->wake.notify_one();
}

void RecordWriter::finish() {
    close();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool RecordWriter::finishWithin(std::chrono::steady_clock::time_point deadline,
                                const std::function<bool()>& giveUp) {
    close();
    if (!thread_.joinable()) {
        std::lock_guard lock(state_->mutex);
        return state_->done;  // finished before, or abandoned
    }
    constexpr auto askEvery = std::chrono::milliseconds(10);
    std::unique_lock lock(state_->mutex);
    while (!state_->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (giveUp && giveUp())) {
            state_->stop(
                "the writer was abandoned, its last lines not written: the disk or "
                "the FIFO's reader took none of them");
            lock.unlock();
            thread_.detach();
            return false;
        }
        state_->ended.wait_until(lock, std::min(deadline, now + askEvery));
    }
    lock.unlock();
    thread_.join();
    return true;
}

bool RecordWriter::endWithin(RecordEntry last, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(state_->mutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (state_->stopped || state_->finishing) {
        return false;
    }
    state_->queue.push_back({std::move(last), true});
    state_->urgent = true;
    state_->finishing = true;
    state_->wake.notify_one();
    return state_->ended.wait_until(lock, deadline, [this] { return state_->done; }) &&
           !state_->stopped;
}

std::optional<std::string> RecordWriter::stopReason() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

void RecordWriter::State::stop(std::string reason) {
    if (!stopped) {
        stopped = std::move(reason);
    }
}

namespace {

// Whether a record made under `path` is compressed: its name ends in .zst.
bool compressedByName(const std::filesystem::path& path) {
    return path.extension() == ".zst";
}

// An existing file must be a record: this run's lines go on after its last run, on a
// line of their own even when an earlier run was killed during a write. A compressed
// record gets a frame of its own, after the frame that a killed run left open is ended.
// `sink` comes back compressing when the file is compressed, or empty and named so.
bool readyToAppend(const std::filesystem::path& path, std::unique_ptr<RecordSink>& sink,
                   std::string& error) {
    std::ifstream existing(path, std::ios::binary);
    if (!existing) {
        error = "cannot read " + path.string() + " to check that it is a record";
        return false;
    }
    const bool compressed = record::startsCompressed(existing);
    record::FileStart start = record::FileStart::empty;
    {
        std::ifstream text(path, std::ios::binary);
        record::RecordInput in;
        in.open(*text.rdbuf());
        start = record::fileStart(in.stream());
    }
    if (start == record::FileStart::other) {
        error = path.string() +
                " is not a record: its first line is not a run_start line; it was left as it is";
        return false;
    }
    existing.clear();
    existing.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, existing.tellg()));
    if (compressed) {
        const record::CompressedTail tail = record::compressedTail(existing);
        existing.close();  // before the file is cut shorter
        if (!tail.error.empty()) {
            error =
                path.string() + " cannot be appended to: " + tail.error + "; it was left as it is";
            return false;
        }
        // Bytes that decode to no line at all: a first line torn, or no record's.
        if (start == record::FileStart::empty && tail.openFrameEnd < size) {
            error = path.string() +
                    " is not a record: its first line is not a run_start line; it was left as it "
                    "is";
            return false;
        }
        if (tail.openFrameEnd < size && !sink->cutTo(tail.openFrameEnd, error)) {
            return false;
        }
        if (tail.frameOpen && !sink->write(record::frameEndBlock, error)) {
            return false;
        }
        sink = compressingSink(std::move(sink));
        return tail.endsLine || sink->write("\n", error);
    }
    if (size == 0 && compressedByName(path)) {
        sink = compressingSink(std::move(sink));
        return true;
    }
    if (size > 0) {
        existing.seekg(-1, std::ios::end);
        char last = '\n';
        existing.get(last);
        if (existing && last != '\n' && !sink->write("\n", error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<RecordWriter> openRecord(const std::filesystem::path& path, std::string& error,
                                         RecordWriterOptions options) {
    std::unique_ptr<RecordSink> sink = openAppendFile(path, error);
    if (!sink) {
        return nullptr;
    }
    if (sink->isDiskFile()) {
        if (!readyToAppend(path, sink, error)) {
            return nullptr;
        }
    } else if (compressedByName(path)) {
        sink = compressingSink(std::move(sink));
    }
    return std::make_unique<RecordWriter>(std::move(sink), options);
}

std::unique_ptr<RecordWriter> openNewRecord(const std::filesystem::path& path, std::string& error,
                                            bool& nameTaken, RecordWriterOptions options) {
    std::unique_ptr<RecordSink> sink = createAppendFile(path, error, nameTaken);
    if (!sink) {
        return nullptr;
    }
    if (compressedByName(path)) {
        sink = compressingSink(std::move(sink));
    }
    return std::make_unique<RecordWriter>(std::move(sink), options);
}

void RecordWriter::State::loop() {
    becomeBackgroundThread();
    using Clock = std::chrono::steady_clock;
    bool dirty = false;  // written since the last sync
    Clock::time_point syncDue{};
    std::string error;
    std::vector<Item> batch;
    // Stops the record; with mutex held. Nothing is written after a failure.
    const auto fail = [this](std::string reason) {
        stop(std::move(reason));
        queue.clear();
    };
    bool wrote = false;  // the last round wrote entries
    std::unique_lock lock(mutex);
    for (;;) {
        if (wrote) {
            // Lingers after a write, so that the entries of passes back to back are
            // written together without waking the thread; a sync that falls due
            // meanwhile is not put off.
            Clock::time_point until = Clock::now() + options.linger;
            if (dirty) {
                until = std::min(until, syncDue);
            }
            wake.wait_until(lock, until, [this] { return due(); });
        }
        // A stopped record (the queue overflowed) still writes what was queued before.
        if (queue.empty() && !finishing && !stopped) {
            idle = true;
            if (dirty) {
                wake.wait_until(lock, syncDue);
            } else {
                wake.wait(lock);
            }
            idle = false;
        }
        urgent = false;
        batch.swap(queue);
        wrote = !batch.empty();
        lock.unlock();
        for (const Item& item : batch) {
            bool ok = true;
            try {
                ok = sink->write(recordLine(item.entry), error);
            } catch (const std::exception& e) {
                ok = false;
                error = std::string("cannot write the record: ") + e.what();
            }
            if (ok && !dirty) {
                dirty = true;
                syncDue = Clock::now() + options.syncEvery;
            }
            if (ok && item.sync) {
                ok = sink->flush(error) && sink->sync(error) && sink->stillThere(error);
                dirty = !ok;
            }
            if (!ok) {
                lock.lock();
                fail(error);
                return;
            }
        }
        batch.clear();
        if (wrote && !sink->flush(error)) {
            lock.lock();
            fail(error);
            return;
        }
        lock.lock();
        const bool last = (finishing || stopped) && queue.empty();
        if (last || (dirty && Clock::now() >= syncDue)) {
            lock.unlock();
            // The end of a compressed frame is synced too; a file not written to since
            // its last sync is not checked again.
            const bool ok = (!last || sink->end(error)) && sink->sync(error) &&
                            (!dirty || sink->stillThere(error));
            lock.lock();
            if (!ok) {
                fail(error);
                return;
            }
            dirty = false;
        }
        if (last) {
            return;
        }
    }
}

}  // namespace fifo::run
