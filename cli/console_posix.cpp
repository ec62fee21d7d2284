#include "cli/console_output.h"

namespace fifo::cli {

// Terminals here take the UTF-8 bytes as they are.
void prepareConsoleOutput() {}

}  // namespace fifo::cli
