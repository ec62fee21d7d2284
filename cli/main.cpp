// fifo-depth-cli: the FIFO depth test without a window, for automated runs on a test
// rack. It runs the window's start-up, run start and passes on the same code and
// prints the lines of the panes asked for.

#include <cstdio>
#include <iostream>
#include <memory>
#include <variant>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "cli/console_output.h"
#include "cli/console_run.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "common/decimal_separator.h"
#include "run/exit_guard.h"

int main(int argc, char** argv) {
    // Before anything that a library's exit() could find half made.
    fifo::run::installExitGuard();
    const std::variant<fifo::cli::Options, int> parsed = fifo::cli::parseOptions(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const fifo::cli::Options& options = std::get<fifo::cli::Options>(parsed);

    const bool progress = fifo::cli::errorIsTerminal();
    const fifo::run::StopRequests& stops = fifo::cli::installStopHandlers(progress);
    fifo::cli::prepareConsoleOutput();
    fifo::common::refreshDecimalSeparator();

    std::unique_ptr<fifo::board::LoadedLibrary> library;
    try {
        library = fifo::board::LoadedLibrary::load();
    } catch (const fifo::board::LibraryLoadError& error) {
        std::cerr << "fifo-depth-cli: " << error.what() << '\n';
        return fifo::cli::exitSetup;
    }
    fifo::cli::ConsoleContext context{
        *library, library->filePath(), fifo::board::systemPerfCounter(), stdout, stderr, stops,
        progress};
    const int status = fifo::cli::runConsole(options, context);
    fifo::cli::runFinished();
    return status;
}
