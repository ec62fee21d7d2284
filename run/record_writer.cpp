#include "run/record_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <fstream>
#include <utility>

#include "record/record_format.h"

#include "run/background_thread.h"

namespace fifo::run {

RecordWriter::RecordWriter(std::unique_ptr<RecordSink> sink, RecordWriterOptions options)
    : sink_(std::move(sink)),
      options_(options),
      dueAt_(std::max<std::size_t>(1, options.queueCapacity / 8)),
      thread_([this] { loop(); }) {}

RecordWriter::~RecordWriter() {
    finish();
}

bool RecordWriter::post(RecordEntry entry, bool sync) {
    bool taken = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || finishing_) {
            return false;
        }
        if (queue_.size() >= options_.queueCapacity) {
            stop("the record fell behind: " + std::to_string(queue_.size()) +
                 " lines were waiting for the disk");
            wake = true;  // the thread ends once the queue is written
        } else {
            queue_.emplace_back(std::move(entry), sync);
            taken = true;
            urgent_ = urgent_ || sync;
            // A lingering thread is woken only when the queue is due.
            wake = idle_ || due();
            idle_ = false;
        }
    }
    if (wake) {
        wake_.notify_one();
    }
    return taken;
}

bool RecordWriter::due() const {
    return urgent_ || finishing_ || stopped_ || queue_.size() >= dueAt_;
}

void RecordWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    sink_.reset();  // closes the file and releases its lock
}

std::optional<std::string> RecordWriter::stopReason() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void RecordWriter::stop(std::string reason) {
    if (!stopped_) {
        stopped_ = std::move(reason);
    }
}

namespace {

// A record's first line is at most this long (a run_start of 1,024 boards is some
// 150 KB); a longer one is no record.
constexpr std::size_t maxFirstLine = 16 * 1024 * 1024;

// Whether the file `in` reads is empty or begins with a run_start line.
bool beginsAsRecord(std::ifstream& in) {
    std::string line;
    char c = 0;
    while (in.get(c) && c != '\n') {
        if (line.size() == maxFirstLine) {
            return false;
        }
        line += c;
    }
    if (in.eof() && line.empty()) {
        return true;
    }
    const nlohmann::json first = nlohmann::json::parse(line, nullptr, false);
    return first.is_object() &&
           first.value(record::field::type, std::string()) == std::string(record::type::runStart);
}

// An existing file must be a record: this run's lines go on after its last run, on a
// line of their own even when an earlier run was killed during a write.
bool readyToAppend(const std::filesystem::path& path, RecordSink& sink, std::string& error) {
    std::ifstream existing(path, std::ios::binary);
    if (!existing) {
        error = "cannot read " + path.string() + " to check that it is a record";
        return false;
    }
    if (!beginsAsRecord(existing)) {
        error = path.string() +
                " is not a record: its first line is not a run_start line; it was left as it is";
        return false;
    }
    existing.clear();
    existing.seekg(0, std::ios::end);
    if (existing.tellg() > 0) {
        existing.seekg(-1, std::ios::end);
        char last = '\n';
        existing.get(last);
        if (existing && last != '\n' && !sink.write("\n", error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<RecordWriter> openRecord(const std::filesystem::path& path, std::string& error,
                                         RecordWriterOptions options) {
    std::unique_ptr<RecordSink> sink = openAppendFile(path, error);
    if (!sink || (sink->isDiskFile() && !readyToAppend(path, *sink, error))) {
        return nullptr;
    }
    return std::make_unique<RecordWriter>(std::move(sink), options);
}

std::unique_ptr<RecordWriter> openNewRecord(const std::filesystem::path& path, std::string& error,
                                            bool& nameTaken, RecordWriterOptions options) {
    std::unique_ptr<RecordSink> sink = createAppendFile(path, error, nameTaken);
    if (!sink) {
        return nullptr;
    }
    return std::make_unique<RecordWriter>(std::move(sink), options);
}

void RecordWriter::loop() {
    becomeBackgroundThread();
    using Clock = std::chrono::steady_clock;
    bool dirty = false;  // written since the last sync
    Clock::time_point syncDue{};
    std::string error;
    std::vector<Item> batch;
    // Stops the record; with mutex_ held. Nothing is written after a failure.
    const auto fail = [this](std::string reason) {
        stop(std::move(reason));
        queue_.clear();
    };
    bool wrote = false;  // the last round wrote entries
    std::unique_lock lock(mutex_);
    for (;;) {
        if (wrote) {
            // Lingers after a write, so that the entries of passes back to back are
            // written together without waking the thread; a sync that falls due
            // meanwhile is not put off.
            Clock::time_point until = Clock::now() + options_.linger;
            if (dirty) {
                until = std::min(until, syncDue);
            }
            wake_.wait_until(lock, until, [this] { return due(); });
        }
        // A stopped record (the queue overflowed) still writes what was queued before.
        if (queue_.empty() && !finishing_ && !stopped_) {
            idle_ = true;
            if (dirty) {
                wake_.wait_until(lock, syncDue);
            } else {
                wake_.wait(lock);
            }
            idle_ = false;
        }
        urgent_ = false;
        batch.swap(queue_);
        wrote = !batch.empty();
        lock.unlock();
        for (const Item& item : batch) {
            bool ok = true;
            try {
                ok = sink_->write(recordLine(item.entry), error);
            } catch (const std::exception& e) {
                ok = false;
                error = std::string("cannot write the record: ") + e.what();
            }
            if (ok && !dirty) {
                dirty = true;
                syncDue = Clock::now() + options_.syncEvery;
            }
            if (ok && item.sync) {
                ok = sink_->sync(error) && sink_->stillThere(error);
                dirty = !ok;
            }
            if (!ok) {
                lock.lock();
                fail(error);
                return;
            }
        }
        batch.clear();
        lock.lock();
        const bool last = (finishing_ || stopped_) && queue_.empty();
        if (dirty && (last || Clock::now() >= syncDue)) {
            lock.unlock();
            const bool ok = sink_->sync(error) && sink_->stillThere(error);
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
