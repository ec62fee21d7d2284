#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace fifo::record {

using SystemTime = std::chrono::system_clock::time_point;

// "2026-12-15T09:30:00.123Z": UTC, milliseconds, truncated (never rounded up into the
// next second).
std::string formatUtc(SystemTime time);
void appendUtc(std::string& out, SystemTime time);

// Reads what formatUtc writes (the fraction may have 0 to 9 digits), from the years 1678
// to 2261 that SystemTime holds. Nothing else.
std::optional<SystemTime> parseUtc(std::string_view text);

}  // namespace fifo::record
