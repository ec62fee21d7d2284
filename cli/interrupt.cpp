/*
 * Picks the fixed text for a stop request, by its count first and then by its kind, from string
 * literals, so that a signal handler needs no allocation.
 */
#include "cli/interrupt.h"

namespace fifo::cli {

const char* stopMessage(run::StopKind kind, int count) {
    // The second request reads the same for every kind.
    if (count == 2) {
        return "fifo-depth-cli: stopping now: the pass in progress is not counted\n";
    }
    if (count != 1) {
        return nullptr;
    }
    switch (kind) {
        case run::StopKind::interrupt:
            return "fifo-depth-cli: Ctrl+C: the run stops after the pass in progress; a second "
                   "Ctrl+C stops it now\n";
        case run::StopKind::terminate:
            return "fifo-depth-cli: asked to terminate: the run stops after the pass in "
                   "progress\n";
        case run::StopKind::hangup:
            return "fifo-depth-cli: hang-up: the run stops after the pass in progress\n";
        default:
            return nullptr;
    }
}

}  // namespace fifo::cli
