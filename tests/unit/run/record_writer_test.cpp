// The record writer's thread against sinks that fail or fall behind: every entry in
// order, synced at a failed pass and within the sync time, and stopped with its reason.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_sink.h"
#include "record/record_format.h"
#include "run/record_writer.h"

namespace fifo {
namespace {

using namespace std::chrono_literals;
using record::EndReason;
using record::RunEndLine;
using run::RecordWriter;
using run::RecordWriterOptions;
using test::TestSink;

RunEndLine endEntry(std::uint64_t passes) {
    return RunEndLine{std::chrono::system_clock::now(), EndReason::stop, passes, 0};
}

// Waits (at most 5 s) until `done` holds for the sink's state.
template <typename Done>
bool waitFor(TestSink::State& state, Done done) {
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, 5s, [&] { return done(); });
}

TEST(RecordWriterTest, WritesEveryEntryInOrderAndSyncsAtTheEnd) {
    TestSink::State state;
    auto writer = std::make_unique<RecordWriter>(std::make_unique<TestSink>(state));
    for (std::uint64_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(writer->post(endEntry(i), false));
    }
    writer->finish();
    ASSERT_EQ(state.lines.size(), 100u);
    for (std::uint64_t i = 0; i < 100; ++i) {
        EXPECT_NE(state.lines[i].find("\"passes\":" + std::to_string(i) + ","), std::string::npos)
            << state.lines[i];
        EXPECT_EQ(state.lines[i].back(), '\n');
    }
    EXPECT_GE(state.syncs, 1);
    EXPECT_EQ(writer->stopReason(), std::nullopt);
    EXPECT_FALSE(writer->post(endEntry(0), false)) << "a finished record takes no more lines";
}

TEST(RecordWriterTest, SyncsAtAFailedPassAndWithinTheSyncTime) {
    TestSink::State state;
    RecordWriterOptions options;
    options.syncEvery = 50ms;
    RecordWriter writer(std::make_unique<TestSink>(state), options);

    writer.post(endEntry(1), false);  // nothing more comes: synced when the time is up
    EXPECT_TRUE(waitFor(state, [&] { return state.syncs == 1; }));
    writer.post(endEntry(2), true);  // a failed pass: synced at once
    EXPECT_TRUE(waitFor(state, [&] { return state.syncs == 2 && state.lines.size() == 2; }));
}

// An entry that comes while the thread sleeps is written at once; entries that come
// while it lingers after a write wait for its end, unless an eighth of the queue's
// capacity waits or one is a failed pass's.
TEST(RecordWriterTest, WritesEntriesOfPassesBackToBackTogether) {
    TestSink::State state;
    RecordWriterOptions options;
    options.queueCapacity = 64;
    options.linger = 1h;
    options.syncEvery = 1h;
    RecordWriter writer(std::make_unique<TestSink>(state), options);
    writer.post(endEntry(0), false);
    EXPECT_TRUE(waitFor(state, [&] { return state.lines.size() == 1; }))
        << "the sleeping thread writes at once";

    for (std::uint64_t i = 1; i <= 7; ++i) {
        ASSERT_TRUE(writer.post(endEntry(i), false));
    }
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.lines.size(), 1u) << "seven entries wait while the thread lingers";
    }
    writer.post(endEntry(8), false);
    EXPECT_TRUE(waitFor(state, [&] { return state.lines.size() == 9; }))
        << "eight waiting entries are due";
    writer.post(endEntry(9), false);
    writer.post(endEntry(10), true);
    EXPECT_TRUE(waitFor(state, [&] { return state.lines.size() == 11 && state.syncs == 1; }))
        << "a failed pass is written at once, with the entry before it";
    writer.post(endEntry(11), false);
    writer.finish();
    ASSERT_EQ(state.lines.size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i) {
        EXPECT_NE(state.lines[i].find("\"passes\":" + std::to_string(i) + ","), std::string::npos)
            << state.lines[i];
    }
}

struct StopCaseWriter {
    const char* name;
    bool failWrites;
    bool removed;
    const char* reason;
};

void PrintTo(const StopCaseWriter& c, std::ostream* os) {
    *os << c.name;
}

class RecordStopTest : public ::testing::TestWithParam<StopCaseWriter> {};

