#pragma once

#include <QString>

#include <filesystem>
#include <string_view>

// Text and paths from the program's logic, which holds UTF-8 and std::filesystem paths,
// as Qt shows them.
namespace fifo::window {

inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Through UTF-16, so that a Windows path keeps every character the system's code page
// would lose.
inline QString fromPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

}  // namespace fifo::window
