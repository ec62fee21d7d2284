#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "record/writer_lock.h"
#include "run/record_sink.h"

namespace fifo::run {

namespace {

std::string systemError(int code) {
    return std::system_category().message(code);
}

class AppendFile final : public RecordSink {
  public:
    AppendFile(int fd, std::filesystem::path path, bool diskFile)
        : fd_(fd), path_(std::move(path)), diskFile_(diskFile) {}
    ~AppendFile() override { ::close(fd_); }  // also releases the lock
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool write(std::string_view line, std::string& error) override {
        // One write takes a line whole on a regular file; a short write (the disk
        // filling up) continues with the rest, so a line is never torn by the program.
        while (!line.empty()) {
            const ssize_t n = ::write(fd_, line.data(), line.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail("cannot write", errno, error);
            }
            line.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool sync(std::string& error) override {
        if (diskFile_ && ::fsync(fd_) != 0) {
            return fail("cannot sync", errno, error);
        }
        return true;
    }

    bool stillThere(std::string& error) override {
        struct stat open {};
        struct stat named {};
        if (::fstat(fd_, &open) != 0) {
            return fail("cannot check", errno, error);
        }
        if (::stat(path_.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
            named.st_ino != open.st_ino || open.st_nlink == 0) {
            error = path_.string() + " was removed or replaced";
            return false;
        }
        return true;
    }

    bool isDiskFile() const override { return diskFile_; }

    bool cutTo(std::uint64_t size, std::string& error) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            return fail("cannot shorten", errno, error);
        }
        return true;
    }

  private:
    bool fail(const char* what, int code, std::string& error) const {
        error = std::string(what) + " " + path_.string() + ": " + systemError(code);
        return false;
    }

    int fd_;
    std::filesystem::path path_;
    bool diskFile_;
};

// Opens `path` with `createFlags` added to the append flags: O_CREAT, or O_CREAT | O_EXCL.
std::unique_ptr<RecordSink> openWith(const std::filesystem::path& path, int createFlags,
                                     std::string& error, bool* nameTaken) {
    // Non-blocking only for the open: a FIFO without a reader fails (ENXIO) instead of
    // waiting for one; the lines are then written blocking, on the writer's thread.
    const int fd =
        ::open(path.c_str(), O_WRONLY | createFlags | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (nameTaken != nullptr) {
            *nameTaken = errno == EEXIST;
        }
        error = "cannot open " + path.string() + ": " +
                (errno == ENXIO ? std::string("no process reads this FIFO") : systemError(errno));
        return nullptr;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot open " + path.string() + ": " + systemError(errno);
        ::close(fd);
        return nullptr;
    }
    const bool diskFile = S_ISREG(info.st_mode);
    if (diskFile && !record::takeWriterLock(fd)) {
        error = path.string() + " is being written by another run (it is locked)";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<AppendFile>(fd, path, diskFile);
}

}  // namespace

std::unique_ptr<RecordSink> openAppendFile(const std::filesystem::path& path, std::string& error) {
    return openWith(path, O_CREAT, error, nullptr);
}

std::unique_ptr<RecordSink> createAppendFile(const std::filesystem::path& path, std::string& error,
                                             bool& nameTaken) {
    nameTaken = false;
    return openWith(path, O_CREAT | O_EXCL, error, &nameTaken);
}

}  // namespace fifo::run
