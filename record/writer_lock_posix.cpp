#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "record/writer_lock.h"

namespace fifo::record {

bool takeWriterLock(NativeFile file) {
    // ENOLCK, EOPNOTSUPP: a file system that cannot lock.
    return ::flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

bool heldByWriter(const std::filesystem::path& path) {
    // O_NONBLOCK: a record on a FIFO must not hang the probe until a writer opens it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    bool held = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

}  // namespace fifo::record
