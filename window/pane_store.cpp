/*
 * Collects lines into batches of '\n'-joined text and holds the tail of a pane's output in a
 * deque. LineBatch brings the kinds of line break to '\n' while it counts lines, and PaneStore
 * takes text together with that count. A serial minus first_ is a batch's index in the deque, so
 * dropping from the front has to move first_ along. append() does not apply the bound; the caller
 * does that through trim(), which decides by lines_, so whatever changes batches_ must change
 * lines_ too.
 */
#include "window/pane_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace fifo::window {

namespace {

// The first line break ("\r" or "\n") in `text`, or its size when it has none; found
// with memchr, since nearly every text has none or one in front.
std::size_t firstBreak(std::string_view text) {
    if (text.empty()) {
        return 0;  // memchr takes no null pointer, not even for no bytes
    }
    const auto* const begin = text.data();
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', text.size()));
    // A '\r' bounds the search for '\n', so the earlier of the two wins: in "ab\rc\n" the second
    // search sees just "ab" and the result is 2.
    const std::size_t end = cr != nullptr ? static_cast<std::size_t>(cr - begin) : text.size();
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end));
    return lf != nullptr ? static_cast<std::size_t>(lf - begin) : end;
}

}  // namespace

bool LineBatch::breaksLine(std::string_view text) {
    return firstBreak(text) != text.size();
}

void LineBatch::add(std::string_view text) {
    // Asked of the count, not of text_: a first line that is empty leaves text_ empty but still
    // needs a separator after it.
    if (lines_ > 0) {
        text_ += '\n';
    }
    ++lines_;
    for (;;) {
        const std::size_t brk = firstBreak(text);
        text_.append(text.substr(0, brk));
        if (brk == text.size()) {
            return;
        }
        // "\r\n" is one break, not two: "\r\nA" gives "\nA" and 2 lines.
        const bool crlf = text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n';
        text.remove_prefix(brk + (crlf ? 2 : 1));
        text_ += '\n';
        ++lines_;
    }
}

void LineBatch::clear() {
    text_.clear();
    lines_ = 0;
}

std::size_t countLines(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Text alone cannot tell no lines from one empty line; the count handed to append() can.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void PaneStore::append(std::string text, std::size_t lines) {
    if (lines == 0) {
        return;
    }
    // A batch keeps no spare capacity: the store holds many of them for a long time.
    text.shrink_to_fit();
    batches_.push_back(Batch{std::move(text), lines});
    lines_ += lines;
}

std::size_t PaneStore::trim(std::uint64_t keepFrom) {
    std::size_t droppedNow = 0;
    // Judged by what would remain: with a minimum of 100 and batches of 60, 50 and 50 lines, the
    // first goes (100 left) and the second stays (50 would be left).
    while (!batches_.empty() && first_ < keepFrom &&
           lines_ - batches_.front().lines >= minKeptLines_) {
        const std::size_t n = batches_.front().lines;
        batches_.pop_front();
        ++first_;
        lines_ -= n;
        droppedNow += n;
    }
    dropped_ += droppedNow;
    return droppedNow;
}

std::size_t PaneStore::linesIn(std::uint64_t from, std::uint64_t to) const {
    std::size_t n = 0;
    for (std::uint64_t s = from; s < to; ++s) {
        n += at(s).lines;
    }
    return n;
}

std::uint64_t PaneStore::startOfLast(std::size_t lines, std::uint64_t to) const {
    std::uint64_t s = to;
    std::size_t n = 0;
    // Whole batches are taken, so the result may hold more than asked: for batches of 3, 4 and 5
    // lines, 6 lines give the start of the second, 9 lines in all.
    while (s > first_ && n < lines) {
        --s;
        n += at(s).lines;
    }
    return s;
}

std::string PaneStore::join(std::uint64_t from, std::uint64_t to) const {
    std::size_t size = 0;
    for (std::uint64_t s = from; s < to; ++s) {
        size += at(s).text.size() + 1;
    }
    std::string out;
    out.reserve(size);
    for (std::uint64_t s = from; s < to; ++s) {
        if (s != from) {
            out += '\n';
        }
        out += at(s).text;
    }
    return out;
}

std::uint64_t PaneStore::replace(std::uint64_t from, std::uint64_t to, std::string_view text) {
    std::vector<std::size_t> oldCounts;
    for (std::uint64_t s = from; s < to; ++s) {
        oldCounts.push_back(at(s).lines);
    }

    std::vector<Batch> fresh;
    std::size_t pos = 0;
    std::size_t linesLeft = countLines(text);
    // Moves the next `want` lines from `pos` into a new batch. `want` must not exceed linesLeft.
    auto cut = [&](std::size_t want) {
        Batch b;
        b.lines = want;
        std::size_t end = pos;
        for (std::size_t i = 0; i < want; ++i) {
            end = text.find('\n', end);
            if (end == std::string_view::npos) {
                end = text.size();
                break;
            }
            // Steps over a break inside the batch. The break after its last line is left out of
            // the text and skipped through `pos`.
            if (i + 1 < want) {
                ++end;
            }
        }
        b.text.assign(text.substr(pos, end - pos));
        pos = end + 1;
        linesLeft -= want;
        fresh.push_back(std::move(b));
    };
    // Old counts 3 and 2 cut 4 new lines into 3 and 1, and 7 new lines into 3, 2 and 2.
    for (std::size_t count : oldCounts) {
        if (linesLeft == 0) {
            break;
        }
        cut(std::min(count, linesLeft));
    }
    while (linesLeft > 0) {
        cut(std::min(editedBatchLines, linesLeft));
    }

    const auto first = batches_.begin() + static_cast<std::ptrdiff_t>(from - first_);
    const auto last = batches_.begin() + static_cast<std::ptrdiff_t>(to - first_);
    for (auto it = first; it != last; ++it) {
        lines_ -= it->lines;
    }
    for (const Batch& b : fresh) {
        lines_ += b.lines;
    }
    // Erasing ends the validity of `first` and `last`, so the old lines are subtracted before it
    // and the insertion uses the iterator it returns.
    const auto where = batches_.erase(first, last);
    batches_.insert(where, std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    // Batches behind the range now follow directly, the first of them at this serial.
    return from + fresh.size();
}

std::optional<PaneStore::Place> PaneStore::findLast(std::string_view line) const {
    for (std::uint64_t serial = endSerial(); serial-- > beginSerial();) {
        const std::string& text = batchText(serial);
        // Steps back through the matches within the batch; a match at 0 ends the search, since `at
        // - 1` would wrap.
        for (std::size_t at = text.rfind(line); at != std::string::npos;
             at = at == 0 ? std::string::npos : text.rfind(line, at - 1)) {
            const std::size_t end = at + line.size();
            // Both ends must meet a line break or the text's edge, so "ab" does not match inside
            // "abc".
            if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) {
                return Place{serial, static_cast<std::size_t>(
                                         std::count(text.begin(), text.begin() + at, '\n'))};
            }
        }
    }
    return std::nullopt;
}

}  // namespace fifo::window
