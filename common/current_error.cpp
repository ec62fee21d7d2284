/*
 * Rethrows the exception being handled to catch it by type; without one, std::terminate runs.
 */
#include "common/current_error.h"

#include <exception>

namespace fifo::common {

std::string currentError() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace fifo::common
