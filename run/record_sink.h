#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace fifo::run {

// Where the record's lines go. Every call may block (a slow or full disk); the record
// writer calls them on its own thread only. On failure a call returns false and says
// why in `error`, naming the file.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // Appends one whole line at the end of the file.
    virtual bool write(std::string_view line, std::string& error) = 0;
    // Writes out what the lines written so far are still held as (a compressor's state),
    // so that they are in the file; the writer calls it after each batch of lines and
    // before each sync. Nothing to do for a sink that writes each line out at once.
    virtual bool flush(std::string& /*error*/) { return true; }
    // The last call before the final sync: writes out what ends the file's data (a
    // compressed frame's end).
    virtual bool end(std::string& error) { return flush(error); }
    // Puts what was written on the disk; nothing to do where the file is no disk file.
    virtual bool sync(std::string& error) = 0;
    // False when the file's name no longer leads to this file (removed or replaced).
    virtual bool stillThere(std::string& error) = 0;
    // True for a file on a disk: it is read back before the run appends to it, synced and
    // locked. False for a pipe, a FIFO or a character device (/dev/null), which take
    // the lines as they come.
    virtual bool isDiskFile() const { return true; }
    // True when the lines go into the file compressed (run/compressing_sink.h).
    virtual bool compressed() const { return false; }
    // Cuts the file to its first `size` bytes, before anything is appended: a compressed
    // record's torn block that a killed writer left.
    virtual bool cutTo(std::uint64_t /*size*/, std::string& error) {
        error = "the file cannot be shortened";
        return false;
    }
};

// A file opened for appending, created when missing (platform file: O_APPEND and fsync,
// or FILE_APPEND_DATA and FlushFileBuffers). A disk file is locked for the sink's life,
// so that readers can tell a record being written (flock(LOCK_EX); on Windows an
// exclusive LockFileEx of one byte at offset 0xFFFFFFFFFFFFFFFE, far beyond any end of
// file, so that the data stays readable). A FIFO that no process reads is an error,
// not a wait. Null, with `error` naming the file and the system's reason, when it cannot
// be created or opened, or when another writer holds its lock.
std::unique_ptr<RecordSink> openAppendFile(const std::filesystem::path& path, std::string& error);

// As openAppendFile, but only a file that this call creates: when `path` exists already
// (another process may have made it a moment ago), null with `nameTaken` set, and the
// file is left as it is.
std::unique_ptr<RecordSink> createAppendFile(const std::filesystem::path& path, std::string& error,
                                             bool& nameTaken);

}  // namespace fifo::run
