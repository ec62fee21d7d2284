#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

// The files the programs write besides their text and their records (the console's JUnit
// file; the report's CSV, HTML page and JUnit XML): opened so that nothing makes a
// program wait for ever. Every message names the file as its caller does, "cannot write
// WHAT: reason", WHAT being the caller's wording (platform files).
namespace fifo::common {

class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // Writes all of `bytes`. A write that finds the file full (a FIFO whose reader takes
    // nothing) waits for the reader; `giveUp`, when given, is asked every 10 ms and ends
    // the wait when it says so ("a stop request came while its reader took nothing").
    // False with `error` naming the file and the reason.
    virtual bool write(std::string_view bytes, std::string& error,
                       const std::function<bool()>& giveUp = {}) = 0;
    // Closes the file; false with `error` when what was written did not reach it (a file
    // system that writes back late says so here).
    virtual bool close(std::string& error) = 0;
    // A file on a disk, as opposed to a FIFO or a device.
    virtual bool isDiskFile() const = 0;
};

// Opens `path`, named `what` in messages, for writing from its start: created, or
// emptied. A FIFO that no process reads is refused at once ("no process reads this
// FIFO") instead of waiting for a reader. Null with `error` ("cannot write WHAT: reason").
std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& what, std::string& error);

// A file written whole at the end of a run (the console's JUnit file), claimed before
// it: created empty or emptied, so that one that cannot be written is known before any
// board is touched and a run that never gets to its end leaves no earlier verdict
// behind. A file on a disk is opened again for the write; a FIFO or a device stays open
// from the claim on, so that its reader sees one stream.
class ClaimedFile {
  public:
    ClaimedFile(std::filesystem::path path, std::string what, std::unique_ptr<OutputFile> held)
        : path_(std::move(path)), what_(std::move(what)), held_(std::move(held)) {}
    // Writes `text` as the file's whole contents, as OutputFile::write does; false with
    // `error` when it fails or is given up.
    bool write(std::string_view text, const std::function<bool()>& giveUp, std::string& error);

  private:
    std::filesystem::path path_;
    std::string what_;
    std::unique_ptr<OutputFile> held_;  // a FIFO's or device's; none for a disk file
};

// Claims `path`, named `what` in messages. Null with `error` ("cannot write WHAT:
// reason") when it cannot be claimed.
std::unique_ptr<ClaimedFile> claimOutputFile(const std::filesystem::path& path,
                                             const std::string& what, std::string& error);

// A stream buffer over an OutputFile, for writers that take a std::ostream: unbuffered
// (the writers gather their own chunks). After the first failed write the stream fails,
// and error() says why.
class OutputBuffer final : public std::streambuf {
  public:
    explicit OutputBuffer(OutputFile& file) : file_(file) {}
    const std::string& error() const { return error_; }

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

  private:
    OutputFile& file_;
    std::string error_;
};

}  // namespace fifo::common
