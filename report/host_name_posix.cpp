/*
 * Returns the system's host name, zero-terminated even when cut short, or localhost on failure.
 */
#include <unistd.h>

#include <array>

#include "report/host_name.h"

namespace fifo::report {

std::string hostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return "localhost";
    }
    return name.data();
}

}  // namespace fifo::report
