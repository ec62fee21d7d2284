#include "run/record_writer.h"

#include <exception>
#include <fstream>
#include <utility>

#include "run/background_thread.h"

namespace fifo::run {

RecordWriter::RecordWriter(std::unique_ptr<RecordSink> sink, RecordWriterOptions options)
    : sink_(std::move(sink)), options_(options), thread_([this] { loop(); }) {}

RecordWriter::~RecordWriter() {
    finish();
}

bool RecordWriter::post(RecordEntry entry, bool sync) {
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || finishing_) {
            return false;
        }
        if (queue_.size() >= options_.queueCapacity) {
            stop("the record fell behind: " + std::to_string(queue_.size()) +
                 " lines were waiting for the disk");
        } else {
            queue_.push_back({std::move(entry), sync});
            taken = true;
        }
    }
    wake_.notify_one();  // also a stop: the thread ends once the queue is written
    return taken;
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

std::unique_ptr<RecordWriter> openRecord(const std::filesystem::path& path, std::string& error,
                                         RecordWriterOptions options) {
    std::unique_ptr<RecordSink> sink = openAppendFile(path, error);
    if (!sink) {
        return nullptr;
    }
    std::ifstream existing(path, std::ios::binary | std::ios::ate);
    if (existing && existing.tellg() > 0) {
        existing.seekg(-1, std::ios::end);
        char last = '\n';
        existing.get(last);
        if (existing && last != '\n' && !sink->write("\n", error)) {
            return nullptr;
        }
    }
    return std::make_unique<RecordWriter>(std::move(sink), options);
}

void RecordWriter::loop() {
    becomeBackgroundThread();
    using Clock = std::chrono::steady_clock;
    bool dirty = false;  // written since the last sync
    Clock::time_point syncDue{};
    std::string error;
    const auto fail = [this](std::string reason) {
        stop(std::move(reason));
        queue_.clear();
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stopped record (the queue overflowed) still writes what was queued before.
        const bool closing = finishing_ || stopped_;
        if (queue_.empty() && !closing) {
            if (dirty) {
                wake_.wait_until(lock, syncDue);
            } else {
                wake_.wait(lock);
            }
        }
        bool syncNow = false;
        if (!queue_.empty()) {
            Item item = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            bool ok = true;
            try {
                ok = sink_->write(recordLine(item.entry), error);
            } catch (const std::exception& e) {
                ok = false;
                error = std::string("cannot write the record: ") + e.what();
            }
            lock.lock();
            if (!ok) {
                fail(error);
                return;
            }
            if (!dirty) {
                dirty = true;
                syncDue = Clock::now() + options_.syncEvery;
            }
            syncNow = item.sync;
        }
        const bool last = (finishing_ || stopped_) && queue_.empty();
        if (dirty && (syncNow || last || Clock::now() >= syncDue)) {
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
