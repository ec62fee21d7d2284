#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/tally.h"

namespace fifo::report {

// A file that is not a record, or a line that is not one of a record's lines.
class RecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Everything one record file holds: its runs in order (a file may hold several, each
// appended by its own run).
struct RecordContents {
    std::vector<record::RunSummary> runs;
    // A line cut short (by a crash during its write, or a record still being written)
    // that was left out: the file's last, or the last before a run that followed;
    // 0 when there is none.
    std::uint64_t tornLine = 0;
};

// Reads a whole record. `name` names the file in messages. Throws RecordError, whose
// message names the file and the line, for anything but a torn line.
RecordContents readRecord(std::istream& in, const std::string& name);

}  // namespace fifo::report
