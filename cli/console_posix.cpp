#include <unistd.h>

#include "cli/console_output.h"

namespace fifo::cli {

// Terminals here take the UTF-8 bytes as they are.
void prepareConsoleOutput() {}

bool errorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace fifo::cli
