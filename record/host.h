#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fifo::record {

// This computer's name, UTF-8: the record's host, and with a file's absolute path where
// a record lies. `unknown` when the system does not say (platform file).
std::string hostName(std::string_view unknown = {});
// The user running the program, UTF-8, for the record; empty when the system does not say.
std::string userName();
// This process's ID, as the system's tools show it.
std::int64_t processId();

}  // namespace fifo::record
