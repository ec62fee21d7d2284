// A report that takes long does not hold the window up: its progress is shown after about
// half a second without taking the keys from the form, the passes and Esc go on meanwhile,
// and Cancel stops it with nothing opened. The record is a named pipe that the test feeds,
// so that the report takes as long as the test says on any machine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QAction>
#include <QDesktopServices>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "fakes/record_fixture.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;
namespace fs = std::filesystem;

namespace {

// A named pipe as a record that arrives only as the test writes it.
class PipeRecord {
  public:
    explicit PipeRecord(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            // Read and write: opening it waits for no reader, and the reader sees no end
            // until it is closed.
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    ~PipeRecord() { close(); }
    PipeRecord(const PipeRecord&) = delete;
    PipeRecord& operator=(const PipeRecord&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool write(const std::string& text) const {
        return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The end of the record.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    int fd_ = -1;
};

}  // namespace

class WindowReportPosixTest : public QObject {
    Q_OBJECT

  public slots:
    void openUrl(const QUrl& url) { opened_ << url; }

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void slowReportShowsProgressWhileTheRunGoesOn();
    void cancelStopsTheReportAndOpensNothing();

  private:
    QTemporaryDir dir_;
    QTemporaryDir data_;
    QList<QUrl> opened_;
};

void WindowReportPosixTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // Records in a folder of the test's own, also when run outside ctest (XDG, as Qt
    // reads it on Linux; Windows has its own, the Wine prefix's under Wine).
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    window::nameProgram();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.filePath("system"));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void WindowReportPosixTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void WindowReportPosixTest::slowReportShowsProgressWhileTheRunGoesOn() {
    using namespace fifo::test::fixture;
    opened_.clear();
    // The record goes first, ending the reading, should the test end early.
    FormSetup setup;
    PipeRecord record(fs::path(dir_.filePath("slow.jsonl").toStdString()));
    QVERIFY(record.ok());
    QVERIFY(record.write(runStart({fixture::board(0, "A")})));
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.GoButtonClick();  // the run's ticks come from the event loop from here on
    QWidget* const focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr);
    form.openReportOf(record.path());
    QVERIFY(form.reportJob() != nullptr);
    QVERIFY(!OpenReportItem(form)->isEnabled());
    QVERIFY2(!form.reportProgress()->isVisible(), "a report that ends at once shows none");
    const std::uint64_t passesAtStart = form.windowOps().passCount();

    QTRY_VERIFY_WITH_TIMEOUT(form.reportProgress() != nullptr && form.reportProgress()->isVisible(),
                             10'000);
    QVERIFY(form.reportJob() != nullptr);
    QVERIFY(StatusBar(form)->isAncestorOf(form.reportProgress()));
    const QProgressBar* bar = form.reportProgress()->findChild<QProgressBar*>();
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->maximum(), 0);  // a pipe has no size: busy
    // The passes go on, and the form keeps the keys: Esc stops the run.
    QTRY_VERIFY_WITH_TIMEOUT(form.windowOps().passCount() >= passesAtStart + 3, 10'000);
    QCOMPARE(QApplication::activeWindow(), &form);
    QCOMPARE(QApplication::focusWidget(), focused);
    QTest::keyClick(focused, Qt::Key_Escape);
    QVERIFY(!PollTime(form)->isEnabled());
    QVERIFY(form.reportJob() != nullptr);

    // The rest of the record arrives: the page is written and opened.
    QVERIFY(record.write(pass(0, 1, 100) + runEnd(200, 1, 0)));
    record.close();
    QTRY_VERIFY_WITH_TIMEOUT(form.reportJob() == nullptr, 20'000);
    const fs::path html = fs::path(dir_.filePath("slow.html").toStdString());
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(html.string()))});
    QTRY_VERIFY(form.reportProgress() == nullptr);
    QVERIFY(form.reportMessage() == nullptr);
    QVERIFY(OpenReportItem(form)->isEnabled());
    QVERIFY(fs::exists(html));
}

void WindowReportPosixTest::cancelStopsTheReportAndOpensNothing() {
    using namespace fifo::test::fixture;
    opened_.clear();
    FormSetup setup;
    PipeRecord record(fs::path(dir_.filePath("cancelled.jsonl").toStdString()));
    QVERIFY(record.ok());
    QVERIFY(record.write(runStart({fixture::board(0, "A")})));
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.openReportOf(record.path());
    QTRY_VERIFY_WITH_TIMEOUT(form.reportProgress() != nullptr && form.reportProgress()->isVisible(),
                             10'000);
    QPushButton* cancel = form.reportProgress()->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QCOMPARE(cancel->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!form.reportProgress()->isVisible());
    // The reading stops at the next chunk that arrives.
    QVERIFY(record.write(pass(0, 1, 100)));
    record.close();
    QTRY_VERIFY_WITH_TIMEOUT(form.reportJob() == nullptr, 20'000);
    QVERIFY(opened_.isEmpty());
    QVERIFY(form.reportMessage() == nullptr);
    QVERIFY(!fs::exists(fs::path(dir_.filePath("cancelled.html").toStdString())));
    QVERIFY(OpenReportItem(form)->isEnabled());
}

QTEST_MAIN(WindowReportPosixTest)
#include "window_report_posix_test.moc"
