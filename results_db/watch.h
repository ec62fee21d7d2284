#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

#include "results_db/url.h"

namespace fifo::results_db {

// Keeps importing the records (*.jsonl, in `dir` and its folders) into the database as
// they grow, until SIGTERM or SIGINT: its exit status, 0, or 2 when the database holds
// another schema or the folder cannot be read. A database that cannot be reached is
// tried again with a growing pause; `log` gets one line when it goes and one when it is
// back, never one per attempt.
int watchRecords(const DbUrl& url, const std::filesystem::path& dir, std::chrono::milliseconds poll,
                 std::ostream& log);

}  // namespace fifo::results_db
