#include <libpq-fe.h>

#include <map>
#include <memory>

#include "results_db/database.h"

namespace fifo::results_db {

namespace {

// Parameters that the URL may override: a server that does not answer is an error after
// this many seconds, not a hang.
constexpr const char* defaultConnectTimeoutS = "10";
// A server dropped from the network (no FIN, no RST) is noticed within about 30 s instead
// of the kernel's 15 minutes of retries: an idle connection is probed after 10 s, then
// every 5 s, and given up after 4 probes unanswered (10 + 4 x 5 = 30 s); data sent and
// not acknowledged for 30 s ends it too (TCP_USER_TIMEOUT, in ms).
constexpr const char* defaultKeepalivesIdleS = "10";
constexpr const char* defaultKeepalivesIntervalS = "5";
constexpr const char* defaultKeepalivesCount = "4";
constexpr const char* defaultTcpUserTimeoutMs = "30000";
constexpr const char* applicationName = "fifo-depth-report";
// The key of the advisory lock under which importers create or check the schema.
constexpr const char* schemaLockKey = "7021734512";

// SQLSTATEs of a transaction that lost to another and may be run again.
constexpr std::string_view serializationFailure = "40001";
constexpr std::string_view deadlockDetected = "40P01";

// libpq's message in one line: its lines joined, the last line end dropped.
std::string oneLine(const char* message) {
    std::string out = message == nullptr ? "" : message;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    for (char& c : out) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return out;
}

class PostgresqlDatabase final : public Database {
  public:
    explicit PostgresqlDatabase(const DbUrl& url) : url_(url), shown_(url.shown()) {
        // The URL comes last ("dbname" expanded): what it says wins over the defaults.
        const char* keys[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout",
                              "application_name", "client_encoding",
                              "dbname",           nullptr};
        const char* values[] = {defaultConnectTimeoutS, "1",
                                defaultKeepalivesIdleS, defaultKeepalivesIntervalS,
                                defaultKeepalivesCount, defaultTcpUserTimeoutMs,
                                applicationName,        "UTF8",
                                url.text.c_str(),       nullptr};
        conn_.reset(PQconnectdbParams(keys, values, 1));
        if (!conn_) {
            throw DbError(shown_ + ": cannot connect: out of memory");
        }
        if (PQstatus(conn_.get()) != CONNECTION_OK) {
            throw DbError(shown_ +
                          ": cannot connect: " + url_.scrub(oneLine(PQerrorMessage(conn_.get()))));
        }
        PQsetNoticeProcessor(
            conn_.get(), [](void*, const char*) {}, nullptr);
        exec("SET TIME ZONE 'UTC'");
        // A double's text reads back as the same double (the shortest such from version 12 on).
        exec("SET extra_float_digits = 3");
    }

    const std::string& shown() const override { return shown_; }
    Dialect dialect() const override { return Dialect::postgresql; }

    std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& params) override {
        const std::string& name = prepared(sql, params.size());
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            } else if (const auto* d = std::get_if<double>(&params[i])) {
                texts[i] = doubleText(*d);  // float8in reads the shortest text back exactly
                values[i] = texts[i].c_str();
            } else {
                values[i] = nullptr;
            }
        }
        Result result(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                                     values.data(), nullptr, nullptr, 0));
        check(result.get());
        std::vector<DbRow> rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        for (int r = 0; r < count; ++r) {
            DbRow& row = rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c) != 0) {
                    row.emplace_back();
                } else {
                    row.emplace_back(
                        std::string(PQgetvalue(result.get(), r, c),
                                    static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
        }
        return rows;
    }

    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override {
        if (PQstatus(conn_.get()) == CONNECTION_OK &&
            PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
            Result result(PQexec(conn_.get(), "ROLLBACK"));
        }
    }
    void lockSchema() override {
        exec(std::string("SELECT pg_advisory_xact_lock(") + schemaLockKey + ")");
    }
    void schemaReady() override {}
    bool lastErrorRetryable() const override {
        return lastState_ == serializationFailure || lastState_ == deadlockDetected;
    }

  private:
    struct Finisher {
        void operator()(PGconn* conn) const { PQfinish(conn); }
    };
    struct Clearer {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    using Result = std::unique_ptr<PGresult, Clearer>;

    void check(PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            lastState_.clear();
            return;
        }
        const char* state =
            result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        lastState_ = state != nullptr ? state : "";
        const std::string message = result != nullptr && *PQresultErrorMessage(result) != '\0'
                                        ? PQresultErrorMessage(result)
                                        : PQerrorMessage(conn_.get());
        if (PQstatus(conn_.get()) != CONNECTION_OK) {
            throw DbError(shown_ + ": connection lost: " + url_.scrub(oneLine(message.c_str())));
        }
        throw DbError(shown_ + ": " + url_.scrub(oneLine(message.c_str())));
    }

    // The name of `sql` prepared on this connection; the server infers each parameter's
    // type from where it stands.
    const std::string& prepared(const std::string& sql, std::size_t params) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            return it->second;
        }
        std::string name = "s" + std::to_string(statements_.size() + 1);
        Result result(
            PQprepare(conn_.get(), name.c_str(), sql.c_str(), static_cast<int>(params), nullptr));
        check(result.get());
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    DbUrl url_;
    std::string shown_;
    std::unique_ptr<PGconn, Finisher> conn_;
    std::map<std::string, std::string> statements_;
    std::string lastState_;
};

}  // namespace

std::unique_ptr<Database> openPostgresql(const DbUrl& url) {
    return std::make_unique<PostgresqlDatabase>(url);
}

}  // namespace fifo::results_db
