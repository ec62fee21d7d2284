#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/output_file.h"

namespace fifo::cli {

namespace {

bool fileError(const std::string& path, const std::string& reason, std::string& error) {
    error = "cannot write the JUnit file " + path + ": " + reason;
    return false;
}

std::string systemError(int code) {
    return std::system_category().message(code);
}

// Opens `path` for writing, emptied, without waiting: a FIFO without a reader fails
// (ENXIO) at once. The descriptor stays non-blocking, so that a write to a FIFO that is
// full can be given up. -1 with `error` set on failure.
int openOutput(const std::string& path, std::string& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int code = errno;
        fileError(path, code == ENXIO ? "no process reads this FIFO" : systemError(code), error);
    }
    return fd;
}

class PosixOutputFile final : public OutputFile {
  public:
    // `fd`: a FIFO's or device's, kept open; -1 for a disk file, opened again to write.
    PosixOutputFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~PosixOutputFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    bool write(std::string_view text, const std::function<bool()>& giveUp,
               std::string& error) override {
        if (fd_ < 0 && (fd_ = openOutput(path_, error)) < 0) {
            return false;
        }
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n >= 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return fileError(path_, systemError(errno), error);
            }
            // Full: wait for the reader, asking whether to go on waiting.
            if (giveUp && giveUp()) {
                return fileError(path_, "a stop request came while its reader took nothing", error);
            }
            pollfd ready{fd_, POLLOUT, 0};
            ::poll(&ready, 1, 10);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return fileError(path_, systemError(errno), error);
        }
        return true;
    }

  private:
    std::string path_;
    int fd_;
};

}  // namespace

std::unique_ptr<OutputFile> claimOutputFile(const std::string& path, std::string& error) {
    const int fd = openOutput(path, error);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fileError(path, systemError(errno), error);
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) {
        ::close(fd);  // emptied: claimed
        return std::make_unique<PosixOutputFile>(path, -1);
    }
    return std::make_unique<PosixOutputFile>(path, fd);
}

}  // namespace fifo::cli
