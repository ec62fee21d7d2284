#pragma once

#include <cstdint>
#include <string>

namespace fifo::run {

// This computer's name and the user running the program, UTF-8, for the record (platform
// file). Empty when the system does not say.
std::string hostName();
std::string userName();
// This process's ID, as the system's tools show it.
std::int64_t processId();

}  // namespace fifo::run
