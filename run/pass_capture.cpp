/*
 * Keeps pane lines end to end in one string, with parallel vectors of end offsets and repeat
 * counts; push() merges or appends, and lines() cuts the string back into runs.
 */
#include "run/pass_capture.h"

namespace fifo::run {

namespace {
constexpr std::string_view lineBreak = "\r\n";
// A healthy 16-channel pass traces about 2 KiB; a buffer grown past this is given back.
constexpr std::size_t keptCapacity = 64 * 1024;
}  // namespace

void LineCopy::add(std::string_view text) {
    if (text.starts_with(lineBreak)) {
        // A text of just "\r\n" gives two empty lines, kept as one with repeat 2.
        push({});
        text.remove_prefix(lineBreak.size());
    }
    push(text);
}

void LineCopy::push(std::string_view line) {
    if (!ends_.empty()) {
        // The last kept line starts where the one before it ends: with ends_ {3, 8} it is bytes 3
        // to 7.
        const std::size_t begin = ends_.size() > 1 ? ends_[ends_.size() - 2] : 0;
        if (std::string_view(text_).substr(begin) == line) {
            ++repeats_.back();
            return;
        }
    }
    text_ += line;
    ends_.push_back(text_.size());
    repeats_.push_back(1);
}

void LineCopy::clear() {
    if (text_.capacity() > keptCapacity) {
        // clear() alone keeps the capacity; swapping with an empty temporary releases it.
        std::string().swap(text_);
        std::vector<std::size_t>().swap(ends_);
        std::vector<std::uint64_t>().swap(repeats_);
    }
    text_.clear();
    ends_.clear();
    repeats_.clear();
}

std::vector<LineRun> LineCopy::lines() const {
    std::vector<LineRun> out;
    out.reserve(ends_.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        out.push_back({text_.substr(begin, ends_[i] - begin), repeats_[i]});
        begin = ends_[i];
    }
    return out;
}

void PassCapture::begin(bool keepTrace) {
    keepTrace_ = keepTrace;
    results_.clear();
    trace_.clear();
}

}  // namespace fifo::run
