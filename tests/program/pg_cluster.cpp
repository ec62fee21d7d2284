#include "pg_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "results_db/database.h"
#include "results_db/url.h"

extern char** environ;

namespace fifo::test {

namespace {

// The socket's port number: the socket folder is the test's own, so any number serves.
constexpr const char* port = "5432";

bool asRoot() {
    return ::geteuid() == 0;
}

// As root, each server program runs as nobody (util-linux's setpriv).
std::vector<std::string> asServerUser(std::vector<std::string> args) {
    if (asRoot()) {
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    return args;
}

std::string bin(const char* program) {
    return std::string(FIFO_PG_BINDIR) + "/" + program;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t spawn(const std::vector<std::string>& args, int stdinFd, const std::string& output,
            bool ownSession) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownSession) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // The server's programs read no locale of the machine's.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=UTC"};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        throw std::runtime_error("cannot start " + args.at(0));
    }
    return pid;
}

}  // namespace

PgCluster::PgCluster(std::string netns) : netns_(std::move(netns)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fifo-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the server");
    }
    dir_ = pattern;
    const passwd* nobody = asRoot() ? ::getpwnam("nobody") : nullptr;
    if (asRoot() && nobody == nullptr) {
        throw std::runtime_error("run as root, and no user nobody to run the server as");
    }
    const std::string pwfile = dir_ + "/pw";
    std::ofstream(pwfile) << password << "\n";
    if (nobody != nullptr) {
        ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid);
        ::chown(pwfile.c_str(), nobody->pw_uid, nobody->pw_gid);
    }

    // The guard: its standard input is the pipe, whose one writing end this process
    // holds (closed on exec, so that no other child holds it too).
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the guard's pipe");
    }
    guardPipe_ = fds[1];
    std::string stopCommand;
    for (const std::string& a :
         asServerUser({bin("pg_ctl"), "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"})) {
        stopCommand += "'" + a + "' ";
    }
    guard_ = spawn({"/bin/sh", "-c",
                    "read -r _; if [ -f '" + dir_ + "/data/postmaster.pid' ]; then " + stopCommand +
                        "; fi; rm -rf '" + dir_ + "'"},
                   fds[0], "/dev/null", true);
    ::close(fds[0]);

    if (run("initdb", asServerUser({bin("initdb"), "-D", dir_ + "/data", "-U", user,
                                    "--pwfile=" + pwfile, "--auth=scram-sha-256", "-E", "UTF8",
                                    "--no-locale", "--no-sync"})) != 0) {
        throw std::runtime_error("initdb failed:\n" + readAll(dir_ + "/initdb.log"));
    }
    start();
}

PgCluster::~PgCluster() {
    if (guardPipe_ >= 0) {
        ::close(guardPipe_);
    }
    if (guard_ > 0) {
        int status = 0;
        ::waitpid(guard_, &status, 0);
    }
}

int PgCluster::run(const std::string& what, std::vector<std::string> args) const {
    const pid_t pid = spawn(args, -1, dir_ + "/" + what + ".log", false);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server's programs as the server user, in the namespace when it has one.
std::vector<std::string> PgCluster::server(std::vector<std::string> args) const {
    args = asServerUser(std::move(args));
    if (!netns_.empty()) {
        args.insert(args.begin(), {"/usr/sbin/ip", "netns", "exec", netns_});
    }
    return args;
}

void PgCluster::start() const {
    const std::string listen = netns_.empty() ? "''" : "127.0.0.1";
    const std::string options = "-c listen_addresses=" + listen + " -k " + dir_ + " -p " + port +
                                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (run("pg_ctl", server({bin("pg_ctl"), "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w",
                              "-t", "120", "-o", options, "start"})) != 0) {
        throw std::runtime_error("the server did not start:\n" + readAll(dir_ + "/pg_ctl.log") +
                                 readAll(dir_ + "/server.log"));
    }
}

void PgCluster::stop() const {
    run("pg_ctl", asServerUser({bin("pg_ctl"), "-D", dir_ + "/data", "-m", "fast", "-w", "stop"}));
}

std::string PgCluster::tcpUrl(const std::string& database, const std::string& parameters) const {
    return std::string("postgresql://") + user + ":" + password +
           "@127.0.0.1:" + std::to_string(tcpPort) + "/" + database +
           (parameters.empty() ? "" : "?" + parameters);
}

std::string PgCluster::url(const std::string& database, const std::string& pass) const {
    return std::string("postgresql://") + user + ":" + pass + "@/" + database + "?host=" + dir_ +
           "&port=" + port;
}

void PgCluster::createDatabase(const std::string& name) const {
    auto db = results_db::openDatabase(results_db::parseDbUrl(url("postgres")), false);
    db->exec("CREATE DATABASE " + name);
}

}  // namespace fifo::test
