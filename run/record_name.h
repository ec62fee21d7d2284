#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "run/record_writer.h"

namespace fifo::run {

// Bounds the names a run's record tries before the run is not recorded: its own, then
// -2, -3, ... up to -(maxRecordNameTries - 1).
inline constexpr int maxRecordNameTries = 1000;

// The record of a run of its own under `name` (openNewRecord), or, when that name is
// taken (two runs in one millisecond, also by another copy of the program), under the
// first free one of name-2.jsonl, name-3.jsonl, ... (name-2.jsonl.zst, ... for a
// compressed one; maxRecordNameTries). The file
// is created only if it is not there, so two runs never share one. On success `file` is
// the name it got; null, with `error` naming the file and why, when no name was free or
// the file could not be made.
std::unique_ptr<RecordWriter> openFreeRecord(const std::filesystem::path& name,
                                             std::filesystem::path& file, std::string& error);

}  // namespace fifo::run
