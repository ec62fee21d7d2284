#include "window/database_status.h"

#include <chrono>

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>

#include "results_db/forwarding.h"
#include "window/qt_text.h"

namespace fifo::window {

namespace {

// The list of the records fully imported, beside the records folder.
constexpr const char* ledgerName = "records-forwarded.txt";

// The local time of the computer, as the status bar says when the next try is due.
std::string clockText(const std::optional<std::chrono::system_clock::time_point>& time) {
    if (!time) {
        return {};
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count())
        .toString(QStringLiteral("HH:mm"))
        .toStdString();
}

}  // namespace

DatabaseStatus::DatabaseStatus(const std::filesystem::path& recordsFolder, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("DatabaseStatus"));
    const std::string url =
        QSettings().value(QString::fromUtf8(databaseUrlKey)).toString().toStdString();
    if (url.empty()) {
        hide();
        return;
    }
    results_db::ForwardingOptions options;
    options.url = url;
    options.recordsFolder = recordsFolder;
    if (!recordsFolder.empty()) {
        options.ledger = recordsFolder.parent_path() / ledgerName;
    }
    try {
        // Called on the forwarding thread: the text is set on this one.
        forwarder_ = std::make_unique<results_db::Forwarder>(std::move(options), [this] {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
    } catch (const results_db::ForwardingRefused& e) {
        refusal_ = fromUtf8(e.what());
        setText(QStringLiteral("Database: not used"));
        setToolTip(refusal_);
        QPalette alarm = palette();
        alarm.setColor(QPalette::WindowText, Qt::red);
        setPalette(alarm);
        return;
    }
    refresh();
}

DatabaseStatus::~DatabaseStatus() {
    // Its thread ends before this object does: no status change is posted to it after.
    forwarder_.reset();
}

void DatabaseStatus::runEnded(const std::filesystem::path& record) {
    if (forwarder_) {
        forwarder_->runEnded(record);
    }
}

void DatabaseStatus::refresh() {
    if (!forwarder_) {
        return;
    }
    const results_db::ForwardingStatus status = forwarder_->status();
    const QString text = fromUtf8(results_db::forwardingText(status, clockText(status.nextTry)));
    QString tip = fromUtf8(forwarder_->shown());
    if (!status.lastError.empty()) {
        tip += QStringLiteral("\nLast error: ") + fromUtf8(status.lastError);
    }
    // Set only when changed: each change repaints the bar.
    if (text != this->text()) {
        setText(text);
    }
    if (tip != toolTip()) {
        setToolTip(tip);
    }
}

}  // namespace fifo::window
