/*
 * Serves the window's commands that touch files, and composes the About text. openRecordsFolder
 * and saveWithDialog show their own failures in a message box and return nothing, while pickRecord
 * hands back the choice or nullopt. The functions share no state; aboutText only builds a string,
 * so showing it is the caller's part.
 */
#include "window/form_files.h"

#include <string_view>
#include <system_error>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include "board/BRAXEL.h"
#include "record/version.h"
#include "window/qt_text.h"
#include "window/text_pane.h"

namespace fifo::window {

namespace {

constexpr const char* programLicence = "MIT";

}  // namespace

void openRecordsFolder(QWidget* parent, const std::filesystem::path& folder) {
    QString problem;
    std::error_code error;
    // The first case that applies sets the one message shown below. The middle case tests `error`
    // and not the returned bool, because create_directories also returns false for a folder that
    // exists already, which is no failure.
    if (folder.empty()) {
        problem = QStringLiteral("This system names no folder for the program's data.");
    } else if (std::filesystem::create_directories(folder, error); error) {
        problem = QStringLiteral("%1 cannot be created: %2")
                      .arg(fromPath(folder), fromUtf8(error.message()));
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fromPath(folder)))) {
        problem = QStringLiteral("%1 could not be opened.").arg(fromPath(folder));
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Open Records Folder"), problem);
    }
}

void saveWithDialog(QWidget* parent, TextPane& pane, const QString& title, const QString& name) {
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(name + QStringLiteral(".txt"));
    const QString path = QFileDialog::getSaveFileName(
        parent, title, start, QStringLiteral("Text files (*.txt);;All files (*)"));
    // Cancelling the dialog gives an empty path; it is no error, so no message follows.
    if (path.isEmpty()) {
        return;
    }
    if (const QString error = pane.saveTo(path); !error.isEmpty()) {
        QMessageBox::warning(parent, title, QStringLiteral("Not saved: ") + error);
    }
}

std::optional<std::filesystem::path> pickRecord(QWidget* parent,
                                                const std::filesystem::path& folder) {
    const QString file =
        QFileDialog::getOpenFileName(parent, QStringLiteral("Open Record"), fromPath(folder),
                                     QStringLiteral("Records (*.jsonl *.jsonl.zst);;All files (*)"));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    // Going through UTF-16 keeps characters that the system's narrow encoding may lack.
    return std::filesystem::path(file.toStdU16String());
}

QString aboutText(const QString& title, const board::BoardLibrary& library) {
    QString path = QStringLiteral("(not a loaded library)");
    if (const auto* loaded = dynamic_cast<const board::LoadedLibrary*>(&library)) {
        path = fromUtf8(loaded->filePath());
    }
    // A single arg call with six strings replaces all the markers in one pass, so a "%2" inside
    // the title or the path stays as text.
    return QStringLiteral(
               "%1\n\nVersion %2\nLicence: %3\nQt %4 (built with %5)\n"
               "Driver library: %6")
        .arg(title, fromUtf8(programVersion), QString::fromLatin1(programLicence),
             QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR), path);
}

}  // namespace fifo::window
