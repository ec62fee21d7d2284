#pragma once

#include <filesystem>

namespace fifo::common {

// Whether writing to `output` would overwrite `input`: the same file where both exist
// (std::filesystem::equivalent: device and inode on POSIX), else the same path once resolved
// (symbolic links, "..", the working folder).
bool sameFile(const std::filesystem::path& output, const std::filesystem::path& input);

}  // namespace fifo::common
