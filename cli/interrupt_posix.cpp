#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/interrupt.h"

namespace fifo::cli {

namespace {

run::StopRequests requests;
bool belowProgress = false;

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void say(const char* text) {
    if (text != nullptr) {
        // Nothing to do when standard error is gone too.
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
    }
}

void onStopSignal(int signal) {
    const int savedErrno = errno;
    const run::StopKind kind = signal == SIGTERM  ? run::StopKind::terminate
                               : signal == SIGHUP ? run::StopKind::hangup
                                                  : run::StopKind::interrupt;
    const int count = requests.request(kind);
    if (belowProgress && count <= 2) {
        say("\n");
    }
    say(stopMessage(kind, count));
    if (count >= 2) {
        // The next signal takes the system's default action: the program ends at once.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (const int s : stopSignals) {
            ::sigaction(s, &byDefault, nullptr);
        }
    }
    errno = savedErrno;
}

}  // namespace

run::StopRequests& installStopHandlers(bool errorIsTerminal) {
    belowProgress = errorIsTerminal;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the run's own waits look at the requests
    for (const int s : stopSignals) {
        // A signal ignored on entry stays ignored: under nohup a hang-up must not end
        // the run, nor Ctrl+C a job that its shell started in the background.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(s, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return requests;
}

void runFinished() {}

}  // namespace fifo::cli
