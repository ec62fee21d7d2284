/*
 * Overwrites a single terminal line in place; update and clear share shown_, the width last drawn,
 * to know how many characters to blank.
 */
#include "cli/progress.h"

namespace fifo::cli {

void Progress::update(std::uint64_t passes, std::uint64_t failed, Clock::duration elapsed,
                      Clock::time_point now) {
    if (!enabled_ || now < nextDraw_) {
        return;
    }
    nextDraw_ = now + refresh;
    // Hours are not wrapped into days: 3725 s prints as 1:02:05.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char buffer[96];
    const int n =
        std::snprintf(buffer, sizeof buffer, "passes %llu, failed %llu, elapsed %lld:%02lld:%02lld",
                      static_cast<unsigned long long>(passes),
                      static_cast<unsigned long long>(failed), static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    line_.assign("\r");
    line_.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    // The leading "\r" takes up no column, so it is not counted.
    const std::size_t length = line_.size() - 1;
    if (length < shown_) {
        line_.append(shown_ - length, ' ');  // blank out the rest of a longer line
    }
    shown_ = length;
    std::fwrite(line_.data(), 1, line_.size(), out_);
    std::fflush(out_);
}

void Progress::clear() {
    if (!enabled_ || shown_ == 0) {
        return;
    }
    line_.assign("\r");
    line_.append(shown_, ' ');
    line_ += '\r';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    std::fflush(out_);
    shown_ = 0;
    // Lets the next update draw at once instead of waiting out the rest of the 250 ms.
    nextDraw_ = {};
}

}  // namespace fifo::cli
