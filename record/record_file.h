#pragma once

#include <filesystem>
#include <istream>

// What makes a file a run record, as its writer decides before appending to it and as
// every program that writes other files decides before overwriting one: a record is
// never appended to when it is something else, and never overwritten by an output.
namespace fifo::record {

// How a file begins: with nothing at all, with a run_start line, or with anything else
// (a first line that is no JSON object of type run_start, or one longer than a record's
// first line can be, 16 MiB).
enum class FileStart { empty, runStart, other };

// How the text `in` reads from its position on begins; reads at most its first line.
FileStart fileStart(std::istream& in);

// Whether `path` names an existing regular file (a symbolic link followed) that begins
// with a run_start line, plain or compressed (record/compressed.h): a run record. A FIFO, a device or a folder is none and is not
// opened; a file that cannot be read is none either, and its writer says why it fails.
bool isRecordFile(const std::filesystem::path& path);

}  // namespace fifo::record
