// The window forwarding its recorded runs to the database that Database/url names: a
// run in the database within seconds of Stop; three runs that wait while the database
// cannot be reached, the status bar saying so, and that arrive once each when it can be,
// also across a start-up; no part without the setting; a URL with a password refused,
// and no password in any file, pane, status text or log of the window. SQLite on every
// system (a database file in a folder that is not there yet cannot be reached); a
// PostgreSQL server of the suite's own, stopped and started again, on Linux; under Wine,
// one over TLS that a wrapper runs (window_database_wine_test).

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "record/record_reader.h"
#include "report/run_report.h"
#include "results_db/database.h"
#include "results_db/url.h"
#include "window/database_status.h"
#include "window/qt_text.h"
#include "window/startup.h"
#include "window_fixture.h"
#include "window_records.h"
#ifdef FIFO_PG_BINDIR
#include "pg_cluster.h"
#endif

using namespace fifo;
using namespace fifo::test;

namespace {

// A database that can be taken away and brought back.
class Server {
  public:
    virtual ~Server() = default;
    virtual QString url() const = 0;  // as Database/url holds it: no password
    // What the window's tests read back, with a password where the server needs one.
    virtual std::string readerUrl() const = 0;
    virtual void stop() = 0;
    virtual void start() = 0;
};

// SQLite: the database's folder is there or not.
class SqliteServer final : public Server {
  public:
    explicit SqliteServer(const QString& dir) : dir_(dir.toStdString() + "/db") {
        std::filesystem::create_directories(dir_);
    }
    QString url() const override {
        return QString::fromStdString("sqlite:" + (dir_ / "results.db").string());
    }
    std::string readerUrl() const override { return url().toStdString(); }
    void stop() override { std::filesystem::remove_all(dir_); }
    void start() override { std::filesystem::create_directories(dir_); }

  private:
    std::filesystem::path dir_;
};

#ifdef FIFO_PG_BINDIR
// PostgreSQL on a socket of the suite's own; the window finds the password in libpq's
// password file (PGPASSFILE), never in the settings.
class PostgresqlServer final : public Server {
  public:
    explicit PostgresqlServer(const QString& dir) {
        cluster_.createDatabase("forwarded");
        const QString passFile = dir + "/pgpass";
        std::ofstream(passFile.toStdString())
            << "*:*:*:" << PgCluster::user << ":" << PgCluster::password << "\n";
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", passFile.toUtf8());
    }
    ~PostgresqlServer() override { qunsetenv("PGPASSFILE"); }
    QString url() const override {
        // The cluster's URL without its user's password.
        QString text = QString::fromStdString(cluster_.url("forwarded"));
        text.replace(QString::fromLatin1(":") + QString::fromLatin1(PgCluster::password) + "@",
                     QStringLiteral("@"));
        return text;
    }
    std::string readerUrl() const override { return cluster_.url("forwarded"); }
    void stop() override { cluster_.stop(); }
    void start() override { cluster_.start(); }

  private:
    PgCluster cluster_;
};
#endif

// A server that the suite's wrapper runs and stops and starts when asked, through files
// in a folder of the two's (window_database_wine_test.sh, for the Windows build under
// Wine): FIFO_TEST_PG_URL (no password: the wrapper's PGPASSFILE has it) and
// FIFO_TEST_PG_CONTROL name them.
class ControlledServer final : public Server {
  public:
    // A new database on that server for each test, named in the URL in place of its
    // "/postgres?".
    ControlledServer()
        : url_(qEnvironmentVariable("FIFO_TEST_PG_URL")),
          control_(qEnvironmentVariable("FIFO_TEST_PG_CONTROL")) {
        static int made = 0;
        const QString name = QStringLiteral("forwarded%1").arg(++made);
        results_db::openDatabase(results_db::parseDbUrl(url_.toStdString()), false)
            ->exec("CREATE DATABASE " + name.toStdString());
        url_.replace(QStringLiteral("/postgres?"), "/" + name + "?");
    }
    QString url() const override { return url_; }
    std::string readerUrl() const override { return url_.toStdString(); }
    void stop() override { ask(QStringLiteral("stop"), QStringLiteral("stopped")); }
    void start() override { ask(QStringLiteral("start"), QStringLiteral("started")); }

  private:
    // Writes the request, and waits (at most a minute) for the wrapper's answer.
    void ask(const QString& request, const QString& answered) const {
        const QString answer = control_ + "/" + answered;
        QFile::remove(answer);
        QFile(control_ + "/" + request).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answer), 60000);
    }

    QString url_;
    QString control_;
};

// Every message Qt logs while the suite runs, for the password check.
QString logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged += message + "\n";
}

