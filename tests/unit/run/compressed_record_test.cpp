// Compressed records (name.jsonl.zst): the writer's Zstandard stream decodes to the plain
// record's bytes, is flushed with each write-out so that a cut at any byte keeps every
// line flushed before it and no more, ends its frames every few MiB, and is appended to
// after a kill as a new frame; the report reads it as it reads the plain record. The
// zstd tool reads the programs' records in record_cli_test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_sink.h"
#include "record/compressed.h"
#include "record/record_reader.h"
#include "report/record_files.h"
#include "run/compressing_sink.h"
#include "run/record_entry.h"
#include "run/record_writer.h"

namespace fifo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test case's own folder ("Name/param" of a parameterised case as "Name_param"), of
// this process alone: the same suite run at the same time elsewhere on the machine (a
// second build tree) must not remove or replace its files.
fs::path caseFolder() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return fs::temp_directory_path() /
           ("compressed_record_test_" + std::to_string(::getpid()) + "_" + name);
}

// A file in the test case's folder, which the case removes at its end.
fs::path tempFile(const std::string& name) {
    const fs::path dir = caseFolder();
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove_all(path);
    return path;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Decoded {
    std::string text;
    std::string error;
    std::vector<record::DecodingBuffer::FrameEnd> frames;
};

Decoded decode(const std::string& bytes) {
    std::istringstream in(bytes);
    record::DecodingBuffer buffer(*in.rdbuf());
    Decoded d;
    d.text.assign(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>());
    d.error = buffer.error();
    d.frames = buffer.frameEnds();
    return d;
}

// A run of board 0: run_start, `passes` passes (every seventh failing, with its results
// and trace lines), run_end when `ended`.
std::vector<run::RecordEntry> runEntries(std::uint64_t passes, bool ended, const std::string& id) {
    record::SystemTime t{std::chrono::milliseconds(1'800'000'000'000)};
    std::vector<run::RecordEntry> entries;
    record::RunStartLine start;
    start.started = t;
    start.program = "compressed_record_test";
    start.pid = 1;
    start.runId = id;
    start.header = record::RunHeader{};
    start.settings = run::recordSettings({});
    start.boards.push_back({0, "Simulated board 0", 0x4230, 2, 0x31507, std::nullopt});
    entries.emplace_back(start);
    std::uint64_t failed = 0;
    for (std::uint64_t pass = 1; pass <= passes; ++pass) {
        t += 100ms;
        depth_check::PassOutcome o;
        o.pass = pass;
        o.expected = 16;
        o.depth = pass % 7 == 0 ? 15 : 16;
        o.depthRead = true;
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Low bits that change from pass to pass, as a real board's readings do.
            o.words[i] = 0x10000u | ((1000u * (i + 1) + (pass * 37 + i * 11) % 5) & 0xFFFFu);
        }
        o.wordCount = static_cast<std::size_t>(o.depth);
        const bool ok = pass % 7 != 0;
        record::PassLine line = run::passLine(0, t, o, ok, true);
        line.wallUs = 1000 + pass % 97;
        if (!ok) {
            ++failed;
            line.results = {{""}, {"PASS: " + std::to_string(pass)}, {"Error, FIFO short"}};
            line.trace = {{""}, {"PASS: " + std::to_string(pass)}};
        }
        entries.emplace_back(line);
    }
    if (ended) {
        entries.emplace_back(record::RunEndLine{t, record::EndReason::passes, passes, failed});
    }
    return entries;
}

std::string plainText(const std::vector<run::RecordEntry>& entries) {
    std::string text;
    for (const run::RecordEntry& e : entries) {
        text += record::recordLine(e);
    }
    return text;
}

// The entries through the compressing sink into a TestSink, each line flushed on its
// own as the writer flushes a line that comes alone: the stream, and where it stood
// after each line's flush.
struct Stream {
    std::string bytes;
    std::vector<std::size_t> flushedAt;  // bytes of the stream after line i's flush
};

Stream compressEachLine(const std::vector<run::RecordEntry>& entries) {
    TestSink::State state;
    Stream s;
    {
        auto sink = run::compressingSink(std::make_unique<TestSink>(state));
        std::string error;
        for (const run::RecordEntry& e : entries) {
            EXPECT_TRUE(sink->write(record::recordLine(e), error)) << error;
            EXPECT_TRUE(sink->flush(error)) << error;
            std::size_t size = 0;
            for (const std::string& w : state.lines) {
                size += w.size();
            }
            s.flushedAt.push_back(size);
        }
        EXPECT_TRUE(sink->end(error)) << error;
    }
    for (const std::string& w : state.lines) {
        s.bytes += w;
    }
    return s;
}

