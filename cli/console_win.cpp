#include <windows.h>

#include "cli/console_output.h"

namespace fifo::cli {

// The console shows the UTF-8 output correctly only with its output code page set to
// UTF-8; redirected output is unaffected.
void prepareConsoleOutput() {
    SetConsoleOutputCP(CP_UTF8);
}

bool errorIsTerminal() {
    // A console handle has a console mode; a file or a pipe has none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace fifo::cli
