#pragma once

#include <string>

namespace fifo::common {

// The text of the exception being handled: its what() for a standard exception, else
// "unknown error". Call only inside a catch block.
std::string currentError();

}  // namespace fifo::common
