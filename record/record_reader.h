#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/record_lines.h"
#include "record/tally.h"

// Reading run records line by line: every reader of records (the report, its CSV and
// HTML, the database import) takes each line's fields from here, in the file's order,
// so that they all accept and refuse the same files.
namespace fifo::record {

// The longest line of a record that the readers take. The writer's longest lines are a
// few kilobytes (a run_start naming every board of a rack, with a note of at most 2,000
// bytes; a failing pass with its 32 words, results and trace): 64 MiB is far beyond any
// of them, also a later writer's, and bounds the memory that a line without its end (a
// device, a damaged file) takes before the reader gives up.
inline constexpr std::size_t maxRecordLineBytes = std::size_t{64} << 20;
// What a reader says of a line beyond it, after the file's name and the line's number.
inline constexpr const char* tooLongText =
    "longer than 64 MiB (67108864 bytes): no record line is that long";

// A file that is not a record, or a line that is not one of a record's lines.
class RecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The run as JUnit and the tallies know it, from its run_start alone: every board, no
// pass counted yet, ended at its start.
record::RunSummary summaryOf(const RunStartLine& start);

// The run's identity wherever its record is copied: its run ID, or for records older than
// run_id one made from its run_start ("r-" and a hash), the same for every copy of it.
// The report and the database count a run once by it.
std::string runIdOf(const RunStartLine& start);

// FNV-1a, 64 bits, as 16 hexadecimal digits: names bytes compactly, not securely.
std::string hashText(std::string_view bytes);

// Receives a record's lines in order. `line` is the line's number in the file, from 1.
// The reader has checked each line's fields and the record's shape before the call:
// every line belongs to a run begun by run_start and not yet ended by run_end, and a
// pass or board_left names a board of its run_start. Whether the lines agree with one
// another (counts, pass numbers, times) is for the caller to judge.
class RecordVisitor {
  public:
    virtual ~RecordVisitor() = default;
    virtual void runStart(const RunStartLine& /*start*/, std::uint64_t /*line*/) {}
    virtual void pass(const PassLine& /*pass*/, std::uint64_t /*line*/) {}
    virtual void settings(const SettingsLine& /*settings*/, std::uint64_t /*line*/) {}
    virtual void boardLeft(const BoardLeftLine& /*left*/, std::uint64_t /*line*/) {}
    virtual void runEnd(const RunEndLine& /*end*/, std::uint64_t /*line*/) {}
    // A line cut short (by a crash during its write, or a record still being written)
    // and left out: the file's last, or the last before a run that followed.
    virtual void tornLine(std::uint64_t /*line*/) {}
};

// Hands each line to several visitors in turn, so that one reading of a file serves
// them all.
class RecordFanOut : public RecordVisitor {
  public:
    explicit RecordFanOut(std::vector<RecordVisitor*> visitors) : visitors_(std::move(visitors)) {}

    void runStart(const RunStartLine& l, std::uint64_t n) override {
        each(&RecordVisitor::runStart, l, n);
    }
    void pass(const PassLine& l, std::uint64_t n) override { each(&RecordVisitor::pass, l, n); }
    void settings(const SettingsLine& l, std::uint64_t n) override {
        each(&RecordVisitor::settings, l, n);
    }
    void boardLeft(const BoardLeftLine& l, std::uint64_t n) override {
        each(&RecordVisitor::boardLeft, l, n);
    }
    void runEnd(const RunEndLine& l, std::uint64_t n) override {
        each(&RecordVisitor::runEnd, l, n);
    }
    void tornLine(std::uint64_t n) override {
        for (RecordVisitor* v : visitors_) {
            v->tornLine(n);
        }
    }

  private:
    template <typename Line>
    void each(void (RecordVisitor::*call)(const Line&, std::uint64_t), const Line& l,
              std::uint64_t n) {
        for (RecordVisitor* v : visitors_) {
            (v->*call)(l, n);
        }
    }

    std::vector<RecordVisitor*> visitors_;
};

// Reads a whole record into `visitor`. `name` names the file in messages. Throws
// RecordError, whose message names the file and the line, for anything but a torn
// line; what the visitor throws passes through.
void readRecord(std::istream& in, const std::string& name, RecordVisitor& visitor);

// Where a reading of a record's later part begins: after `lines` whole lines of the file
// (none of them a torn line still waiting for the line after it), with the run that was
// open there. An importer that keeps its place in a growing record reads on from here.
struct ReadFrom {
    std::uint64_t lines = 0;
    // The board indexes that the open run's run_start names; none between runs.
    std::optional<std::vector<std::int64_t>> openRunBoards;
};

// Reads the part of a record that follows `from`, as readRecord reads a whole one: the
// lines are numbered on from `from.lines`, and they are checked as lines of the run open
// there. An empty part is no error when `from.lines` > 0.
void readRecord(std::istream& in, const std::string& name, RecordVisitor& visitor,
                const ReadFrom& from);

// Everything one record file holds, tallied: its runs in order (a file may hold
// several, each appended by its own run).
struct RecordContents {
    std::vector<record::RunSummary> runs;
    // The torn line that was left out (see RecordVisitor::tornLine); 0 when none.
    std::uint64_t tornLine = 0;
};

// Reads and tallies a whole record; throws as the other readRecord.
RecordContents readRecord(std::istream& in, const std::string& name);

}  // namespace fifo::record
