#pragma once

#include <filesystem>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

// The files the report writes besides its text (the CSV, the HTML page, the JUnit XML):
// opened so that nothing can make the report wait for ever or overwrite what it reads.
namespace fifo::report {

class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // Writes all of `bytes`; false with `error` naming the file and the reason.
    virtual bool write(std::string_view bytes, std::string& error) = 0;
    // Closes the file; false with `error` when what was written did not reach it.
    virtual bool close(std::string& error) = 0;
};

// Opens `path`, named `name` in messages, for writing from its start: created, or
// emptied. A FIFO that no process reads is refused at once ("no process reads this
// FIFO") instead of waiting for a reader; a reader that stops reading makes the writes
// wait, which a stop signal still ends. Null with `error` ("cannot write NAME: reason").
std::unique_ptr<OutputFile> openOutputFile(const std::filesystem::path& path,
                                           const std::string& name, std::string& error);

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

}  // namespace fifo::report
