#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fifo::cli {

// The progress line on a terminal: passes, failures and elapsed time, redrawn in place
// at most 4 times a second. Does nothing when not enabled (standard error is no
// terminal).
class Progress {
  public:
    using Clock = std::chrono::steady_clock;

    Progress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

    void update(std::uint64_t passes, std::uint64_t failed, Clock::duration elapsed,
                Clock::time_point now);
    // Removes the line, so that other output starts at the left margin.
    void clear();

  private:
    static constexpr auto refresh = std::chrono::milliseconds(250);

    std::FILE* out_;
    bool enabled_;
    std::size_t shown_ = 0;  // characters of the line on the screen
    Clock::time_point nextDraw_{};
    std::string line_;
};

}  // namespace fifo::cli