// The record written by the record writer at `path`, every entry posted as a failed
// pass is (synced at once).
void writeRecord(const fs::path& path, const std::vector<run::RecordEntry>& entries) {
    std::string error;
    auto writer = run::openRecord(path, error);
    ASSERT_TRUE(writer) << error;
    for (const run::RecordEntry& e : entries) {
        ASSERT_TRUE(writer->post(e, true));
    }
    writer->finish();
    ASSERT_FALSE(writer->stopReason().has_value()) << *writer->stopReason();
}

struct Read {
    std::string error;
    std::vector<std::uint64_t> passes;  // of each run
    std::vector<bool> ended;
};

Read report(const fs::path& path) {
    report::FileReading file =
        report::readRecordFile(path, path.filename().string(), nullptr, nullptr);
    Read r;
    // Without the file's name, so that two files' errors compare.
    r.error =
        file.error.rfind(file.name, 0) == 0 ? file.error.substr(file.name.size()) : file.error;
    if (file.read()) {
        for (const report::RunReport& run : file.collector->runs()) {
            r.passes.push_back(run.passes());
            r.ended.push_back(run.end.has_value());
        }
    }
    return r;
}

class CompressedRecordTest : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(caseFolder()); }
};

TEST_F(CompressedRecordTest, DecodesToThePlainRecordsBytes) {
    const auto entries = runEntries(50, true, "run-a");
    const fs::path plain = tempFile("run.jsonl");
    const fs::path compressed = tempFile("run.jsonl.zst");
    writeRecord(plain, entries);
    writeRecord(compressed, entries);
    const std::string bytes = readFile(compressed);
    ASSERT_TRUE(record::startsCompressed(bytes));
    EXPECT_LT(bytes.size() * 4, readFile(plain).size());
    const Decoded d = decode(bytes);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.text, readFile(plain));
    EXPECT_EQ(d.text, plainText(entries));
    // Read as a record whatever its name: its content tells.
    const fs::path renamed = tempFile("renamed.jsonl");
    fs::copy_file(compressed, renamed);
    const Read r = report(renamed);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.passes, std::vector<std::uint64_t>{50});
}

TEST_F(CompressedRecordTest, LinesWrittenOutAreInTheFileBeforeTheRunEnds) {
    TestSink::State state;
    run::RecordWriter writer(run::compressingSink(std::make_unique<TestSink>(state)));
    const auto entries = runEntries(3, false, "run-b");
    for (const run::RecordEntry& e : entries) {
        ASSERT_TRUE(writer.post(e, false));
    }
    const std::string expected = plainText(entries);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string text;
    while (text != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(state.mutex);
        std::string bytes;
        for (const std::string& w : state.lines) {
            bytes += w;
        }
        text = decode(bytes).text;
    }
    EXPECT_EQ(text, expected) << "the compressor held lines that the writer had written out";
    writer.finish();
}

