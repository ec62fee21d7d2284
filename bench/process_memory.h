#pragma once

#include <cstdint>

namespace fifo::bench {

// The process's resident set in bytes, as the system counts it now.
std::uint64_t residentBytes();

}  // namespace fifo::bench
