#include "window/report_launcher.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <QAction>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "window/qt_text.h"
#include "window/report_job.h"
#include "window/run_status_bar.h"

namespace fifo::window {

ReportLauncher::ReportLauncher(RunStatusBar& statusBar, QAction& openReportItem,
                               QAction& openRecordItem, std::function<void(const QString&)> message,
                               QWidget* window)
    : QObject(window),
      statusBar_(statusBar),
      openReportItem_(openReportItem),
      openRecordItem_(openRecordItem),
      message_(std::move(message)),
      window_(window) {}

std::filesystem::path ReportLauncher::reportFileOf(const std::filesystem::path& record) {
    std::filesystem::path html = record;
    // run.jsonl.zst's page is run.html, as run.jsonl's.
    if (html.extension() == ".zst" && html.stem().extension() == ".jsonl") {
        html.replace_extension();
    }
    html.replace_extension(".html");
    if (html == record) {
        html += ".html";
    }
    return html;
}

ReportJob* ReportLauncher::job() const {
    return job_;
}

QString ReportLauncher::noRecordText(bool anyRun) {
    const QString how = QStringLiteral(
        " Run > Record Each Run records the runs from the next Go on; File > Open "
        "Record\u2026 writes the report of any record.");
    return (anyRun ? QStringLiteral("This run is not recorded (Record Each Run was off at its "
                                    "Go), so there is no report to open.")
                   : QStringLiteral("There is no record of a run yet, so there is no report to "
                                    "open.")) +
           how;
}

void ReportLauncher::open(const std::filesystem::path& record) {
    if (job_) {
        return;  // its items wait until the one being written is done
    }
    auto* job = new ReportJob(record, reportFileOf(record), window_);
    job_ = job;
    connect(job, &ReportJob::finished, this, &ReportLauncher::finished);
    progress_ = makeProgress(record, job);
    openReportItem_.setEnabled(false);
    openRecordItem_.setEnabled(false);
    try {
        job->start();
    } catch (const std::exception& e) {
        finished(
            QStringLiteral("the report could not be started: %1").arg(QString::fromUtf8(e.what())),
            false);
    }
}

QWidget* ReportLauncher::makeProgress(const std::filesystem::path& record, ReportJob* job) {
    // Progress in the status bar, shown once the report has taken half a second: no
    // window of its own that could take Enter and Esc from the form, where they stay Go
    // and Stop while the report is written. Its Cancel takes no focus either.
    auto* part = new QWidget(&statusBar_);
    part->setObjectName(QStringLiteral("ReportProgress"));
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label =
        new QLabel(QStringLiteral("Report of %1:").arg(fromPath(record.filename())), part);
    label->setMaximumWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    auto* bar = new QProgressBar(part);
    std::error_code kindError;
    if (std::filesystem::is_regular_file(record, kindError)) {
        bar->setRange(0, 1000);
        bar->setValue(0);
    } else {
        bar->setRange(0, 0);  // a pipe or device has no size: busy
    }
    bar->setFixedWidth(bar->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 16);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), part);
    cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(label);
    row->addWidget(bar);
    row->addWidget(cancel);
    part->hide();
    statusBar_.addPermanentWidget(part);
    QTimer::singleShot(500, part, &QWidget::show);
    // The reading stops at its next chunk; the operator need not wait for that.
    connect(cancel, &QPushButton::clicked, job, [job, part] {
        job->stop();
        part->hide();
    });
    connect(job, &ReportJob::progressed, bar, [bar](qint64 done, qint64 total) {
        if (total <= 0) {
            bar->setRange(0, 0);  // a size not known: busy
        } else {
            bar->setValue(static_cast<int>(std::min<qint64>(done, total) * 1000 / total));
        }
    });
    return part;
}

void ReportLauncher::finished(const QString& error, bool stopped) {
    const std::filesystem::path html = job_->html();
    job_->deleteLater();  // its thread has ended
    job_ = nullptr;
    if (progress_) {
        statusBar_.removeWidget(progress_);
        progress_->deleteLater();
        progress_ = nullptr;
    }
    openReportItem_.setEnabled(true);
    openRecordItem_.setEnabled(true);
    if (stopped) {
        return;  // the operator cancelled it
    }
    if (!error.isEmpty()) {
        message_(QStringLiteral("No report was written: %1.").arg(error));
        return;
    }
    // Said also when the page is handed on: a browser that fails after it started is
    // not told back.
    statusBar_.showReportPage(ReportJob::shownName(html));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fromPath(html)))) {
        message_(QStringLiteral("The report %1 is written, but no browser could be "
                                "started to show it: open it by hand in a browser.")
                     .arg(ReportJob::shownName(html)));
    }
}

}  // namespace fifo::window
