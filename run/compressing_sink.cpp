#include "run/compressing_sink.h"

#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fifo::run {

namespace {

class CompressingSink final : public RecordSink {
  public:
    CompressingSink(std::unique_ptr<RecordSink> file, int level, std::uint64_t frameBytes)
        : file_(std::move(file)),
          cctx_(ZSTD_createCCtx()),
          out_(ZSTD_CStreamOutSize()),
          frameBytes_(frameBytes) {
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, level);
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_windowLog, recordWindowLog);
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_hashLog, recordWindowLog);
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_chainLog, recordWindowLog);
        // No checksum: a frame that a killed writer left open can then be ended by the
        // next writer with an empty last block (see record::compressedTail).
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 0);
    }
    ~CompressingSink() override { ZSTD_freeCCtx(cctx_); }
    CompressingSink(const CompressingSink&) = delete;
    CompressingSink& operator=(const CompressingSink&) = delete;

    bool write(std::string_view line, std::string& error) override {
        frameInput_ += line.size();
        return compress(line, ZSTD_e_continue, error);
    }

    bool flush(std::string& error) override {
        if (frameInput_ == 0 || flushedAt_ == frameInput_) {
            return true;
        }
        if (frameInput_ >= frameBytes_) {
            return end(error);
        }
        flushedAt_ = frameInput_;
        return compress({}, ZSTD_e_flush, error);
    }

    bool end(std::string& error) override {
        if (frameInput_ == 0) {
            return true;  // no frame begun: an empty one would only cost bytes
        }
        frameInput_ = 0;
        flushedAt_ = 0;
        return compress({}, ZSTD_e_end, error);
    }

    bool sync(std::string& error) override { return file_->sync(error); }
    bool stillThere(std::string& error) override { return file_->stillThere(error); }
    bool isDiskFile() const override { return file_->isDiskFile(); }
    bool compressed() const override { return true; }
    bool cutTo(std::uint64_t size, std::string& error) override {
        return file_->cutTo(size, error);
    }

  private:
    // Compresses `input` and writes out what comes of it; for a flush or an end, until
    // the compressor holds nothing more.
    bool compress(std::string_view input, ZSTD_EndDirective mode, std::string& error) {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        for (;;) {
            ZSTD_outBuffer out{out_.data(), out_.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx_, &out, &in, mode);
            if (ZSTD_isError(left)) {
                error = std::string("cannot compress the record: ") + ZSTD_getErrorName(left);
                return false;
            }
            if (out.pos > 0 && !file_->write({out_.data(), out.pos}, error)) {
                return false;
            }
            const bool done = mode == ZSTD_e_continue ? in.pos == in.size : left == 0;
            if (done) {
                return true;
            }
        }
    }

    std::unique_ptr<RecordSink> file_;
    ZSTD_CCtx* cctx_;
    std::vector<char> out_;
    std::uint64_t frameBytes_;
    std::uint64_t frameInput_ = 0;  // bytes of lines in the frame begun
    std::uint64_t flushedAt_ = 0;   // frameInput_ at the last flush
};

}  // namespace

std::unique_ptr<RecordSink> compressingSink(std::unique_ptr<RecordSink> file, int level,
                                            std::uint64_t frameBytes) {
    return std::make_unique<CompressingSink>(std::move(file), level, frameBytes);
}

}  // namespace fifo::run