TEST_F(CompressedRecordTest, FramesEndEveryFewMebibytesAtALineEnd) {
    const auto entries = runEntries(40'000, true, "run-c");
    const Stream s = compressEachLine(entries);
    const Decoded d = decode(s.bytes);
    ASSERT_EQ(d.text, plainText(entries));
    ASSERT_GE(d.frames.size(), 2u);
    std::uint64_t before = 0;
    for (const auto& frame : d.frames) {
        EXPECT_EQ(d.text[frame.decoded - 1], '\n');
        EXPECT_LE(frame.decoded - before, record::compressedFrameBytes + 4096);
        before = frame.decoded;
    }
    EXPECT_EQ(d.frames.back().compressed, s.bytes.size());
}

// A stream cut at every byte of its last frame (the table of cut points: each offset
// from the frame's first byte to its end) decodes without an error to exactly the lines
// flushed before the cut and at most a torn line after them, and the report reads the
// same passes from it as from the plain record of those lines.
TEST_F(CompressedRecordTest, CutAtAnyByteOfTheLastFrameKeepsWhatWasFlushed) {
    auto entries = runEntries(40, true, "run-d");
    const std::string plain = plainText(entries);
    const Stream s = compressEachLine(entries);
    const Decoded whole = decode(s.bytes);
    ASSERT_EQ(whole.text, plain);
    std::vector<std::size_t> lineEnds;  // bytes of the plain text after line i
    for (std::size_t at = plain.find('\n'); at != std::string::npos;
         at = plain.find('\n', at + 1)) {
        lineEnds.push_back(at + 1);
    }
    ASSERT_EQ(lineEnds.size(), s.flushedAt.size());
    const fs::path cut = tempFile("cut.jsonl.zst");
    const fs::path plainCut = tempFile("cut.jsonl");
    std::uint64_t lastPasses = 0;
    for (std::size_t at = 0; at <= s.bytes.size(); ++at) {
        SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(s.bytes.size()));
        const Decoded d = decode(s.bytes.substr(0, at));
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.text, plain.substr(0, d.text.size())) << "not a prefix of the lines";
        std::size_t flushed = 0;  // lines whose flush is wholly before the cut
        while (flushed < s.flushedAt.size() && s.flushedAt[flushed] <= at) {
            ++flushed;
        }
        const std::size_t kept = flushed == 0 ? 0 : lineEnds[flushed - 1];
        ASSERT_GE(d.text.size(), kept) << "a flushed line was lost";
        ASSERT_LT(d.text.size(), flushed < lineEnds.size() ? lineEnds[flushed] : plain.size() + 1)
            << "a line not yet flushed was read whole";
        writeFile(cut, s.bytes.substr(0, at));
        writeFile(plainCut, plain.substr(0, kept));
        const Read fromCut = report(cut);
        const Read fromPlain = report(plainCut);
        ASSERT_EQ(fromCut.error, fromPlain.error);
        ASSERT_EQ(fromCut.passes, fromPlain.passes);
        ASSERT_EQ(fromCut.ended, fromPlain.ended);
        const std::uint64_t passes = fromCut.passes.empty() ? 0 : fromCut.passes.back();
        ASSERT_GE(passes, lastPasses);
        lastPasses = passes;
    }
    EXPECT_EQ(lastPasses, 40u);
}

// A run appended to a compressed record that a killed run left cut at any byte of its
// last frame: the cut frame is ended (its torn block dropped), the new run gets a frame
// of its own, and the whole file is a valid stream that reads the earlier runs as they
// were read before and the new one whole.
TEST_F(CompressedRecordTest, AppendingAfterACutAtAnyByteEndsTheCutFrame) {
    const fs::path first = tempFile("first.jsonl.zst");
    writeRecord(first, runEntries(5, true, "run-e1"));
    const std::string complete = readFile(first);
    const Stream killed = compressEachLine(runEntries(12, false, "run-e2"));
    const std::string full = complete + killed.bytes;
    const fs::path file = tempFile("appended.jsonl.zst");
    const auto added = runEntries(3, true, "run-e3");
    for (std::size_t at = complete.size(); at <= full.size(); ++at) {
        SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(full.size()));
        writeFile(file, full.substr(0, at));
        const Read before = report(file);
        ASSERT_EQ(before.error, "");
        writeRecord(file, added);
        const Read after = report(file);
        ASSERT_EQ(after.error, "");
        std::vector<std::uint64_t> expected = before.passes;
        expected.push_back(3);
        ASSERT_EQ(after.passes, expected);
        ASSERT_TRUE(after.ended.back());
        // A valid stream: every frame ended, the last at the file's end.
        const std::string bytes = readFile(file);
        const Decoded d = decode(bytes);
        ASSERT_EQ(d.error, "");
        ASSERT_TRUE(d.text.ends_with(plainText(added)));
        ASSERT_FALSE(d.frames.empty());
        ASSERT_EQ(d.frames.back().compressed, bytes.size());
    }
}

// Data after a frame that is no Zstandard frame (another program's bytes appended) makes
// the file unusable, the byte where decoding stopped named, as a line that is no record
// line does in a plain record.
TEST_F(CompressedRecordTest, DataThatIsNoFrameIsAnError) {
    const fs::path file = tempFile("damaged.jsonl.zst");
    writeRecord(file, runEntries(5, true, "run-j"));
    const std::size_t size = readFile(file).size();
    std::ofstream(file, std::ios::binary | std::ios::app) << "appended by something else\n";
    const Read r = report(file);
    EXPECT_EQ(r.error, ": the compressed data cannot be decoded from byte " +
                           std::to_string(size + 1) + " on (Unknown frame descriptor)");
    // A frame header with its reserved bit set (no cut one): the report says so, not that
    // the decoded text is empty.
    const fs::path bad = tempFile("bad.jsonl.zst");
    writeFile(bad, std::string("\x28\xB5\x2F\xFD\x08\x00\x00\x00", 8));
    EXPECT_EQ(report(bad).error.rfind(": the compressed data cannot be decoded from byte ", 0), 0u)
        << report(bad).error;
}

