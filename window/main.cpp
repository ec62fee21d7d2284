#include <QApplication>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "run/exit_guard.h"
#include "window/startup.h"

int main(int argc, char* argv[]) {
    // Before anything that a library's exit() could find half made.
    fifo::run::installExitGuard();
    QApplication app(argc, argv);
    return fifo::window::runProgram(
        app,
        [] {
            return std::unique_ptr<fifo::board::BoardLibrary>(fifo::board::LoadedLibrary::load());
        },
        fifo::board::systemPerfCounter());
}
