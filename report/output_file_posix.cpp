/*
 * Writes an output file through a POSIX descriptor. openOutputFile opens and prepares it, and the
 * PosixOutputFile it returns owns it until close() or the destructor gives it back. A caller that
 * must know whether the bytes arrived has to call close(), since the destructor drops the result.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "report/output_file.h"

namespace fifo::report {

namespace {

std::string reasonOf(int code) {
    return code == ENXIO ? "no process reads this FIFO" : std::system_category().message(code);
}

class PosixOutputFile final : public OutputFile {
  public:
    PosixOutputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~PosixOutputFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    bool write(std::string_view bytes, std::string& error) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                // A signal came before any byte was taken, so the same bytes are tried again.
                if (errno == EINTR) {
                    continue;
                }
                return fail(errno, error);
            }
            // write may take only part of what it is given; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool close(std::string& error) override {
        const int fd = fd_;
        // Given up before the close, so that the destructor does not close the same number again,
        // even when this close fails.
        fd_ = -1;
        // A file system that writes back late (NFS) says so here.
        return ::close(fd) == 0 || fail(errno, error);
    }

  private:
    bool fail(int code, std::string& error) const {
        error = "cannot write " + name_ + ": " + reasonOf(code);
        return false;
    }

    int fd_;
    std::string name_;
};

}  // namespace

std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& name, std::string& error) {
    // Non-blocking only for the open: a FIFO without a reader fails with ENXIO instead
    // of waiting for one. The writes then block as on any file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = "cannot write " + name + ": " + reasonOf(errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // The message is made before the close below, which may change errno.
        error = "cannot write " + name + ": " + reasonOf(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixOutputFile>(fd, name);
}

}  // namespace fifo::report
