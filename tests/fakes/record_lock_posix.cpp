/*
 * Opens an existing file and tries for an exclusive flock without waiting; closing the descriptor
 * in the destructor releases it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "fakes/record_lock.h"

namespace fifo::test {

WriterLock::WriterLock(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Descriptor 0 is valid, so it is stored as 1.
    handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
    held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

WriterLock::~WriterLock() {
    if (handle_ != nullptr) {
        ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle_) - 1));
    }
}

}  // namespace fifo::test
