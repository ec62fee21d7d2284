#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace fifo::window {

class ReportJob;
class RunStatusBar;

// File > Open Report and Open Record…: the HTML report of a record written next to it
// off the window's thread, with progress in the status bar when it takes more than half
// a second, then opened with the desktop's browser. One report at a time: the two items
// wait meanwhile. What goes wrong goes to `message`, naming the file and the reason.
class ReportLauncher final : public QObject {
    Q_OBJECT

  public:
    // The status bar and the items must outlive the launcher; the job is a child of
    // `window`, so it goes with the window, stopping its thread.
    ReportLauncher(RunStatusBar& statusBar, QAction& openReportItem, QAction& openRecordItem,
                   std::function<void(const QString&)> message, QWidget* window);

    // Writes and opens the report of `record` (reportFileOf); nothing while one is being
    // written.
    void open(const std::filesystem::path& record);

    // The report's file: the record's name with the extension .html (a record that
    // already ends in .html gets a second one, so that it is never overwritten).
    static std::filesystem::path reportFileOf(const std::filesystem::path& record);

    // Why Open Report has nothing to open: the run in progress or the last one was not
    // recorded (`anyRun`), or no run was yet; with how to get a report.
    static QString noRecordText(bool anyRun);

    // The report being written and its progress in the status bar (a bar and Cancel);
    // null when there is none.
    ReportJob* job() const;
    QWidget* progress() const { return progress_; }

  private:
    QWidget* makeProgress(const std::filesystem::path& record, ReportJob* job);
    void finished(const QString& error, bool stopped);

    RunStatusBar& statusBar_;
    QAction& openReportItem_;
    QAction& openRecordItem_;
    std::function<void(const QString&)> message_;
    QWidget* window_;
    QPointer<ReportJob> job_;
    QPointer<QWidget> progress_;
};

}  // namespace fifo::window
