/*
 * Builds the SQL expressions that differ between SQLite and PostgreSQL, writes doubles as text,
 * and picks the back end from the URL's kind; `create` reaches SQLite only.
 */
#include "results_db/database.h"

#include <charconv>

namespace fifo::results_db {

std::string Database::timeText(const std::string& column) const {
    if (dialect() == Dialect::sqlite) {
        return column;  // kept as that text
    }
    // AT TIME ZONE 'UTC' keeps the session's time zone out of the result; the quoted T and Z are
    // literal characters in to_char's pattern.
    return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

std::string Database::dayText(const std::string& column) const {
    if (dialect() == Dialect::sqlite) {
        return "substr(" + column + ", 1, 10)";
    }
    return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD')";
}

std::string doubleText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc{} ? end : text);
}

std::unique_ptr<Database> openDatabase(const DbUrl& url, bool create) {
    if (url.kind == DbUrl::Kind::sqlite) {
        return openSqlite(url, create);
    }
    return openPostgresql(url);
}

}  // namespace fifo::results_db
