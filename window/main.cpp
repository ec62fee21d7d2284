/*
 * Creates the Qt application and hands runProgram a loader for the board library and the
 * performance counter.
 */
#include <QApplication>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "window/startup.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return fifo::runProgram(
        app, [] { return std::unique_ptr<fifo::BoardLibrary>(fifo::LoadedLibrary::load()); },
        fifo::systemPerfCounter());
}
