/*
 * Appends record lines to a file, pipe or device through a Win32 handle. openWith opens the path,
 * finds out whether it is a disk file and, if so, takes the writer lock before handing the handle
 * to an AppendFile, which closes it when destroyed. That disk-file flag then decides whether
 * writes carry an append offset and whether syncing and the removal check do anything. Failures
 * come back as false or a null pointer, with the reason in `error`.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "record/writer_lock.h"
#include "run/record_sink.h"

namespace fifo::run {

namespace {

std::string systemError(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

class AppendFile final : public RecordSink {
  public:
    AppendFile(HANDLE file, std::filesystem::path path, bool diskFile)
        : file_(file), path_(std::move(path)), diskFile_(diskFile) {}
    ~AppendFile() override { ::CloseHandle(file_); }  // also releases the lock
    // A copy would close the same handle a second time.
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool write(std::string_view line, std::string& error) override {
        while (!line.empty()) {
            DWORD written = 0;
            // WriteFile takes a 32-bit size, so longer lines go in pieces of at most 1 GiB: 2.5
            // GiB takes at least three calls. Without the cap, exactly 4 GiB would be cast to 0
            // and the loop would make no progress.
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(line.size(), 1u << 30));
            // Offsets of all ones: the write lands at the current end of the file. A pipe
            // or device takes no offset.
            OVERLAPPED atEnd{};
            atEnd.Offset = 0xFFFFFFFF;
            atEnd.OffsetHigh = 0xFFFFFFFF;
            if (!::WriteFile(file_, line.data(), size, &written, diskFile_ ? &atEnd : nullptr)) {
                return fail("cannot write", ::GetLastError(), error);
            }
            // Drops what was written, so a partial write continues with the rest.
            line.remove_prefix(written);
        }
        return true;
    }

    bool sync(std::string& error) override {
        if (diskFile_ && !::FlushFileBuffers(file_)) {
            return fail("cannot sync", ::GetLastError(), error);
        }
        return true;
    }

    bool stillThere(std::string& error) override {
        if (!diskFile_) {
            return true;
        }
        // The file is opened with delete sharing, so another process may delete it while this
        // handle is open; that shows up as DeletePending.
        FILE_STANDARD_INFO info{};
        if (!::GetFileInformationByHandleEx(file_, FileStandardInfo, &info, sizeof info)) {
            return fail("cannot check", ::GetLastError(), error);
        }
        if (info.DeletePending) {
            error = path_.string() + " was removed";
            return false;
        }
        return true;
    }

    bool isDiskFile() const override { return diskFile_; }

    bool cutTo(std::uint64_t size, std::string& error) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end)) {
            return fail("cannot shorten", ::GetLastError(), error);
        }
        return true;
    }

  private:
    // Returns false so that callers can report and leave in one statement. They pass the error
    // code in, so it is read before the string work here could change it.
    bool fail(const char* what, DWORD code, std::string& error) const {
        error = std::string(what) + " " + path_.string() + ": " + systemError(code);
        return false;
    }

    HANDLE file_;
    std::filesystem::path path_;
    bool diskFile_;
};

// Opens `path` with the creation `disposition`: OPEN_ALWAYS, or CREATE_NEW.
std::unique_ptr<RecordSink> openWith(const std::filesystem::path& path, DWORD disposition,
                                     std::string& error, bool* nameTaken) {
    // Others may read the record while it is written; nobody else may write to it.
    // GENERIC_WRITE, which FlushFileBuffers needs; each write says it appends.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Saved at once, since later calls may overwrite the thread's last error.
        const DWORD code = ::GetLastError();
        if (nameTaken != nullptr) {
            *nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        }
        error = "cannot open " + path.string() + ": " + systemError(code);
        return nullptr;
    }
    // Pipes and consoles are not locked.
    const bool diskFile = ::GetFileType(file) == FILE_TYPE_DISK;
    if (diskFile && !record::takeWriterLock(reinterpret_cast<record::NativeFile>(file))) {
        error = path.string() + " is being written by another run (it is locked)";
        ::CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<AppendFile>(file, path, diskFile);
}

}  // namespace

// Creates the file when it is missing and otherwise keeps its content, as writes go to the end.
std::unique_ptr<RecordSink> openAppendFile(const std::filesystem::path& path, std::string& error) {
    return openWith(path, OPEN_ALWAYS, error, nullptr);
}

std::unique_ptr<RecordSink> createAppendFile(const std::filesystem::path& path, std::string& error,
                                             bool& nameTaken) {
    // Stays false when the open succeeds or fails for another reason, so the caller can tell a
    // taken name from other errors.
    nameTaken = false;
    return openWith(path, CREATE_NEW, error, &nameTaken);
}

}  // namespace fifo::run
