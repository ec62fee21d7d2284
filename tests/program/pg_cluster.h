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
    // With `netns`, the server runs in that network namespace (the test's own) and also
    // listens on TCP, on its loopback 127.0.0.1 at tcpPort.
    explicit PgCluster(std::string netns = "");
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    static constexpr const char* user = "fifo";
    static constexpr const char* password = "pw-Zq7!x";

    // postgresql://fifo:PASSWORD@/DB?host=SOCKETDIR&port=PORT
    std::string url(const std::string& database, const std::string& pass = password) const;
    // postgresql://fifo:PASSWORD@127.0.0.1:PORT/DB?PARAMETERS: only from a process in
    // the namespace.
    std::string tcpUrl(const std::string& database, const std::string& parameters) const;
    static constexpr int tcpPort = 5432;
    // A new, empty database.
    void createDatabase(const std::string& name) const;

    // The server stopped (quickly) and started again, for tests of a server gone away.
    void stop() const;
    void start() const;

  private:
    int run(const std::string& what, std::vector<std::string> args) const;

    std::vector<std::string> server(std::vector<std::string> args) const;

    std::string netns_;
    std::string dir_;
    int guardPipe_ = -1;
    pid_t guard_ = -1;
};

}  // namespace fifo::test
