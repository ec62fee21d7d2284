#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fifo::test {

// What a finished child process left behind.
struct ChildResult {
    int exitStatus = -1;  // -1 when it did not exit normally (signal, killed as hung)
    int signal = 0;       // the signal that ended it, or 0
    bool hung = false;    // killed after the time limit
    std::string out;      // standard output
    std::string err;      // standard error
    long maxRssKiB = 0;   // peak resident set size (getrusage of the child, via wait4)
    std::chrono::duration<double> elapsed{};
};

struct ChildOptions {
    std::vector<std::string> args;  // args[0] is the program
    // The child's environment: the parent's, with these NAME=value entries set over it.
    std::vector<std::string> env;
    std::chrono::seconds timeLimit{120};
    // Called every `samplePeriod` while the child runs, with its pid.
    std::function<void(int pid)> sample;
    std::chrono::milliseconds samplePeriod{20};
};

// Runs a program to its end (posix_spawn; standard output and error to temporary
// files), and kills it when it outlives the time limit.
ChildResult runChild(const ChildOptions& options);

// The child's current resident set size in KiB (VmRSS of /proc/<pid>/status), or -1
// when it cannot be read (the child has just ended).
long residentKiB(int pid);

}  // namespace fifo::test
