#pragma once

#include <string>

namespace fifo::run {

// This computer's name and the user running the program, UTF-8, for the record (platform
// file). Empty when the system does not say.
std::string hostName();
std::string userName();

}  // namespace fifo::run
