#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "results_db/url.h"

// The results database behind one small interface: SQLite on a bench PC, PostgreSQL for
// a fleet. Statements are written once, with parameters $1, $2, ... that are always
// bound, never pasted into the text; each back end keeps its statements prepared.
namespace fifo::results_db {

// What went wrong with a database. The message names the database as DbUrl::shown()
// does (never its password) and says what failed.
class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The database holds tables of another schema, or of a newer version of this one: the
// program leaves it untouched. Retrying does not help.
class SchemaError : public DbError {
  public:
    using DbError::DbError;
};

// A value bound to a parameter: null, an integer, text (times as ISO 8601 UTC text,
// "2026-12-15T09:30:00.123Z", which PostgreSQL takes as timestamptz) or a double (volts),
// bound so that it reads back exactly.
using DbValue = std::variant<std::nullptr_t, std::int64_t, std::string, double>;
// Each column as text, or null; a double as the shortest text that reads back as it.
using DbRow = std::vector<std::optional<std::string>>;

// What differs between the two back ends' SQL.
enum class Dialect { sqlite, postgresql };

class Database {
  public:
    virtual ~Database() = default;

    // The database as messages name it.
    virtual const std::string& shown() const = 0;
    virtual Dialect dialect() const = 0;

    // Runs one statement; the rows it returns, each column as text.
    virtual std::vector<DbRow> query(const std::string& sql,
                                     const std::vector<DbValue>& params = {}) = 0;
    void exec(const std::string& sql, const std::vector<DbValue>& params = {}) {
        query(sql, params);
    }

    // A transaction that writes. SQLite takes the database's write lock at once (waiting
    // for another writer up to a timeout), so that two importers never both read the
    // same position; PostgreSQL locks the rows it reads with FOR UPDATE.
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Never throws: called on the way out of a failed transaction.
    virtual void rollback() noexcept = 0;
    // Serialises schema changes between importers that start at once (within the
    // transaction begin() opened).
    virtual void lockSchema() = 0;
    // Called, outside a transaction, once the database is known to hold this program's
    // schema (made or found): SQLite turns WAL on there, and never in a database of
    // another program, which is left untouched.
    virtual void schemaReady() = 0;
    // Whether the last error lost to another transaction (a deadlock, a serialisation
    // failure) so that the whole transaction may simply be run again.
    virtual bool lastErrorRetryable() const = 0;

    // " FOR UPDATE" where the back end locks rows it reads in a transaction, else "".
    std::string forUpdate() const { return dialect() == Dialect::postgresql ? " FOR UPDATE" : ""; }
    // An expression giving a time column as text in the record's form.
    std::string timeText(const std::string& column) const;
    // An expression giving a time column's UTC day as "2026-12-15".
    std::string dayText(const std::string& column) const;
};

// A double as the shortest text that reads back as the same double ("0.3124375").
std::string doubleText(double value);

// Opens (or, for SQLite, creates when `create`) the database the URL names. Throws
// DbError when it cannot be reached.
std::unique_ptr<Database> openDatabase(const DbUrl& url, bool create);

// The back ends, for openDatabase.
std::unique_ptr<Database> openSqlite(const DbUrl& url, bool create);
std::unique_ptr<Database> openPostgresql(const DbUrl& url);

// Runs a write transaction: commits what `work` did, or rolls it back when it throws
// (and throws on). A transaction that lost to another one is run again, a few times.
template <typename Work>
auto inTransaction(Database& db, Work&& work) {
    constexpr int attempts = 8;
    for (int attempt = 1;; ++attempt) {
        db.begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                db.commit();
                return;
            } else {
                auto result = work();
                db.commit();
                return result;
            }
        } catch (const DbError&) {
            db.rollback();
            if (attempt < attempts && db.lastErrorRetryable()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
                continue;
            }
            throw;
        } catch (...) {
            db.rollback();
            throw;
        }
    }
}

}  // namespace fifo::results_db