// The one value `sql` gives, or the database's error (one not made yet, or without
// tables yet).
std::string scalar(const std::string& url, const std::string& sql) {
    try {
        auto db = results_db::openDatabase(results_db::parseDbUrl(url), false);
        return db->query(sql).at(0).at(0).value_or("null");
    } catch (const results_db::DbError& e) {
        return e.what();
    }
}

}  // namespace

class WindowDatabaseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void noSettingNoPart();
    void runReachesTheDatabaseAtStop_data();
    void runReachesTheDatabaseAtStop();
    void runsWaitForTheServerAndArriveOnce_data();
    void runsWaitForTheServerAndArriveOnce();
    void passwordInTheSettingsIsRefused();

  private:
    void addServers();
    std::unique_ptr<Server> makeServer();
    void setUrl(const QString& url);
    // Go, `passes` passes, Stop: its record file.
    std::filesystem::path recordedRun(window::TMainForm& form, int passes);
    void verifyCountsAsTheReport(const Server& server);
    // `password` in no pane, status text, Qt log line or file of the window's data.
    void verifyNowhere(const window::TMainForm& form, const QString& password);
    static QLabel* part(const window::TMainForm& form) { return form.databaseStatus(); }

    QTemporaryDir home_;
    QTemporaryDir user_;
    QTemporaryDir system_;
    QTemporaryDir work_;
};

void WindowDatabaseTest::initTestCase() {
    QVERIFY(home_.isValid() && user_.isValid() && system_.isValid() && work_.isValid());
    // Records and the list of those forwarded in folders of the suite's own on every
    // system: Qt's test mode, under a home of the suite's.
    qputenv("HOME", home_.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    window::nameProgram();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system_.path());
    qInstallMessageHandler(keepMessage);
    logged.clear();
}

void WindowDatabaseTest::cleanupTestCase() {
    qInstallMessageHandler(nullptr);
}

void WindowDatabaseTest::init() {
    for (QTemporaryDir* dir : {&user_, &system_}) {
        QDir(dir->filePath(QStringLiteral("Mirvak"))).removeRecursively();
    }
    QDir(window::fromPath(window::recordsFolder().parent_path())).removeRecursively();
    QDir(work_.filePath(QStringLiteral("server"))).removeRecursively();
    QVERIFY(QDir(work_.path()).mkpath(QStringLiteral("server")));
}

void WindowDatabaseTest::addServers() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
#ifdef FIFO_PG_BINDIR
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
#endif
    if (qEnvironmentVariableIsSet("FIFO_TEST_PG_URL")) {
        QTest::newRow("postgresql-tls") << QStringLiteral("postgresql-tls");
    }
}

std::unique_ptr<Server> WindowDatabaseTest::makeServer() {
    QFETCH(QString, kind);
    const QString dir = work_.filePath(QStringLiteral("server"));
    if (kind == QStringLiteral("postgresql-tls")) {
        return std::make_unique<ControlledServer>();
    }
#ifdef FIFO_PG_BINDIR
    if (kind == QStringLiteral("postgresql")) {
        return std::make_unique<PostgresqlServer>(dir);
    }
#endif
    return std::make_unique<SqliteServer>(dir);
}

void WindowDatabaseTest::setUrl(const QString& url) {
    QSettings settings;
    settings.setValue(QString::fromLatin1(window::databaseUrlKey), url);
    settings.sync();
}

std::filesystem::path WindowDatabaseTest::recordedRun(window::TMainForm& form, int passes) {
    RecordRunsItem(form)->setChecked(true);
    goWithoutClock(form);
    for (int i = 0; i < passes; ++i) {
        form.PollTimeTimer();
    }
    // The clock of a run in progress again, which Stop stops: Stop ends the run there.
    PollTime(form)->setEnabled(true);
    form.StopButtonClick();
    return form.recordFile().value_or(std::filesystem::path());
}

// Each record of the records folder against the database: its runs once each, with the
// passes and failed passes that the report reads from it.
void WindowDatabaseTest::verifyCountsAsTheReport(const Server& server) {
    std::size_t runs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(window::recordsFolder())) {
        report::RunCollector collector(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        record::readRecord(in, entry.path().string(), collector);
        for (const report::RunReport& run : collector.runs()) {
            ++runs;
            const std::string id = "'" + *run.start.runId + "'";
            QCOMPARE(scalar(server.readerUrl(), "SELECT count(*) FROM runs WHERE run_id = " + id),
                     std::string("1"));
            QCOMPARE(scalar(server.readerUrl(), "SELECT passes FROM runs WHERE run_id = " + id),
                     std::to_string(run.passes()));
            QCOMPARE(scalar(server.readerUrl(), "SELECT failed FROM runs WHERE run_id = " + id),
                     std::to_string(run.failed()));
        }
    }
    QCOMPARE(scalar(server.readerUrl(), "SELECT count(*) FROM runs"), std::to_string(runs));
}

