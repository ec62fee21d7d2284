#pragma once

namespace fifo::cli {

// Makes the console show the program's UTF-8 text (platform file: the Windows console
// needs its output code page set; elsewhere the bytes go out as they are).
void prepareConsoleOutput();

// True when standard error is a terminal (a console window), where a progress line helps.
bool errorIsTerminal();

}  // namespace fifo::cli
