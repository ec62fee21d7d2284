#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

#include <QObject>
#include <QString>

namespace fifo::window {

// The HTML report of one record, written off the window's thread by the same code as
// `fifo-depth-report --html` (report/record_files.h), so that a long record never holds
// up the passes or the window. Its signals come on the window's thread.
class ReportJob final : public QObject {
    Q_OBJECT

  public:
    ReportJob(std::filesystem::path record, std::filesystem::path html, QObject* parent = nullptr);
    // Stops the reading at its next chunk and waits for the thread.
    ~ReportJob() override;
    ReportJob(const ReportJob&) = delete;
    ReportJob& operator=(const ReportJob&) = delete;

    void start();
    // The reading stops at its next chunk; finished() then says it was stopped.
    void stop() { stop_ = true; }

    const std::filesystem::path& html() const { return html_; }

    // A file as the window's messages name it: its whole path, with the system's
    // separators.
    static QString shownName(const std::filesystem::path& file);

  signals:
    // `done` of `total` bytes of the record read (`total` 0 when not known).
    void progressed(qint64 done, qint64 total);
    // `error` empty: the page is written. Else what went wrong, naming the file, or that
    // the reading was stopped (`stopped`).
    void finished(const QString& error, bool stopped);

  private:
    std::filesystem::path record_;
    std::filesystem::path html_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace fifo::window