void WindowDatabaseTest::noSettingNoPart() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    QVERIFY(!part(form)->isVisible());
    QVERIFY(!form.databaseStatus()->forwarding());
    QVERIFY(!recordedRun(form, 2).empty());
    QVERIFY(!part(form)->isVisible());
    QVERIFY(!QFile::exists(
        window::fromPath(window::recordsFolder().parent_path() / "records-forwarded.txt")));
}

void WindowDatabaseTest::runReachesTheDatabaseAtStop_data() {
    addServers();
}

void WindowDatabaseTest::runReachesTheDatabaseAtStop() {
    std::unique_ptr<Server> server = makeServer();
    setUrl(server->url());
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    QVERIFY(part(form)->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(part(form)->text(), QStringLiteral("Database: up to date"), 10000);
    QVERIFY(!recordedRun(form, 5).empty());
    QTRY_COMPARE_WITH_TIMEOUT(scalar(server->readerUrl(), "SELECT count(*) FROM runs"),
                              std::string("1"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(part(form)->text(), QStringLiteral("Database: up to date"), 5000);
    verifyCountsAsTheReport(*server);
}

void WindowDatabaseTest::runsWaitForTheServerAndArriveOnce_data() {
    addServers();
}

void WindowDatabaseTest::runsWaitForTheServerAndArriveOnce() {
    std::unique_ptr<Server> server = makeServer();
    setUrl(server->url());
    server->stop();
    {
        FormSetup setup;
        window::TMainForm& form = setup.make();
        QVERIFY(showExposed(form));
        for (int run = 1; run <= 3; ++run) {
            QVERIFY(!recordedRun(form, run + 1).empty());
        }
        const QRegularExpression waiting(QStringLiteral(
            "^Database: 3 runs waiting \\(server unreachable, next try \\d\\d:\\d\\d\\)$"));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.match(part(form)->text()).hasMatch(), 10000);
        QVERIFY2(part(form)->toolTip().contains(QStringLiteral("Last error: ")),
                 qPrintable(part(form)->toolTip()));

        server->start();
        // The next try comes with the growing delay, some seconds after the third run.
        QTRY_COMPARE_WITH_TIMEOUT(part(form)->text(), QStringLiteral("Database: up to date"),
                                  30000);
        verifyCountsAsTheReport(*server);
        QCOMPARE(scalar(server->readerUrl(), "SELECT count(*) FROM runs"), std::string("3"));
#ifdef FIFO_PG_BINDIR
        verifyNowhere(form, QString::fromLatin1(PgCluster::password));
#endif
        if (qEnvironmentVariableIsSet("FIFO_TEST_PG_PASSWORD")) {
            verifyNowhere(form, qEnvironmentVariable("FIFO_TEST_PG_PASSWORD"));
        }
    }
    // A start-up with the same records: nothing waits, nothing is added twice.
    FormSetup again;
    window::TMainForm& form = again.make();
    QTRY_COMPARE_WITH_TIMEOUT(part(form)->text(), QStringLiteral("Database: up to date"), 10000);
    QCOMPARE(scalar(server->readerUrl(), "SELECT count(*) FROM runs"), std::string("3"));
}

void WindowDatabaseTest::passwordInTheSettingsIsRefused() {
    const QString password = QStringLiteral("Pw-7qX!k");
    setUrl(QStringLiteral("postgresql://fifo:%1@127.0.0.1:9/results?sslmode=verify-full")
               .arg(password));
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    QCOMPARE(part(form)->text(), QStringLiteral("Database: not used"));
    QVERIFY(!form.databaseStatus()->forwarding());
    for (const QString& where :
         {QStringLiteral("PGPASSFILE"), QStringLiteral("pgpass.conf"), QStringLiteral("sslcert")}) {
        QVERIFY2(part(form)->toolTip().contains(where), qPrintable(part(form)->toolTip()));
    }
    QVERIFY(storedText(*Memo1(form)).contains(QStringLiteral("Error, Database/url ")));
    QVERIFY(!recordedRun(form, 2).empty());
    // Nowhere but in the settings file the test wrote it to.
    verifyNowhere(form, password);
}

void WindowDatabaseTest::verifyNowhere(const window::TMainForm& form, const QString& password) {
    QString shown = storedText(*Memo1(form)) + storedText(*Memo2(form)) + logged;
    for (QLabel* label : StatusBar(form)->findChildren<QLabel*>()) {
        shown += label->text() + label->toolTip() + label->accessibleName();
    }
    QVERIFY2(!shown.contains(password), qPrintable(shown));
    const QString data = window::fromPath(window::recordsFolder().parent_path());
    for (const QString& entry : entriesUnder(data)) {
        QFile file(data + "/" + entry);
        if (file.open(QIODevice::ReadOnly)) {
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(entry));
        }
    }
}

QTEST_MAIN(WindowDatabaseTest)
#include "window_database_test.moc"
