#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "results_db/database.h"

namespace fifo::results_db {

namespace {

// How long a writer waits for another importer's transaction to end before it gives up
// with "database is locked".
constexpr int busyTimeoutMs = 60'000;

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const DbUrl& url, bool create) : shown_(url.shown()) {
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(url.path.c_str(), &db, flags, nullptr);
        db_.reset(db);
        if (rc != SQLITE_OK) {
            throw DbError(shown_ + ": cannot open: " +
                          (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busyTimeoutMs);
        exec("PRAGMA foreign_keys = ON");
    }

    ~SqliteDatabase() override {
        statements_.clear();  // finalised before the connection closes
    }

    const std::string& shown() const override { return shown_; }
    Dialect dialect() const override { return Dialect::sqlite; }

    std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& params) override {
        sqlite3_stmt* stmt = prepared(sql);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            bind(stmt, static_cast<int>(i + 1), params[i]);
        }
        std::vector<DbRow> rows;
        const int columns = sqlite3_column_count(stmt);
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                const std::string message = sqlite3_errmsg(db_.get());
                lastCode_ = rc;
                sqlite3_reset(stmt);
                fail(message);
            }
            DbRow& row = rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                // SQLite's own text of a REAL keeps 15 digits: not the double stored.
                if (sqlite3_column_type(stmt, c) == SQLITE_FLOAT) {
                    row.emplace_back(doubleText(sqlite3_column_double(stmt, c)));
                    continue;
                }
                const auto* text = sqlite3_column_text(stmt, c);
                if (text == nullptr) {
                    row.emplace_back();
                } else {
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
        }
        sqlite3_reset(stmt);
        return rows;
    }

    void begin() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override {
        // After some errors (a full disk) SQLite has rolled back already.
        if (sqlite3_get_autocommit(db_.get()) == 0) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // BEGIN IMMEDIATE holds the only write lock already.
    void lockSchema() override {}
    // WAL: readers (--yield) never wait for an import, nor an import for them. Turning it
    // on is refused at once, not waited for, while another connection opens the same new
    // database: tried again until the timeout.
    // synchronous=NORMAL then keeps every commit through a crash of the program; a power
    // failure may lose the last commits, never the database, and the records that they
    // came from are imported again.
    void schemaReady() override {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
        for (;;) {
            try {
                exec("PRAGMA journal_mode = WAL");
                break;
            } catch (const DbError&) {
                if (!lastErrorRetryable() || std::chrono::steady_clock::now() > until) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        exec("PRAGMA synchronous = NORMAL");
    }
    // Busy at once, without waiting: SQLite does not wait where waiting could deadlock.
    bool lastErrorRetryable() const override { return (lastCode_ & 0xFF) == SQLITE_BUSY; }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };

    [[noreturn]] void fail(const std::string& what) const { throw DbError(shown_ + ": " + what); }

    // The statement for `sql`, prepared once. Parameters are written $1, $2, ... as
    // PostgreSQL numbers them; SQLite's own form of the same is ?1, ?2, ...
    sqlite3_stmt* prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            return it->second.get();
        }
        std::string text = sql;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '$' && text[i + 1] >= '1' && text[i + 1] <= '9') {
                text[i] = '?';
            }
        }
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_.get(), text.c_str(), static_cast<int>(text.size()),
                                          &stmt, nullptr);
        if (rc != SQLITE_OK) {
            lastCode_ = rc;
            fail(sqlite3_errmsg(db_.get()));
        }
        return statements_.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalizer>(stmt))
            .first->second.get();
    }

    void bind(sqlite3_stmt* stmt, int index, const DbValue& value) {
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()),
                                   SQLITE_TRANSIENT);
        } else if (const auto* d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) {
            fail(sqlite3_errmsg(db_.get()));
        }
    }

    std::string shown_;
    std::unique_ptr<sqlite3, Closer> db_;
    std::map<std::string, std::unique_ptr<sqlite3_stmt, Finalizer>> statements_;
    int lastCode_ = SQLITE_OK;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const DbUrl& url, bool create) {
    return std::make_unique<SqliteDatabase>(url, create);
}

}  // namespace fifo::results_db
