#include "run/pass_capture.h"

namespace fifo::run {

namespace {
constexpr std::string_view lineBreak = "\r\n";
// A healthy 16-channel pass traces about 2 KiB; a buffer grown past this is given back.
constexpr std::size_t keptCapacity = 64 * 1024;
}  // namespace

void LineCopy::add(std::string_view text) {
    if (text.starts_with(lineBreak)) {
        push({});
        text.remove_prefix(lineBreak.size());
    }
    push(text);
}

void LineCopy::push(std::string_view line) {
    text_ += line;
    ends_.push_back(text_.size());
}

void LineCopy::clear() {
    if (text_.capacity() > keptCapacity) {
        std::string().swap(text_);
        std::vector<std::size_t>().swap(ends_);
    }
    text_.clear();
    ends_.clear();
}

std::vector<std::string> LineCopy::lines() const {
    std::vector<std::string> out;
    out.reserve(ends_.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends_) {
        out.emplace_back(text_, begin, end - begin);
        begin = end;
    }
    return out;
}

void PassCapture::begin(bool keepTrace) {
    keepTrace_ = keepTrace;
    results_.clear();
    trace_.clear();
}

}  // namespace fifo::run
