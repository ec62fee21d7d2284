#include "window/run_status_bar.h"

#include <algorithm>
#include <chrono>

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

#include "window/qt_text.h"

namespace fifo::window {

namespace {

// Local time of the computer, to the second, with the date: a run may cross midnight.
std::string localTimeText(record::SystemTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

// How a part takes its width. A part that changes with every pass (`perPass`) has
// exactly the width of `widest`: a label of fixed size sets its text without asking the
// bar's layout to be worked out again, and its neighbours never move. One that changes
// with many passes (`atLeast`) is at least that wide, so that a new text seldom moves the
// others. One that changes only at Go, Stop or a failure (`asText`) is as wide as its
// text, so that the bar's last part, the record and how to turn it on, is not cut off at
// the window's width for room that an idle part keeps for a text it is not showing.
enum class Width { perPass, atLeast, asText };

QLabel* part(QStatusBar* bar, const QString& name, const QString& widest, Width kind) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    const int width = label->fontMetrics().horizontalAdvance(widest);
    if (kind == Width::perPass) {
        label->setFixedSize(width, label->sizeHint().height());
    } else if (kind == Width::atLeast) {
        label->setMinimumWidth(width);
    } else {
        // Two blanks' room after the text keeps it apart from the next part.
        label->setContentsMargins(0, 0,
                                  label->fontMetrics().horizontalAdvance(QStringLiteral("  ")), 0);
    }
    bar->addWidget(label);
    return label;
}

void setAlarm(QLabel* label, bool alarm, const QPalette& palette) {
    label->setPalette(alarm ? palette : QPalette());
}

}  // namespace

FolderLabel::FolderLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void FolderLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !folder_.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
    }
    QLabel::mouseReleaseEvent(event);
}

RunStatusBar::RunStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    state_ = part(this, QStringLiteral("RunState"), {}, Width::asText);
    // A serial number may be long: the part takes at most what a long one needs and cuts
    // the rest off; its tooltip has the whole text.
    board_ = part(this, QStringLiteral("Board"), {}, Width::asText);
    board_->setMaximumWidth(board_->fontMetrics().horizontalAdvance(QStringLiteral("x")) * 40);
    // A part of its own: set when the operator chooses a file, not with each pass.
    limits_ = part(this, QStringLiteral("Limits"), {}, Width::asText);
    limits_->setMaximumWidth(limits_->fontMetrics().horizontalAdvance(QStringLiteral("x")) * 32);
    showLimits({});
    // Passes for three years at 10 a second, elapsed time for eleven years.
    passes_ =
        part(this, QStringLiteral("Passes"), QStringLiteral("Passes: 0000000000"), Width::perPass);
    failed_ = part(this, QStringLiteral("Failed"), QStringLiteral("Failed: 00000 (00.00%)"),
                   Width::atLeast);
    lastFailure_ = part(this, QStringLiteral("LastFailure"), {}, Width::asText);
    elapsed_ = part(this, QStringLiteral("Elapsed"), QStringLiteral("Elapsed: 00000:00:00"),
                    Width::perPass);
    record_ = new FolderLabel(this);
    record_->setObjectName(QStringLiteral("Record"));
    // Takes the rest of the bar and never widens the window: a long file name is elided
    // in the middle, so that its run's start and its board stay in view; its tooltip has
    // the whole path.
    record_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    record_->installEventFilter(this);
    addWidget(record_, 1);
    // Only the text colour is set; the rest follows the window.
    alarm_.setColor(QPalette::WindowText, Qt::red);
    waiting_.setSingleShot(true);
    // A coarse timer may fire a little early: the interval is a floor.
    waiting_.setTimerType(Qt::PreciseTimer);
    connect(&waiting_, &QTimer::timeout, this, [this] { showFiguresNow(next_); });
    showFiguresNow({});
}

void RunStatusBar::showFigures(const RunFigures& f) {
    const auto now = std::chrono::steady_clock::now();
    if (f.state != shown_.state || now - shownAt_ >= minShowInterval) {
        showFiguresNow(f);
        return;
    }
    next_ = f;
    if (!waiting_.isActive()) {
        waiting_.start(
            std::chrono::ceil<std::chrono::milliseconds>(minShowInterval - (now - shownAt_)));
    }
}

void RunStatusBar::showFiguresNow(const RunFigures& f) {
    waiting_.stop();
    shownAt_ = std::chrono::steady_clock::now();
    setFigures(f);
}