// A block damaged in the middle of a stream (its bytes overwritten, as a bad sector or a
// stray write leaves them): the text goes on up to the lines flushed before it, and the
// error names a byte of the damaged block, whichever line's block it is.
TEST_F(CompressedRecordTest, DamagedBlockKeepsTheLinesBeforeIt) {
    const auto entries = runEntries(30, true, "run-k");
    const std::string plain = plainText(entries);
    const Stream s = compressEachLine(entries);
    std::vector<std::size_t> lineEnds;
    for (std::size_t at = plain.find('\n'); at != std::string::npos;
         at = plain.find('\n', at + 1)) {
        lineEnds.push_back(at + 1);
    }
    for (const std::size_t line : {std::size_t{1}, std::size_t{7}, s.flushedAt.size() - 2}) {
        SCOPED_TRACE("line " + std::to_string(line + 1) + " damaged");
        const std::size_t start = s.flushedAt[line - 1];
        std::string bytes = s.bytes;
        // A block header of a compressed block whose content is no Huffman or FSE table.
        for (std::size_t i = start; i < s.flushedAt[line]; ++i) {
            bytes[i] = static_cast<char>(0xFF);
        }
        bytes[start] = 0x44;
        bytes[start + 1] = 0x00;
        bytes[start + 2] = 0x00;
        const Decoded d = decode(bytes);
        EXPECT_EQ(d.text, plain.substr(0, lineEnds[line - 1]));
        const std::string said = "the compressed data cannot be decoded from byte ";
        ASSERT_EQ(d.error.rfind(said, 0), 0u) << d.error;
        const std::size_t byte = std::stoul(d.error.substr(said.size()));
        EXPECT_GT(byte, start) << d.error;
        EXPECT_LE(byte, s.flushedAt[line]) << d.error;
    }
}

struct AppendCase {
    const char* name;
    std::string existing;  // the file's bytes before the run
    bool compressedAfter;  // the run's lines compressed
    std::string error;     // openRecord's; empty when it appends
};

void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendKindTest : public ::testing::TestWithParam<AppendCase> {
  protected:
    void TearDown() override { fs::remove_all(caseFolder()); }
};

// The file's content decides how a run is appended, not its name; what is no record, or
// no stream a frame can follow, is refused and left as it is.
TEST_P(AppendKindTest, ContentDecides) {
    const AppendCase& c = GetParam();
    const fs::path file = tempFile("kind.jsonl.zst");
    writeFile(file, c.existing);
    std::string error;
    auto writer = run::openRecord(file, error);
    if (!c.error.empty()) {
        EXPECT_EQ(writer, nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(readFile(file), c.existing);
        return;
    }
    ASSERT_TRUE(writer) << error;
    EXPECT_EQ(writer->compressed(), c.compressedAfter);
    const auto entries = runEntries(2, true, "run-f");
    for (const run::RecordEntry& e : entries) {
        ASSERT_TRUE(writer->post(e, false));
    }
    writer->finish();
    const std::string bytes = readFile(file);
    ASSERT_EQ(bytes.substr(0, c.existing.size()), c.existing);
    const Read r = report(file);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.passes.back(), 2u);
    EXPECT_EQ(record::startsCompressed(bytes.substr(c.existing.size())), c.compressedAfter);
}

std::string compressedText(const std::string& text) {
    TestSink::State state;
    {
        auto sink = run::compressingSink(std::make_unique<TestSink>(state));
        std::string error;
        sink->write(text, error);
        sink->end(error);
    }
    std::string bytes;
    for (const std::string& w : state.lines) {
        bytes += w;
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, AppendKindTest,
    ::testing::Values(
        AppendCase{"empty_named_zst", "", true, ""},
        AppendCase{"plain_record_named_zst", plainText(runEntries(1, true, "run-g")), false, ""},
        AppendCase{"compressed_record", compressedText(plainText(runEntries(1, true, "run-h"))),
                   true, ""},
        AppendCase{"compressed_not_a_record", compressedText("{\"type\":\"note\"}\n"), false,
                   "is not a record"},
        AppendCase{"garbage_after_a_frame",
                   compressedText(plainText(runEntries(1, true, "run-i"))) + "garbage!", false,
                   "cannot be appended to"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
