// Store and forward into SQLite in-process: records queued at a run's end and at
// start-up, a database that cannot be reached (a database file in a folder that is not
// there yet) and then can, nothing imported twice across start-ups, a record that is no
// record, the retry schedule, the status texts and URLs that hold a password.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/record_fixture.h"
#include "results_db/database.h"
#include "results_db/forwarding.h"
#include "results_db/url.h"

namespace fifo::results_db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::fixture;

// A whole run of `passes` good passes, with its own ID.
std::string wholeRun(int index, int passes) {
    char id[40];
    std::snprintf(id, sizeof id, "0b7f3a9e-1c2d-4e5f-8a9b-%012d", index);
    std::string r = runStart({board(0, "A", "SN-1")}, Json{{"run_id", id}});
    for (int n = 1; n <= passes; ++n) {
        r += pass(0, n, n * 100);
    }
    return r + runEnd(passes * 100 + 50, passes, 0);
}

class ForwardingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("forwarding_test_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "records");
    }
    // A forwarding thread left to finish by itself (ClosingDoesNotWaitForATryThatWaits)
    // may hold the database open a moment longer, which Windows does not let go.
    void TearDown() override {
        std::error_code error;
        for (int i = 0; i < 200 && (fs::remove_all(dir_, error), error); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_FALSE(error) << error.message();
    }

    fs::path writeRecord(const std::string& name, const std::string& text) {
        const fs::path file = dir_ / "records" / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    ForwardingOptions options(const fs::path& db) {
        ForwardingOptions o;
        o.url = "sqlite:" + db.string();
        o.recordsFolder = dir_ / "records";
        o.ledger = dir_ / "forwarded";
        o.firstRetry = 100ms;
        o.longestRetry = 400ms;
        return o;
    }

    // Until `done` holds of the status, or 20 s.
    template <typename Done>
    ForwardingStatus waitFor(const Forwarder& forwarder, Done done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        ForwardingStatus s = forwarder.status();
        while (!done(s) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
            s = forwarder.status();
        }
        return s;
    }

    static std::string count(const fs::path& db, const std::string& sql) {
        auto opened = openDatabase(parseDbUrl("sqlite:" + db.string()), false);
        return opened->query(sql).at(0).at(0).value_or("null");
    }

    fs::path dir_;
};

const auto upToDate = [](const ForwardingStatus& s) { return s.waiting == 0 && !s.importing; };

TEST_F(ForwardingTest, RunEndedIsImportedAtOnce) {
    const fs::path db = dir_ / "results.db";
    Forwarder forwarder(options(db));
    waitFor(forwarder, upToDate);
    forwarder.runEnded(writeRecord("run1.jsonl", wholeRun(1, 5)));
    const ForwardingStatus s = waitFor(forwarder, upToDate);
    EXPECT_EQ(s.waiting, 0u);
    EXPECT_FALSE(s.unreachable);
    EXPECT_EQ(count(db, "SELECT count(*) FROM runs"), "1");
    EXPECT_EQ(count(db, "SELECT sum(passes) FROM boards"), "5");
}

// Three runs while the database cannot be reached wait, with the next try set; once it
// can be, all three arrive, once each, also after a start-up with the same records.
TEST_F(ForwardingTest, RunsWaitForTheDatabaseAndArriveOnce) {
    const fs::path db = dir_ / "later" / "results.db";
    {
        Forwarder forwarder(options(db));
        for (int run = 1; run <= 3; ++run) {
            forwarder.runEnded(
                writeRecord("run" + std::to_string(run) + ".jsonl", wholeRun(run, run + 2)));
        }
        ForwardingStatus s = waitFor(
            forwarder, [](const ForwardingStatus& st) { return st.unreachable && !st.importing; });
        EXPECT_EQ(s.waiting, 3u);
        EXPECT_TRUE(s.unreachable);
        ASSERT_TRUE(s.nextTry.has_value());
        EXPECT_GT(*s.nextTry, std::chrono::system_clock::now() - 1s);
        EXPECT_NE(s.lastError.find("later"), std::string::npos) << s.lastError;
        EXPECT_EQ(forwardingText(s, "21:40"),
                  "Database: 3 runs waiting (server unreachable, next try 21:40)");

        fs::create_directories(db.parent_path());
        s = waitFor(forwarder, upToDate);
        EXPECT_EQ(s.waiting, 0u);
        EXPECT_FALSE(s.unreachable);
        EXPECT_FALSE(s.nextTry.has_value());
        EXPECT_EQ(forwardingText(s, ""), "Database: up to date");
    }
    EXPECT_EQ(count(db, "SELECT count(*) FROM runs"), "3");
    EXPECT_EQ(count(db, "SELECT sum(passes) FROM boards"), "12");

    // The next start-up queues nothing: all three are in the list of those imported.
    const fs::path other = dir_ / "other.db";
    Forwarder again(options(other));
    const ForwardingStatus s = waitFor(again, upToDate);
    EXPECT_EQ(s.waiting, 0u);
    EXPECT_FALSE(fs::exists(other) && count(other, "SELECT count(*) FROM runs") != "0");
}

// At start-up: the records not in the list, and those that grew since, are queued.
TEST_F(ForwardingTest, StartUpQueuesTheRecordsNotFullyImported) {
    const fs::path db = dir_ / "results.db";
    const fs::path grown = writeRecord("grown.jsonl", wholeRun(1, 2));
    writeRecord("done.jsonl", wholeRun(2, 2));
    {
        Forwarder first(options(db));
        waitFor(first, upToDate);
    }
    ASSERT_EQ(count(db, "SELECT count(*) FROM runs"), "2");
    std::ofstream(grown, std::ios::binary | std::ios::app) << wholeRun(3, 4);
    writeRecord("new.jsonl", wholeRun(4, 1));
    fs::create_directories(dir_ / "records" / "older");
    writeRecord("older/old.jsonl", wholeRun(5, 3));

    // Unreachable at first, so that what was queued can be seen.
    ForwardingOptions o = options(dir_ / "not-yet" / "results.db");
    {
        Forwarder second(o);
        const ForwardingStatus s = waitFor(
            second, [](const ForwardingStatus& st) { return st.unreachable && !st.importing; });
        EXPECT_EQ(s.waiting, 3u);  // grown, new, older/old
    }
    Forwarder third(options(db));
    waitFor(third, upToDate);
    EXPECT_EQ(count(db, "SELECT count(*) FROM runs"), "5");
    EXPECT_EQ(count(db, "SELECT sum(passes) FROM boards"), "12");
}

// A file that is no record is left as it is, named in the last error; the others go on.
TEST_F(ForwardingTest, ARecordThatCannotBeReadDoesNotHoldUpTheOthers) {
    const fs::path db = dir_ / "results.db";
    writeRecord("a-broken.jsonl", "this is no record\n");
    writeRecord("b-good.jsonl", wholeRun(1, 3));
    Forwarder forwarder(options(db));
    const ForwardingStatus s = waitFor(forwarder, upToDate);
    EXPECT_EQ(s.waiting, 0u);
    EXPECT_NE(s.lastError.find("a-broken.jsonl"), std::string::npos) << s.lastError;
    EXPECT_EQ(count(db, "SELECT count(*) FROM runs"), "1");
    EXPECT_EQ(fs::file_size(dir_ / "records" / "a-broken.jsonl"), 18u);

    // Left out at the next start-up too, until it changes.
    ForwardingOptions later = options(dir_ / "not-yet" / "results.db");
    {
        Forwarder again(later);
        EXPECT_EQ(waitFor(again, upToDate).waiting, 0u);
    }
    std::ofstream(dir_ / "records" / "a-broken.jsonl", std::ios::app) << "still none\n";
    Forwarder changed(later);
    EXPECT_EQ(waitFor(changed, [](const ForwardingStatus& s) { return !s.importing; }).waiting, 1u);
}

// A database of another program's is left untouched, and said so; the run waits.
TEST_F(ForwardingTest, AnotherProgramsDatabaseIsSaidSo) {
    const fs::path db = dir_ / "results.db";
    openDatabase(parseDbUrl("sqlite:" + db.string()), true)->exec("CREATE TABLE runs (x TEXT)");
    Forwarder forwarder(options(db));
    forwarder.runEnded(writeRecord("run1.jsonl", wholeRun(1, 2)));
    const ForwardingStatus s = waitFor(
        forwarder, [](const ForwardingStatus& st) { return st.unreachable && !st.importing; });
    EXPECT_EQ(forwardingText(s, "21:40"),
              "Database: 1 run waiting (not this program's database, next try 21:40)");
    EXPECT_EQ(count(db, "SELECT count(*) FROM runs"), "0");
}

// A try that waits for the database (its write lock held by another connection here,
// a server gone silent on a bench) does not hold up the window's closing.
TEST_F(ForwardingTest, ClosingDoesNotWaitForATryThatWaits) {
    const fs::path db = dir_ / "results.db";
    auto holder = openDatabase(parseDbUrl("sqlite:" + db.string()), true);
    holder->exec("CREATE TABLE other (x INTEGER)");
    holder->begin();
    const auto start = std::chrono::steady_clock::now();
    {
        Forwarder forwarder(options(db));
        forwarder.runEnded(writeRecord("run1.jsonl", wholeRun(1, 2)));
        waitFor(forwarder, [](const ForwardingStatus& s) { return s.importing; });
        std::this_thread::sleep_for(200ms);
    }
    // The lock would hold the try for the busy timeout, a minute.
    static_assert(Forwarder::stopWait < 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    holder->rollback();
}

struct DelayCase {
    int failures;
    long long ms;
};

class RetryDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RetryDelayTest, GrowsFromTheFirstToTheLongest) {
    EXPECT_EQ(retryDelay(GetParam().failures, 5s, 240s).count(), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Schedule, RetryDelayTest,
                         ::testing::Values(DelayCase{1, 5'000}, DelayCase{2, 10'000},
                                           DelayCase{3, 20'000}, DelayCase{6, 160'000},
                                           DelayCase{7, 240'000}, DelayCase{100, 240'000}));

struct TextCase {
    ForwardingStatus status;
    std::string text;
};

class ForwardingTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ForwardingTextTest, SaysWhereForwardingStands) {
    EXPECT_EQ(forwardingText(GetParam().status, "21:40"), GetParam().text);
}

ForwardingStatus waiting(std::size_t runs, bool unreachable, bool importing) {
    ForwardingStatus s;
    s.waiting = runs;
    s.unreachable = unreachable;
    s.importing = importing;
    if (unreachable) {
        s.nextTry = std::chrono::system_clock::now();
    }
    return s;
}

ForwardingStatus troubled(std::size_t runs, const std::string& trouble) {
    ForwardingStatus s = waiting(runs, true, false);
    s.trouble = trouble;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    States, ForwardingTextTest,
    ::testing::Values(TextCase{waiting(0, false, false), "Database: up to date"},
                      TextCase{waiting(0, false, true), "Database: up to date"},
                      TextCase{waiting(3, true, false),
                               "Database: 3 runs waiting (server unreachable, next try 21:40)"},
                      TextCase{waiting(1, true, true),
                               "Database: 1 run waiting (server unreachable, next try 21:40)"},
                      TextCase{waiting(2, false, true), "Database: 2 runs waiting (importing)"},
                      TextCase{troubled(2, "import failed"),
                               "Database: 2 runs waiting (import failed, next try 21:40)"},
                      TextCase{waiting(1, false, false), "Database: 1 run waiting"}));

struct UrlCase {
    std::string url;
    bool refused;
};

class ForwardingUrlTest : public ::testing::TestWithParam<UrlCase> {};

// The password is never in the refusal; the refusal says where the password goes.
TEST_P(ForwardingUrlTest, APasswordInTheSettingsIsRefused) {
    const std::string why = forwardingRefusal(GetParam().url);
    if (!GetParam().refused) {
        EXPECT_EQ(why, "");
        return;
    }
    EXPECT_NE(why.find("PGPASSFILE"), std::string::npos) << why;
    EXPECT_NE(why.find("pgpass.conf"), std::string::npos) << why;
    EXPECT_NE(why.find("sslcert"), std::string::npos) << why;
    EXPECT_EQ(why.find("s3cr3t"), std::string::npos) << why;
    ForwardingOptions o;
    o.url = GetParam().url;
    try {
        Forwarder forwarder(o);
        ADD_FAILURE() << "no refusal for " << GetParam().url;
    } catch (const ForwardingRefused& e) {
        EXPECT_EQ(std::string(e.what()), why);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ForwardingUrlTest,
    ::testing::Values(UrlCase{"postgresql://fifo:s3cr3t@db.lab/results", true},
                      UrlCase{"postgresql://fifo:s3cr3t%21@db.lab/results?sslmode=verify-full",
                              true},
                      UrlCase{"postgresql://fifo:@db.lab/results", true},
                      UrlCase{"postgresql://fifo@db.lab/results?password=s3cr3t", true},
                      UrlCase{"postgresql://fifo@db.lab/results?sslkey=k&sslpassword=s3cr3t", true},
                      UrlCase{"postgresql://fifo@db.lab/results?sslmode=verify-full&"
                              "sslrootcert=ca.crt&sslcert=c.crt&sslkey=c.key",
                              false},
                      UrlCase{"sqlite:results.db", false}));

TEST(ForwardingUrl, NoDatabaseUrlIsRefused) {
    EXPECT_NE(forwardingRefusal("mysql://x/y"), "");
    EXPECT_NE(forwardingRefusal("sqlite:"), "");
}

}  // namespace
}  // namespace fifo::results_db
