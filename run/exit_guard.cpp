#include "run/exit_guard.h"

#include <atomic>
#include <cstdlib>

#include "run/run.h"

namespace fifo::run {

// The platform's registration of `handler` with exit() and quick_exit().
void registerExitHandlers(void (*handler)());

namespace {

std::atomic<Run*> openRun{nullptr};

void onExit() {
    if (endOpenRunAtExit()) {
        std::_Exit(exitLibraryEnded);
    }
}

}  // namespace

void runOpened(Run* run) noexcept {
    openRun.store(run);
}

void runClosed(Run* run) noexcept {
    openRun.compare_exchange_strong(run, nullptr);
}

bool endOpenRunAtExit() noexcept {
    // Taken once: a second exit (from the handler's own work, or another thread's) finds
    // no run.
    Run* const run = openRun.exchange(nullptr);
    if (run == nullptr) {
        return false;
    }
    run->endAtExit();
    return true;
}

void installExitGuard() {
    static const bool installed = (registerExitHandlers(onExit), true);
    (void)installed;
}

}  // namespace fifo::run
