#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "run/record_sink.h"

namespace fifo::test {

// A sink that keeps what it is given and can be told to fail or to hold every write.
class TestSink final : public run::RecordSink {
  public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
        int syncs = 0;
        bool failWrites = false;
        bool hold = false;
        bool removed = false;
        bool closed = false;  // the writer has destroyed the sink
    };

    explicit TestSink(State& state) : s_(state) {}
    ~TestSink() override {
        // Notified under the lock: a test that waits for `closed` may then destroy the state.
        std::lock_guard lock(s_.mutex);
        s_.closed = true;
        s_.changed.notify_all();
    }
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    bool write(std::string_view line, std::string& error) override {
        std::unique_lock lock(s_.mutex);
        s_.changed.wait(lock, [this] { return !s_.hold; });
        if (s_.failWrites) {
            error = "cannot write test.jsonl: No space left on device";
            return false;
        }
        s_.lines.emplace_back(line);
        s_.changed.notify_all();
        return true;
    }
    bool sync(std::string&) override {
        std::lock_guard lock(s_.mutex);
        ++s_.syncs;
        s_.changed.notify_all();
        return true;
    }
    bool stillThere(std::string& error) override {
        std::lock_guard lock(s_.mutex);
        if (s_.removed) {
            error = "test.jsonl was removed or replaced";
        }
        return !s_.removed;
    }

  private:
    State& s_;
};

}  // namespace fifo::test
