#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "run/record_sink.h"

namespace fifo::run {

namespace {

std::string systemError(int code) {
    return std::system_category().message(code);
}

class AppendFile final : public RecordSink {
  public:
    AppendFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~AppendFile() override { ::close(fd_); }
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
        if (::fsync(fd_) != 0) {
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

  private:
    bool fail(const char* what, int code, std::string& error) const {
        error = std::string(what) + " " + path_.string() + ": " + systemError(code);
        return false;
    }

    int fd_;
    std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<RecordSink> openAppendFile(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + systemError(errno);
        return nullptr;
    }
    return std::make_unique<AppendFile>(fd, path);
}

}  // namespace fifo::run
