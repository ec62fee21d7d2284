#include <cstdlib>

namespace fifo::run {

// quick_exit is not in every C runtime that a MinGW-w64 build links (msvcrt has none):
// exit() is the handlers' one way in on Windows.
void registerExitHandlers(void (*handler)()) {
    std::atexit(handler);
}

}  // namespace fifo::run
