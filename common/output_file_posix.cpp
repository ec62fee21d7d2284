#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/output_file.h"

namespace fifo::common {

namespace {

std::string systemError(int code) {
    return std::system_category().message(code);
}

// The descriptor stays non-blocking from the open on, so that a write to a FIFO that is
// full waits in poll, where a stop request can end it.
class PosixOutputFile final : public OutputFile {
  public:
    PosixOutputFile(int fd, std::string what, bool disk)
        : fd_(fd), what_(std::move(what)), disk_(disk) {}
    ~PosixOutputFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    bool write(std::string_view bytes, std::string& error,
               const std::function<bool()>& giveUp) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return fail(systemError(errno), error);
            }
            // Full: wait for the reader, asking whether to go on waiting.
            if (giveUp && giveUp()) {
                return fail("a stop request came while its reader took nothing", error);
            }
            pollfd ready{fd_, POLLOUT, 0};
            ::poll(&ready, 1, giveUp ? 10 : -1);
        }
        return true;
    }

    bool close(std::string& error) override {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || fail(systemError(errno), error);
    }

    bool isDiskFile() const override { return disk_; }

  private:
    bool fail(const std::string& reason, std::string& error) const {
        error = "cannot write " + what_ + ": " + reason;
        return false;
    }

    int fd_;
    std::string what_;
    bool disk_;
};

}  // namespace

std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& what, std::string& error) {
    // Non-blocking: a FIFO without a reader fails with ENXIO instead of waiting for one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int code = errno;
        error = "cannot write " + what + ": " +
                (code == ENXIO ? "no process reads this FIFO" : systemError(code));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot write " + what + ": " + systemError(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixOutputFile>(fd, what, S_ISREG(info.st_mode));
}

}  // namespace fifo::common
