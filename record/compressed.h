#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// Compressed records: the same JSON Lines as a Zstandard stream of frames (a file whose
// name ends in .zst when it is made). Every reader tells one by its first four bytes, the
// frame's magic number, never by its name. The writer flushes the compressor whenever it
// writes lines out, so a stream cut at any byte decodes up to its last complete block;
// the rest is what a torn last line is to a plain record. It ends a frame at least every
// compressedFrameBytes of lines, so that a reader can begin at a frame's start.
namespace fifo::record {

// Input after which the writer ends its frame, at the next line end: 4 MiB.
inline constexpr std::uint64_t compressedFrameBytes = std::uint64_t{4} << 20;

// Whether `head`, a file's first bytes (4 or more), is a Zstandard frame's start.
bool startsCompressed(std::string_view head);

// Whether the stream from its position begins with a Zstandard frame; reads 4 bytes at
// most and puts the position back.
bool startsCompressed(std::istream& in);

// A record's text read from `source`, as a stream buffer: the source's bytes as they are
// when they do not begin with a Zstandard frame, else the lines that its frames decode
// to. A cut stream (a frame or block still being written, or cut by a crash) ends at its
// last complete block, without an error. Compressed data that cannot be decoded ends
// the text where it begins, and error() says why. The source is read in chunks and never
// sought, so a pipe serves too.
class DecodingBuffer final : public std::streambuf {
  public:
    // `chunk`: the source's bytes read and decoded at a time; a reader of a few lines
    // takes small ones, so that it decodes little beyond them.
    explicit DecodingBuffer(std::streambuf& source, std::size_t chunk = std::size_t{1} << 17);
    ~DecodingBuffer() override;
    DecodingBuffer(const DecodingBuffer&) = delete;
    DecodingBuffer& operator=(const DecodingBuffer&) = delete;

    // Why the decoding stopped early, with the compressed byte where it did; empty when
    // it did not.
    const std::string& error() const { return error_; }
    // Whether the source is compressed; known once the first character was asked for.
    bool compressed() const { return compressed_; }

    // Where each complete frame decoded so far ends: `compressed` bytes of the source (from
    // where the buffer began) and `decoded` bytes of text.
    struct FrameEnd {
        std::uint64_t compressed = 0;
        std::uint64_t decoded = 0;
    };
    const std::vector<FrameEnd>& frameEnds() const { return frameEnds_; }

  protected:
    int_type underflow() override;

  private:
    struct Context;

    std::streambuf& source_;
    std::unique_ptr<Context> context_;
    std::vector<char> in_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    std::vector<char> out_;
    std::uint64_t consumed_ = 0;  // compressed bytes given to the decoder
    std::uint64_t decoded_ = 0;   // decoded bytes handed out before the current buffer
    // The start of a frame header (magic and descriptor): what a frame's decoding asks for
    // first, before its hints say how much comes next.
    static constexpr std::size_t frameHeaderStart = 5;
    std::size_t nextInput_ = frameHeaderStart;  // bytes the next decoder call is given
    bool sourceEnd_ = false;
    bool started_ = false;  // the first bytes were read and looked at
    bool compressed_ = false;
    std::string error_;
    std::vector<FrameEnd> frameEnds_;
};

// A record file opened for reading, plain or compressed, as its content says.
class RecordInput {
  public:
    // Opens `path`; false, with errno as the open left it, when it cannot be opened.
    bool open(const std::filesystem::path& path);
    // Opens over a buffer of the caller's (for instance one that counts what is read).
    void open(std::streambuf& file);
    // The record's text.
    std::istream& stream() { return *stream_; }

  private:
    std::unique_ptr<std::filebuf> file_;
    std::unique_ptr<DecodingBuffer> text_;
    std::unique_ptr<std::istream> stream_;
};

// Where a compressed record's last complete block ends, for a writer that appends a
// frame to it: a frame that a killed writer left open is ended there. `openFrameEnd` is
// the end of that last complete block, and `frameOpen` whether the last frame still
// needs its end (an empty last block); `endsLine` whether the decoded text ends with a
// line end (or is empty). `error` is set for data that is no Zstandard stream.
struct CompressedTail {
    std::uint64_t openFrameEnd = 0;
    bool frameOpen = false;
    bool endsLine = true;
    std::string error;
};
CompressedTail compressedTail(std::istream& file);

// The three bytes that end an open frame: an empty raw block marked last.
inline constexpr std::string_view frameEndBlock{"\x01\x00\x00", 3};

}  // namespace fifo::record
