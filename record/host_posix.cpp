/*
 * Answers the host, user and process questions through POSIX calls, copying each name out of its
 * local buffer.
 */
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "record/host.h"

namespace fifo::record {

std::string hostName(std::string_view unknown) {
    // The size passed is one less than the array's, so the last zero ends even a cut name.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return std::string(unknown);
    }
    return name.data();
}

std::string userName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    return found->pw_name;
}

std::int64_t processId() {
    return static_cast<std::int64_t>(::getpid());
}

}  // namespace fifo::record
