#include "run/background_thread.h"

namespace fifo::run {

// Windows: left as it is. Its scheduler has no class like Linux's SCHED_BATCH, and a
// lower priority could starve the writer behind other programs' threads until the
// record falls behind and stops.
void becomeBackgroundThread() {}

}  // namespace fifo::run
