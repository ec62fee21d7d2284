#pragma once

#include <cstdio>
#include <string>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "cli/options.h"
#include "run/stop_request.h"

namespace fifo::cli {

// What a console run works with besides its options: the loaded driver library, the
// counter its passes time with, its two output streams and the stop requests.
struct ConsoleContext {
    board::BoardLibrary& library;
    std::string libraryPath;  // the driver library's file, as loaded
    board::PerfCounter& counter;
    std::FILE* out;
    std::FILE* err;
    const run::StopRequests& stops;
    bool progress = false;  // a progress line on `err`, a terminal
};

// The console front end from start-up to the verdict: start-up, the checks that come
// before any board is changed (the boards asked for, the record and JUnit files), the
// run start, the passes on the run core's clock and rules, the summary, the JUnit file.
// Returns the exit status (see options.h).
int runConsole(const Options& options, ConsoleContext& context);

}  // namespace fifo::cli
