#include "run/pass_capture.h"

namespace fifo::run {

namespace {
constexpr std::string_view lineBreak = "\r\n";
}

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

void PassCapture::begin() {
    results_.clear();
    trace_.clear();
}

}  // namespace fifo::run
