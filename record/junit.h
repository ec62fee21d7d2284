#pragma once

#include <string>
#include <vector>

#include "record/tally.h"

namespace fifo::record {

// Writes JUnit XML: one testsuite per run, one testcase per board. A board with a failed
// pass gets a <failure> that counts them and lists the first ones; a run that ended
// abruptly or by an error, or that a signal stopped early, gets an <error> on each
// board; a board without a pass is <skipped>. Returns false, with `error` naming the file
// and the system's reason, when it cannot be written.
bool writeJUnit(const std::vector<RunSummary>& runs, const std::string& path, std::string& error);
// The JUnit XML that writeJUnit writes, UTF-8, for a writer of its own.
std::string junitXml(const std::vector<RunSummary>& runs);

}  // namespace fifo::record
