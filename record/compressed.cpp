#include "record/compressed.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>

namespace fifo::record {

namespace {

constexpr std::array<unsigned char, 4> frameMagic{0x28, 0xB5, 0x2F, 0xFD};
// Skippable frames: magic 0x184D2A50 to 0x184D2A5F, little-endian, then a 4-byte size.
constexpr std::size_t skippableHeader = 8;
constexpr std::size_t blockHeader = 3;
constexpr std::size_t sourceChunk = std::size_t{1} << 17;

bool isSkippable(const unsigned char* p) {
    return (p[0] & 0xF0) == 0x50 && p[1] == 0x2A && p[2] == 0x4D && p[3] == 0x18;
}

std::uint32_t little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool startsCompressed(std::string_view head) {
    return head.size() >= frameMagic.size() &&
           std::memcmp(head.data(), frameMagic.data(), frameMagic.size()) == 0;
}

bool startsCompressed(std::istream& in) {
    const std::istream::pos_type at = in.tellg();
    char head[4] = {};
    in.read(head, sizeof head);
    const bool compressed = in.gcount() == sizeof head && startsCompressed({head, sizeof head});
    in.clear();
    in.seekg(at);
    return compressed;
}

struct DecodingBuffer::Context {
    Context() : dctx(ZSTD_createDCtx()) {}
    ~Context() { ZSTD_freeDCtx(dctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ZSTD_DCtx* dctx;
};

DecodingBuffer::DecodingBuffer(std::streambuf& source, std::size_t chunk)
    : source_(source), in_(std::max(chunk, frameMagic.size())) {}

DecodingBuffer::~DecodingBuffer() = default;

DecodingBuffer::int_type DecodingBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const auto refill = [this](std::size_t from) {
        const std::streamsize n =
            source_.sgetn(in_.data() + from, static_cast<std::streamsize>(in_.size() - from));
        if (n <= 0) {
            sourceEnd_ = true;
            return std::size_t{0};
        }
        return static_cast<std::size_t>(n);
    };
    if (!started_) {
        started_ = true;
        // A pipe may hand out fewer bytes than asked for: the first four decide.
        while (!sourceEnd_ && inEnd_ < frameMagic.size()) {
            inEnd_ += refill(inEnd_);
        }
        // A file cut within the magic number is a compressed record cut at its start.
        compressed_ = inEnd_ > 0 && std::memcmp(in_.data(), frameMagic.data(),
                                                std::min(inEnd_, frameMagic.size())) == 0;
        if (compressed_) {
            context_ = std::make_unique<Context>();
            out_.resize(ZSTD_DStreamOutSize());
        }
    }
    if (!compressed_) {
        // The plain text is handed out from the source's chunks as they are.
        if (inPos_ == inEnd_) {
            inPos_ = 0;
            inEnd_ = sourceEnd_ ? 0 : refill(0);
        }
        if (inPos_ == inEnd_) {
            return traits_type::eof();
        }
        setg(in_.data() + inPos_, in_.data() + inPos_, in_.data() + inEnd_);
        inPos_ = inEnd_;
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        if (!error_.empty()) {
            return traits_type::eof();
        }
        if (inPos_ == inEnd_) {
            inPos_ = 0;
            inEnd_ = sourceEnd_ ? 0 : refill(0);
        }
        if (inPos_ == inEnd_) {
            // The end of the source: whatever a cut block or frame held is left out.
            return traits_type::eof();
        }
        // A call that meets bad data hands out nothing it decoded before it: given no more
        // than the decoder's hint (a header, or about a block), a call decodes one block,
        // so the text goes on up to the bad block and the error names where that begins.
        ZSTD_inBuffer input{in_.data() + inPos_, std::min(inEnd_ - inPos_, nextInput_), 0};
        ZSTD_outBuffer output{out_.data(), out_.size(), 0};
        const std::size_t result = ZSTD_decompressStream(context_->dctx, &output, &input);
        if (ZSTD_isError(result)) {
            error_ = "the compressed data cannot be decoded from byte " +
                     std::to_string(consumed_ + 1) + " on (" + ZSTD_getErrorName(result) + ")";
        } else {
            inPos_ += input.pos;
            consumed_ += input.pos;
            nextInput_ = result == 0 ? frameHeaderStart : result;
            if (result == 0) {
                frameEnds_.push_back({consumed_, decoded_ + output.pos});
            }
        }
        if (output.pos > 0) {
            decoded_ += output.pos;
            setg(out_.data(), out_.data(), out_.data() + output.pos);
            return traits_type::to_int_type(*gptr());
        }
    }
}

bool RecordInput::open(const std::filesystem::path& path) {
    file_ = std::make_unique<std::filebuf>();
    if (file_->open(path, std::ios::in | std::ios::binary) == nullptr) {
        file_.reset();
        return false;
    }
    open(*file_);
    return true;
}

void RecordInput::open(std::streambuf& file) {
    text_ = std::make_unique<DecodingBuffer>(file);
    stream_ = std::make_unique<std::istream>(text_.get());
}

namespace {

// The file's bytes from a position on, a window of them in memory at a time.
class Window {
  public:
    explicit Window(std::istream& in) : in_(in) {}

