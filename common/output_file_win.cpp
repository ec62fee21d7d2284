#include <windows.h>

#include <algorithm>
#include <system_error>

#include "common/output_file.h"

namespace fifo::common {

namespace {

std::string reasonOf(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// A write waits as long as WriteFile does: Windows has no FIFO in its file systems whose
// reader could keep it waiting, so `giveUp` is never asked.
class WinOutputFile final : public OutputFile {
  public:
    WinOutputFile(HANDLE file, std::string what)
        : file_(file), what_(std::move(what)), disk_(::GetFileType(file) == FILE_TYPE_DISK) {}
    ~WinOutputFile() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file_);
        }
    }
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    bool write(std::string_view bytes, std::string& error, const std::function<bool()>&) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            if (!::WriteFile(file_, bytes.data(), size, &written, nullptr)) {
                return fail(::GetLastError(), error);
            }
            bytes.remove_prefix(written);
        }
        return true;
    }

    bool close(std::string& error) override {
        const HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(file) || fail(::GetLastError(), error);
    }

    bool isDiskFile() const override { return disk_; }

  private:
    bool fail(DWORD code, std::string& error) const {
        error = "cannot write " + what_ + ": " + reasonOf(code);
        return false;
    }

    HANDLE file_;
    std::string what_;
    bool disk_;
};

}  // namespace

// Windows has no FIFO that waits for its reader at the open: a named pipe's server
// must exist for CreateFileW to succeed, so the open never waits.
std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& what, std::string& error) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot write " + what + ": " + reasonOf(::GetLastError());
        return nullptr;
    }
    return std::make_unique<WinOutputFile>(file, what);
}

}  // namespace fifo::common
