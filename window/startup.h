#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"

class QApplication;

namespace fifo::window {

// Exit status when the driver library cannot be loaded.
inline constexpr int libraryErrorExitStatus = 2;

using LibraryLoader = std::function<std::unique_ptr<board::BoardLibrary>()>;
using ErrorReporter = std::function<void(const QString& message)>;

// Loads the driver library with `load`. When that throws LibraryLoadError, `report`
// gets its message (which names the library and every missing function) and the
// result is empty.
std::unique_ptr<board::BoardLibrary> loadDriverLibrary(const LibraryLoader& load,
                                                       const ErrorReporter& report);

// The names under which the program keeps its choices between sessions (QSettings, an
// INI file on every system) and its data (QStandardPaths: the records folder).
void nameProgram();

// The error box of a library that cannot be loaded.
void showLibraryError(const QString& message);

// The program: names itself (nameProgram), reads the decimal separator, loads the driver library
// (before any window exists), creates the main window (its FormCreate runs before it is first
// shown), shows it and runs the event loop until it is closed, or until a signal
// (window/stop_signals.h) ends the run in progress with its reason and the loop with its
// status. Returns the exit status: the event loop's, or libraryErrorExitStatus. No board
// call is made at exit.
int runProgram(QApplication& app, const LibraryLoader& load, board::PerfCounter& counter,
               const ErrorReporter& report = showLibraryError);

}  // namespace fifo::window
