#include "cli/interrupt.h"

#include <csignal>

namespace fifo::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onInterrupt(int signal) {
    stopRequested = 1;
    // The next signal of this kind terminates: an operator who presses Ctrl+C twice
    // does not wait for the pass to end.
    std::signal(signal, SIG_DFL);
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() {
    return stopRequested != 0;
}

}  // namespace fifo::cli
