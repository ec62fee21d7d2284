/*
 * Waits with poll on two descriptors, a pipe that the signal handler writes to and an inotify
 * instance, so a signal or a folder change ends the sleep early. The handler reaches its state
 * through file-level variables, so one WatchWait at a time can be in use. A caught signal stays
 * recorded, and later waits return at once.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "results_db/watch_wait.h"

namespace fifo::results_db {

namespace {

// Set by the handler; the pipe wakes a wait in progress.
volatile std::sig_atomic_t caught = 0;
int wakeWrite = -1;

extern "C" void onStopSignal(int signal) {
    // Recorded before the pipe is written, so a wait woken by the byte already finds the signal.
    caught = signal;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    }
}

// Needs a non-blocking descriptor: the loop ends when a read finds nothing left.
void drain(int fd) {
    std::array<char, 4096> buffer{};
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
}

}  // namespace

struct WatchWait::Impl {
    int wake[2] = {-1, -1};
    int inotify = -1;
    struct sigaction oldTerm {};
    struct sigaction oldInt {};
};

WatchWait::WatchWait() : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        impl_->wake[0] = impl_->wake[1] = -1;
    }
    // Cleared before the handlers go in, so a signal arriving right after is kept.
    caught = 0;
    wakeWrite = impl_->wake[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns at the signal
    ::sigaction(SIGTERM, &action, &impl_->oldTerm);
    ::sigaction(SIGINT, &action, &impl_->oldInt);
}

WatchWait::~WatchWait() {
    ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
    ::sigaction(SIGINT, &impl_->oldInt, nullptr);
    // The old handlers are back by now, and the descriptor is forgotten before it is closed.
    wakeWrite = -1;
    for (int fd : {impl_->wake[0], impl_->wake[1], impl_->inotify}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool WatchWait::notifyOn(const std::filesystem::path& dir) {
    if (impl_->inotify < 0) {
        impl_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (impl_->inotify < 0) {
            return false;
        }
    }
    return ::inotify_add_watch(impl_->inotify, dir.c_str(),
                               IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) >= 0;
}

void WatchWait::wait(std::chrono::milliseconds timeout) {
    if (caught != 0) {
        return;
    }
    // poll skips entries with a negative descriptor, so a missing pipe or inotify needs no special
    // case.
    std::array<pollfd, 2> fds{};
    fds[0] = {impl_->wake[0], POLLIN, 0};
    fds[1] = {impl_->inotify, POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        // Unread events would make the next poll return immediately.
        drain(impl_->inotify);
    }
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        drain(impl_->wake[0]);
    }
}

std::string WatchWait::stopSignal() const {
    switch (caught) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return {};
    }
}

}  // namespace fifo::results_db
