/*
 * Runs the writing of one report on a worker thread. Progress and the outcome come back as queued
 * calls that emit the signals, while the atomic stop_ carries the request to end the other way.
 */
#include "window/report_job.h"

#include <QDir>

#include "report/record_files.h"

namespace fifo::window {

ReportJob::ReportJob(std::filesystem::path record, std::filesystem::path html, QObject* parent)
    : QObject(parent), record_(std::move(record)), html_(std::move(html)) {}

// The flag is set before the join, which would otherwise last until the whole report is done.
// Joining here keeps the members the thread uses alive until it ends; a job never started has
// nothing to join.
ReportJob::~ReportJob() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

QString ReportJob::shownName(const std::filesystem::path& file) {
    return QDir::toNativeSeparators(QString::fromStdU16String(file.u16string()));
}

void ReportJob::start() {
    const std::string recordName = shownName(record_).toStdString();
    const std::string htmlName = shownName(html_).toStdString();
    thread_ = std::thread([this, recordName, htmlName] {
        // What the thread tells is posted to this object, on the window's thread: posted
        // events die with their object, so nothing reaches a job that is gone.
        const auto progress = [this](std::uint64_t done, std::uint64_t total) {
            QMetaObject::invokeMethod(
                this,
                [this, done, total] {
                    emit progressed(static_cast<qint64>(done), static_cast<qint64>(total));
                },
                Qt::QueuedConnection);
            // False asks the writer to stop, so a stop takes effect only at the next progress
            // call.
            return !stop_.load();
        };
        QString error;
        bool stopped = false;
        // An exception leaving the thread's function would end the program, so it becomes the
        // error text.
        try {
            const report::HtmlResult result =
                report::writeHtmlReport(record_, recordName, html_, htmlName, progress);
            stopped = result.stopped;
            if (!result.written) {
                error = QString::fromStdString(result.error);
            }
        } catch (const std::exception& e) {
            error = QStringLiteral("the report of %1 was not written: %2")
                        .arg(QString::fromStdString(recordName), QString::fromUtf8(e.what()));
        }
        // Posted after all progress calls, so finished() is emitted last.
        QMetaObject::invokeMethod(
            this, [this, error, stopped] { emit finished(error, stopped); }, Qt::QueuedConnection);
    });
}

}  // namespace fifo::window
