#pragma once

#include <string>

namespace fifo::report {

// This computer's name, which with a file's absolute path names where a record lies.
std::string hostName();

}  // namespace fifo::report
