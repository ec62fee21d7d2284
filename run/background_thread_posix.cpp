#include "run/background_thread.h"

#include <pthread.h>
#include <sched.h>

namespace fifo::run {

void becomeBackgroundThread() {
    // SCHED_BATCH (Linux): a thread that is woken never preempts the running one, and
    // otherwise competes like any other thread. Where the system refuses, the thread
    // stays as it was.
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
}

}  // namespace fifo::run
