#pragma once

#include <filesystem>
#include <optional>

#include <QString>

class QWidget;

namespace fifo::board {
class BoardLibrary;
}  // namespace fifo::board

namespace fifo::window {

class TextPane;

// File > Open Records Folder: `folder` (recordsFolder()), made when missing, in the
// desktop's file manager; what goes wrong in a message box over `parent`.
void openRecordsFolder(QWidget* parent, const std::filesystem::path& folder);

// File > Save Results As… and Save Trace As…: every line `pane` keeps, into the file
// the operator picks (at first `name`.txt in the documents folder); what goes wrong in a
// message box titled `title`.
void saveWithDialog(QWidget* parent, TextPane& pane, const QString& title, const QString& name);

// File > Open Record…: the record the operator picks, starting in `folder`; none when
// cancelled.
std::optional<std::filesystem::path> pickRecord(QWidget* parent,
                                                const std::filesystem::path& folder);

// Run > Limits…: a limits file picked in the desktop's dialog, starting at `current`;
// none when cancelled.
std::optional<QString> pickLimits(QWidget* parent, const QString& current);

// The text of Help > About for the window titled `title` on `library`.
QString aboutText(const QString& title, const board::BoardLibrary& library);

}  // namespace fifo::window
