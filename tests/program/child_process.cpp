/*
 * Runs a program as a child process and reports how it ended, what it printed, how long it took
 * and its peak memory. runChild does everything on the calling thread: it spawns the child, then
 * alternates non-blocking waits with sleeps and the caller's sample callback. Output goes to files
 * rather than pipes, so a talkative child cannot stall on a full pipe while the parent sleeps.
 * residentKiB keeps no state and can serve inside that callback.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fifo::test {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent's environment with `overrides` (NAME=value) set over it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    const auto overridden = [&](const std::string& entry) {
        // The '=' stays in the name, so an override of PATH=x replaces PATH=... but leaves
        // PATHS=... alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& o : overrides) {
            if (o.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The result borrows the strings' buffers, so `texts` must outlive it unchanged. The closing null
// marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& t : texts) {
        result.push_back(t.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; strtol passes over the blanks and stops at the
            // unit, so "VmRSS:   5120 kB" gives 5120.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

ChildResult runChild(const ChildOptions& options) {
    // Together with the pid, keeps the directories of concurrent calls and of parallel test
    // processes apart.
    static std::atomic<int> serial{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("fifo_child_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    const auto outPath = dir / "stdout";
    const auto errPath = dir / "stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = options.args;
    std::vector<std::string> env = childEnvironment(options.env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        std::filesystem::remove_all(dir);
        throw std::runtime_error("cannot start " + options.args.at(0) + ": " +
                                 std::strerror(spawnError));
    }

    ChildResult result;
    int status = 0;
    rusage usage{};
    for (;;) {
        // Tested before the time limit, so a child that has already ended counts as finished even
        // when noticed late.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > options.timeLimit) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            result.hung = true;
            break;
        }
        // Sleep first: a sample taken at once would catch the child before its exec.
        std::this_thread::sleep_for(options.samplePeriod);
        // The child is not reaped yet, so its pid cannot have passed to another process, even if
        // it has just ended.
        if (options.sample) {
            options.sample(pid);
        }
    }
    // Includes the polling delay: with a 20 ms period, an exit at 21 ms is noticed at about 40 ms.
    result.elapsed = std::chrono::steady_clock::now() - start;
    // A child may exit by itself just before the kill; `hung` still keeps exitStatus at -1.
    if (WIFEXITED(status) && !result.hung) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.maxRssKiB = usage.ru_maxrss;  // KiB on Linux
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove_all(dir);
    return result;
}

}  // namespace fifo::test
