#pragma once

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
    // Puts what was written on the disk.
    virtual bool sync(std::string& error) = 0;
    // False when the file's name no longer leads to this file (removed or replaced).
    virtual bool stillThere(std::string& error) = 0;
};

// A file opened for appending, created when missing (platform file: O_APPEND and fsync,
// or FILE_APPEND_DATA and FlushFileBuffers). Null, with `error` naming the file, when it
// cannot be created or opened.
std::unique_ptr<RecordSink> openAppendFile(const std::filesystem::path& path, std::string& error);

}  // namespace fifo::run
