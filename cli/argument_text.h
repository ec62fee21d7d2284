#pragma once

#include <string>
#include <string_view>

namespace fifo::cli {

// A command-line argument as UTF-8 (platform file). Windows hands a program's arguments
// over in the system's 8-bit code page, and they are converted; elsewhere they are UTF-8
// as they stand, and are checked as such where the record keeps them.
std::string argumentUtf8(std::string_view argument);

}  // namespace fifo::cli
