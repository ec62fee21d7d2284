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
// The JUnit XML that writeJUnit writes, UTF-8.
std::string junitText(const std::vector<RunSummary>& runs);

// Creates `path` empty (or empties it) before a run, so that a file that cannot be
// written is known before any board is touched, and a run that never gets to write its
// verdict leaves no earlier verdict behind. False, with `error` as above, when it fails.
bool claimJUnitFile(const std::string& path, std::string& error);

}  // namespace fifo::record
