/*
 * Writes an output file through a Win32 handle. openOutputFile creates or empties the file, and
 * the WinOutputFile it returns owns the handle until close() or the destructor gives it back. A
 * failed call's reason is read from GetLastError at once and put into the message; a failure to
 * close is told by close() alone.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "report/output_file.h"

namespace fifo::report {

namespace {

std::string reasonOf(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

class WinOutputFile final : public OutputFile {
  public:
    WinOutputFile(HANDLE file, std::string name) : file_(file), name_(std::move(name)) {}
    ~WinOutputFile() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file_);
        }
    }
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    bool write(std::string_view bytes, std::string& error) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            // WriteFile takes a 32-bit size, so a larger block goes in pieces of at most 1 GiB (1u
            // << 30): 2.5 GiB takes three calls when each writes all it is given.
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
        // Marks the handle as gone first, so that the destructor does not close it a second time.
        file_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(file) || fail(::GetLastError(), error);
    }

  private:
    bool fail(DWORD code, std::string& error) const {
        error = "cannot write " + name_ + ": " + reasonOf(code);
        return false;
    }

    HANDLE file_;
    std::string name_;
};

}  // namespace

// Windows has no FIFO that waits for its reader at the open: a named pipe's server
// must exist for CreateFileW to succeed, so the open never waits.
std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& name, std::string& error) {
    // FILE_SHARE_READ lets others read the file while it is being written, but not write or delete
    // it.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot write " + name + ": " + reasonOf(::GetLastError());
        return nullptr;
    }
    return std::make_unique<WinOutputFile>(file, name);
}

}  // namespace fifo::report
