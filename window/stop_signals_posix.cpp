/*
 * Carries a stop signal out of its handler to the event loop through a pipe. The handler writes
 * one byte and resets the signals; the notifier's slot reads the byte and calls `stop`. Since the
 * handler reaches the pipe through file-level state, the constructor opens it before installing
 * handlers, and the destructor removes them before closing it.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>

#include "window/stop_signals.h"

namespace fifo::window {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's ends; the handler writes into [1]. One StopSignals at a time.
int pipeEnds[2] = {-1, -1};

void onStopSignal(int signal) {
    // The interrupted code may be about to read errno, which the calls below can change.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request, which is all the event loop needs.
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &number, 1);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int s : stopSignals) {
        ::sigaction(s, &byDefault, nullptr);
    }
    errno = savedErrno;
}

record::EndReason reasonOf(int signal) {
    switch (signal) {
        case SIGTERM:
            return record::EndReason::terminated;
        case SIGHUP:
            return record::EndReason::hangup;
        default:
            return record::EndReason::interrupted;
    }
}

}  // namespace

struct StopSignals::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
    bool stopped = false;
};

StopSignals::StopSignals(Stop stop) : impl_(std::make_unique<Impl>()) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals keep their default action
    }
    impl_->notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    Impl* const impl = impl_.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [impl, stop] {
        unsigned char number = 0;
        // Two signals close together can leave two bytes; the later one is read but does not call
        // `stop` again.
        if (::read(pipeEnds[0], &number, 1) != 1 || impl->stopped) {
            return;
        }
        impl->stopped = true;
        // SIGTERM, number 15, gives the reason terminated and status 143.
        stop(reasonOf(number), 128 + number);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : stopSignals) {
        // Under nohup a hang-up must not end the program.
        struct sigaction before {};
        // With a null new action, sigaction only reports the present one.
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(s, &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (pipeEnds[0] < 0) {
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int s : stopSignals) {
        struct sigaction now {};
        // Only signals still on this handler are reset, so an ignored one stays ignored.
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == onStopSignal) {
            ::sigaction(s, &byDefault, nullptr);
        }
    }
    // The notifier goes before the descriptor it watches is closed.
    impl_->notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace fifo::window
