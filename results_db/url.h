#pragma once

#include <string>
#include <vector>

// The database a --db URL names: "sqlite:PATH", or a PostgreSQL connection URI
// ("postgresql://user:password@host:port/dbname?param=value", as libpq takes it).
namespace fifo::results_db {

struct DbUrl {
    enum class Kind { sqlite, postgresql };
    Kind kind = Kind::sqlite;
    std::string text;  // as given; holds the password when the URL gives one
    std::string path;  // SQLite: the file

    // The URL as messages and logs show it: without the password (the user's part of
    // the URI keeps its name; a "password" or "sslpassword" parameter is left out).
    std::string shown() const;
    // Takes every password that the URL gives out of `message` (libpq's own texts, say).
    std::string scrub(std::string message) const;
    // Whether the URL gives a password (in the user's part, or as a "password" or
    // "sslpassword" parameter), empty or not.
    bool holdsPassword() const { return holdsPassword_; }

  private:
    friend DbUrl parseDbUrl(const std::string& text);
    std::vector<std::string> secrets_;  // the password, as written and percent-decoded
    bool holdsPassword_ = false;
};

// Throws DbError (the message names the URL without its password) for a URL of another
// kind or without a database.
DbUrl parseDbUrl(const std::string& text);

}  // namespace fifo::results_db
