#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fifo::test {

// A PostgreSQL server of the test's own: initdb into a fresh temporary folder, pg_ctl on
// a private socket folder (no TCP port is opened), password authentication for its one
// user. Run as root, the server runs as the unprivileged user `nobody` (initdb refuses
// root). A guard process of its own session stops the server and removes the folder
// when this object goes, or when the test process dies in any way.
class PgCluster {
  public:
    // Throws std::runtime_error with initdb's or the server's log when it cannot start.
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    static constexpr const char* user = "fifo";
    static constexpr const char* password = "pw-Zq7!x";

    // postgresql://fifo:PASSWORD@/DB?host=SOCKETDIR&port=PORT
    std::string url(const std::string& database, const std::string& pass = password) const;
    // A new, empty database.
    void createDatabase(const std::string& name) const;

    // The server stopped (quickly) and started again, for tests of a server gone away.
    void stop() const;
    void start() const;

  private:
    int run(const std::string& what, std::vector<std::string> args) const;

    std::string dir_;
    int guardPipe_ = -1;
    pid_t guard_ = -1;
};

}  // namespace fifo::test
