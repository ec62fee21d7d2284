/*
 * Registers the handler twice, because quick_exit() skips what atexit() registered.
 */
#include <cstdlib>

namespace fifo::run {

void registerExitHandlers(void (*handler)()) {
    std::atexit(handler);
    std::at_quick_exit(handler);
}

}  // namespace fifo::run
