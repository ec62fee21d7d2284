#include "window/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include "common/decimal_separator.h"
#include "record/version.h"
#include "window/MainUnit.h"
#include "window/locale_watch.h"
#include "window/stop_signals.h"

namespace fifo::window {

std::unique_ptr<board::BoardLibrary> loadDriverLibrary(const LibraryLoader& load,
                                                       const ErrorReporter& report) {
    try {
        return load();
    } catch (const board::LibraryLoadError& e) {
        report(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void nameProgram() {
    // A text file on every system, so that an administrator can preset the choices in
    // one for every user (the system-wide file), or in a user's own.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirvak"));
    QCoreApplication::setApplicationName(QStringLiteral("fifo-depth-test"));
    QCoreApplication::setApplicationVersion(
        QString::fromLatin1(programVersion.data(), static_cast<qsizetype>(programVersion.size())));
}

void showLibraryError(const QString& message) {
    QMessageBox::critical(nullptr, QStringLiteral("Mirvak FIFO Depth eTest"), message);
}

int runProgram(QApplication& app, const LibraryLoader& load, board::PerfCounter& counter,
               const ErrorReporter& report) {
    nameProgram();
    common::refreshDecimalSeparator();
    const LocaleWatch localeWatch;
    const std::unique_ptr<board::BoardLibrary> library = loadDriverLibrary(load, report);
    if (!library) {
        return libraryErrorExitStatus;
    }
    int status = 0;
    {
        TMainForm form(*library, counter);
        // A signal ends the run with its reason, its run_end written, then the program.
        const StopSignals stops([&form, &app](record::EndReason reason, int stopStatus) {
            form.endRunFromOutside(reason);
            app.exit(stopStatus);
        });
        form.show();
        status = app.exec();
    }  // the form goes before the library it uses
    return status;
}

}  // namespace fifo::window
