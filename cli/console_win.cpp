#include <windows.h>

#include "cli/console_output.h"

namespace fifo::cli {

// The console shows the UTF-8 output correctly only with its output code page set to
// UTF-8; redirected output is unaffected.
void prepareConsoleOutput() {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace fifo::cli
