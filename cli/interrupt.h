#pragma once

namespace fifo::cli {

// Ctrl+C (SIGINT) and SIGTERM ask the run to end after the pass in progress. A second
// signal of the same kind ends the program at once (the default action).
void installInterruptHandlers();
bool interruptRequested();

}  // namespace fifo::cli