// A failed write or a removed file stops the record with the reason; nothing is
// written after it.
TEST_P(RecordStopTest, StopsWithItsReason) {
    const StopCaseWriter& c = GetParam();
    TestSink::State state;
    state.failWrites = c.failWrites;
    state.removed = c.removed;
    RecordWriter writer(std::make_unique<TestSink>(state));
    writer.post(endEntry(1), true);
    for (int i = 0; i < 500 && !writer.stopReason(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(writer.stopReason()) << c.name;
    EXPECT_EQ(*writer.stopReason(), c.reason) << c.name;
    EXPECT_FALSE(writer.post(endEntry(2), false)) << c.name;
    writer.finish();
    EXPECT_LE(state.lines.size(), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordStopTest,
    ::testing::Values(StopCaseWriter{"WriteFails", true, false,
                                     "cannot write test.jsonl: No space left on device"},
                      StopCaseWriter{"FileRemoved", false, true,
                                     "test.jsonl was removed or replaced"}),
    [](const ::testing::TestParamInfo<StopCaseWriter>& info) {
        return std::string(info.param.name);
    });

// A disk that falls behind: the entry that does not fit stops the record, what was
// queued before it is still written, and the run goes on without blocking.
TEST(RecordWriterTest, OverflowStopsTheRecordAndSaysSo) {
    TestSink::State state;
    state.hold = true;
    RecordWriterOptions options;
    options.queueCapacity = 3;
    RecordWriter writer(std::make_unique<TestSink>(state), options);
    ASSERT_TRUE(writer.post(endEntry(0), false));
    // The thread takes the first entry and waits in write; three more fill the queue.
    std::this_thread::sleep_for(50ms);
    int accepted = 1;
    while (writer.post(endEntry(static_cast<std::uint64_t>(accepted)), false)) {
        ++accepted;
        ASSERT_LE(accepted, 10) << "the queue never filled";
    }
    ASSERT_TRUE(writer.stopReason());
    EXPECT_EQ(*writer.stopReason(), "the record fell behind: 3 lines were waiting for the disk");
    {
        std::lock_guard lock(state.mutex);
        state.hold = false;
    }
    state.changed.notify_all();
    writer.finish();
    EXPECT_EQ(state.lines.size(), 4u) << "the line being written and the 3 queued";
}

// The end of a run waits for the writer a bounded time: a thread stuck in a write (a
// frozen disk, a FIFO that nobody reads) is abandoned when the time is up or when the
// caller gives up, and ends with the file closed once its write returns.
TEST(RecordWriterTest, FinishWithinAbandonsAStuckWriter) {
    for (const bool giveUp : {false, true}) {
        TestSink::State state;
        state.hold = true;
        {
            RecordWriter writer(std::make_unique<TestSink>(state));
            ASSERT_TRUE(writer.post(endEntry(0), true));
            ASSERT_TRUE(writer.post(endEntry(1), false));
            const auto deadline = std::chrono::steady_clock::now() + (giveUp ? 1h : 200ms);
            EXPECT_FALSE(writer.finishWithin(deadline, [giveUp] { return giveUp; }))
                << "give up: " << giveUp;
            EXPECT_FALSE(writer.post(endEntry(2), false)) << "an abandoned record takes no more";
            EXPECT_FALSE(writer.finishWithin(deadline)) << "still abandoned";
        }  // the writer is gone; its thread still waits in write
        {
            std::lock_guard lock(state.mutex);
            EXPECT_TRUE(state.lines.empty());
            EXPECT_FALSE(state.closed);
            state.hold = false;
        }
        state.changed.notify_all();
        EXPECT_TRUE(waitFor(state, [&] { return state.closed; }))
            << "the abandoned thread ends once its write returns, closing the file";
        EXPECT_EQ(state.lines.size(), 2u) << "what was queued is still written";
    }
}

TEST(RecordWriterTest, FinishWithinWritesEverythingInTime) {
    TestSink::State state;
    RecordWriter writer(std::make_unique<TestSink>(state));
    for (std::uint64_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(writer.post(endEntry(i), false));
    }
    EXPECT_TRUE(writer.finishWithin(std::chrono::steady_clock::now() + 1h, [] { return false; }));
    std::lock_guard lock(state.mutex);
    EXPECT_EQ(state.lines.size(), 10u);
    EXPECT_GE(state.syncs, 1);
    EXPECT_TRUE(state.closed) << "the file is closed, its lock released";
}

}  // namespace
}  // namespace fifo