    // Makes `n` bytes from the cursor on available; false at the file's end before.
    bool have(std::size_t n) {
        while (bytes_.size() - at_ < n) {
            if (at_ > 0) {
                bytes_.erase(0, at_);
                start_ += at_;
                at_ = 0;
            }
            const std::size_t old = bytes_.size();
            bytes_.resize(old + std::max(n, sourceChunk));
            in_.read(bytes_.data() + old, static_cast<std::streamsize>(bytes_.size() - old));
            bytes_.resize(old + static_cast<std::size_t>(in_.gcount()));
            if (bytes_.size() == old) {
                return false;
            }
        }
        return true;
    }
    const unsigned char* here() const {
        return reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
    }
    std::size_t available() const { return bytes_.size() - at_; }
    void skip(std::size_t n) { at_ += n; }
    std::uint64_t offset() const { return start_ + at_; }

  private:
    std::istream& in_;
    std::string bytes_;
    std::size_t at_ = 0;
    std::uint64_t start_ = 0;
};

// The last byte that the frames in `bytes` decode to; none when they decode to nothing.
std::optional<char> lastDecoded(const std::string& bytes, std::string& error) {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    std::vector<char> out(ZSTD_DStreamOutSize());
    std::optional<char> last;
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    while (input.pos < input.size) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const std::size_t result = ZSTD_decompressStream(dctx, &output, &input);
        if (ZSTD_isError(result)) {
            error = std::string("its compressed data cannot be decoded (") +
                    ZSTD_getErrorName(result) + ")";
            break;
        }
        if (output.pos > 0) {
            last = out[output.pos - 1];
        } else if (result != 0 && input.pos == input.size) {
            break;
        }
    }
    ZSTD_freeDCtx(dctx);
    return last;
}

}  // namespace

CompressedTail compressedTail(std::istream& file) {
    CompressedTail tail;
    file.clear();
    file.seekg(0);
    Window w(file);
    // The last frame kept, which tells how the text ends.
    std::optional<std::uint64_t> lastFrame;
    for (;;) {
        const std::uint64_t frameStart = w.offset();
        if (!w.have(4)) {
            // The file's end, or a frame cut within its magic number: dropped.
            tail.openFrameEnd = frameStart;
            break;
        }
        if (isSkippable(w.here())) {
            if (!w.have(skippableHeader) || !w.have(skippableHeader + little32(w.here() + 4))) {
                tail.openFrameEnd = frameStart;
                break;
            }
            w.skip(skippableHeader + little32(w.here() + 4));
            continue;
        }
        if (std::memcmp(w.here(), frameMagic.data(), frameMagic.size()) != 0) {
            tail.error =
                "its data after byte " + std::to_string(frameStart) + " is no Zstandard frame";
            return tail;
        }
        if (!w.have(5)) {
            tail.openFrameEnd = frameStart;  // cut within the frame's header: dropped
            break;
        }
        // The frame header's descriptor byte gives the header's size.
        const unsigned descriptor = w.here()[4];
        const bool singleSegment = (descriptor & 0x20) != 0;
        const bool checksum = (descriptor & 0x04) != 0;
        constexpr std::size_t dictionaryIdSizes[] = {0, 1, 2, 4};
        constexpr std::size_t contentSizeSizes[] = {0, 2, 4, 8};
        const unsigned contentSizeFlag = descriptor >> 6;
        const std::size_t headerSize =
            5 + (singleSegment ? 0 : 1) + dictionaryIdSizes[descriptor & 3] +
            (contentSizeFlag == 0 && singleSegment ? 1 : contentSizeSizes[contentSizeFlag]);
        if ((descriptor & 0x08) != 0) {
            tail.error =
                "its data after byte " + std::to_string(frameStart) + " is no Zstandard frame";
            return tail;
        }
        if (!w.have(headerSize)) {
            tail.openFrameEnd = frameStart;
            break;
        }
        w.skip(headerSize);
        bool ended = false;
        bool blocks = false;
        for (;;) {
            if (!w.have(blockHeader)) {
                break;
            }
            const unsigned char* b = w.here();
            const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) |
                                       static_cast<std::uint32_t>(b[1]) << 8 |
                                       static_cast<std::uint32_t>(b[2]) << 16;
            const bool lastBlock = (bits & 1) != 0;
            const std::uint32_t type = (bits >> 1) & 3;
            const std::uint32_t size = bits >> 3;
            if (type == 3) {
                tail.error =
                    "its data after byte " + std::to_string(w.offset()) + " is no Zstandard block";
                return tail;
            }
            const std::size_t content = type == 1 ? 1 : size;
            if (!w.have(blockHeader + content)) {
                break;
            }
            w.skip(blockHeader + content);
            blocks = true;
            if (lastBlock) {
                ended = true;
                break;
            }
        }
        if (ended && checksum) {
            if (!w.have(4)) {
                tail.error = "its last frame was cut within its checksum";
                return tail;
            }
            w.skip(4);
        }
        if (ended || blocks) {
            lastFrame = frameStart;
        }
        if (!ended) {
            // Cut: the frame ends after its last whole block, or is dropped without one.
            tail.openFrameEnd = blocks ? w.offset() : frameStart;
            tail.frameOpen = blocks;
            if (blocks && checksum) {
                tail.error = "its last frame was cut and has a checksum, which cannot be ended";
                return tail;
            }
            break;
        }
    }
    if (lastFrame) {
        std::string bytes(static_cast<std::size_t>(tail.openFrameEnd - *lastFrame), '\0');
        file.clear();
        file.seekg(static_cast<std::streamoff>(*lastFrame));
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(file.gcount()));
        if (tail.frameOpen) {
            bytes.append(frameEndBlock);
        }
        const std::optional<char> last = lastDecoded(bytes, tail.error);
        tail.endsLine = !last || *last == '\n';
    }
    return tail;
}

}  // namespace fifo::record
