#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fifo::cli {

// A file the console writes whole when the run ends (the JUnit file), claimed before
// the run: created empty or emptied, so that one that cannot be written is known before
// any board is touched and a run that never gets to its end leaves no earlier verdict
// behind (platform file).
class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // Writes `text` as the file's whole contents. A write that blocks (a FIFO whose reader
    // does not read) is given up once `giveUp` (asked every 10 ms) says so. False, with
    // `error` naming the file and the reason, when it fails or is given up.
    virtual bool write(std::string_view text, const std::function<bool()>& giveUp,
                       std::string& error) = 0;
};

// Claims `path` for writing at the run's end. A file on a disk is emptied and opened again
// for the write; a FIFO or a device stays open from now on, so that its reader sees one
// stream, and a FIFO that no process reads is an error, not a wait. Null, with `error`
// ("cannot write the JUnit file <path>: <reason>"), when it cannot be claimed.
std::unique_ptr<OutputFile> claimOutputFile(const std::string& path, std::string& error);

}  // namespace fifo::cli