void RunStatusBar::setFigures(const RunFigures& f) {
    const bool all = !anyShown_;
    if (all || f.state != shown_.state) {
        state_->setText(fromUtf8(stateText(f.state)));
    }
    if (all || f.passes != shown_.passes) {
        passes_->setText(fromUtf8(passesText(f.passes)));
    }
    // The share changes with every pass only once a pass has failed.
    if (all || f.failed != shown_.failed || (f.failed > 0 && f.passes != shown_.passes) ||
        (f.passes == 0) != (shown_.passes == 0)) {
        failed_->setText(fromUtf8(failedText(f.failed, f.passes)));
    }
    if (all || (f.failed > 0) != (shown_.failed > 0)) {
        setAlarm(failed_, f.failed > 0, alarm_);
    }
    if (all || f.lastFailurePass != shown_.lastFailurePass ||
        f.lastFailureTime != shown_.lastFailureTime) {
        const std::string at = f.lastFailurePass == 0 ? "" : localTimeText(f.lastFailureTime);
        lastFailure_->setText(fromUtf8(lastFailureText(f.lastFailurePass, at)));
    }
    if (all || f.elapsed != shown_.elapsed) {
        elapsed_->setText(fromUtf8(elapsedText(f.elapsed)));
    }
    shown_ = f;
    anyShown_ = true;
}

void RunStatusBar::showBoard(const QString& text) {
    board_->setText(board_->fontMetrics().elidedText(text, Qt::ElideRight, board_->maximumWidth()));
    board_->setToolTip(text);
}

namespace {

const QString recordLead = QStringLiteral("Record: ");
const QString offFromNextGoText = QStringLiteral(" (off from the next Go)");

}  // namespace

void RunStatusBar::showRecordChoice(bool on, bool fromNextGo, const QString& folder) {
    const QString text = !on ? QStringLiteral("Record: off (Run > Record Each Run turns it on)")
                         : fromNextGo ? QStringLiteral("Record: on from the next Go")
                                      : QStringLiteral("Record: on");
    setRecord(text, {}, {}, folder, folder, false);
}

void RunStatusBar::showRecordFile(const QString& file, bool offFromNextGo) {
    const QFileInfo info(file);
    setRecord(recordLead, info.fileName(), offFromNextGo ? offFromNextGoText : QString(), file,
              info.absolutePath(), false);
}

void RunStatusBar::showRecordProblem(const QString& text, const QString& file,
                                     const QString& folder, bool offFromNextGo) {
    setRecord(text, {}, offFromNextGo ? offFromNextGoText : QString(),
              file.isEmpty() ? folder : file, folder, true);
}

void RunStatusBar::setRecord(const QString& lead, const QString& name, const QString& trail,
                             const QString& tip, const QString& folder, bool alarm) {
    recordLead_ = lead;
    recordName_ = name;
    recordTrail_ = trail;
    // What a screen reader reads: the whole text, not the elided one.
    record_->setAccessibleName(lead + name + trail);
    fitRecordName();
    record_->setToolTip(tip);
    record_->setFolder(folder);
    setAlarm(record_, alarm, alarm_);
}

void RunStatusBar::fitRecordName() {
    QString name = recordName_;
    // Before the part is laid out it has no width of its own: the name is fitted once it
    // is shown.
    if (!name.isEmpty() && record_->isVisible()) {
        const QFontMetrics& metrics = record_->fontMetrics();
        const int room =
            record_->contentsRect().width() - metrics.horizontalAdvance(recordLead_ + recordTrail_);
        name = metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0));
    }
    const QString text = recordLead_ + name + recordTrail_;
    if (record_->text() != text) {
        record_->setText(text);
    }
}

void RunStatusBar::showLimits(const QString& path) {
    const QString text = path.isEmpty() ? QStringLiteral("Limits: none")
                                        : QStringLiteral("Limits: ") + QFileInfo(path).fileName();
    if (limits_->text() != text) {
        limits_->setText(text);
    }
    limits_->setToolTip(path);
    limits_->setAccessibleName(path.isEmpty() ? text : QStringLiteral("Limits: ") + path);
}

void RunStatusBar::showReportPage(const QString& page) {
    if (reportPage_ == nullptr) {
        reportPage_ = new QLabel(this);
        reportPage_->setObjectName(QStringLiteral("ReportPage"));
        addPermanentWidget(reportPage_);
    }
    const QString lead = QStringLiteral("Report written: ");
    const QFontMetrics& metrics = reportPage_->fontMetrics();
    // Room for a records folder's path and the page's name, most of them.
    const int room = metrics.horizontalAdvance(QLatin1Char('x')) * 48;
    reportPage_->setText(lead + metrics.elidedText(page, Qt::ElideMiddle, room));
    reportPage_->setAccessibleName(lead + page);
    reportPage_->setToolTip(page);
}

bool RunStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == record_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        fitRecordName();
    }
    return QStatusBar::eventFilter(watched, event);
}

}  // namespace fifo::window
