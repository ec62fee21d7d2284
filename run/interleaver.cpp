#include "run/interleaver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>
#include <utility>

namespace fifo::run {

namespace {

// The signed difference a - b of two counter readings, wrapping like the counter.
std::int64_t difference(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

void Lateness::add(std::int64_t ticks) {
    ticks = std::max<std::int64_t>(ticks, 0);
    ++buckets_[static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(ticks)))];
    ++count_;
    max_ = std::max(max_, ticks);
    sum_ += static_cast<double>(ticks);
}

void Lateness::merge(const Lateness& other) {
    for (std::size_t k = 0; k < buckets_.size(); ++k) {
        buckets_[k] += other.buckets_[k];
    }
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
    sum_ += other.sum_;
}

double Lateness::mean() const {
    return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_);
}

std::int64_t Lateness::quantileBound(double q) const {
    // The rank of the q-quantile, from 1 (nearest rank).
    const double wanted = std::ceil(q * static_cast<double>(count_));
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    std::uint64_t seen = 0;
    for (std::size_t k = 0; k < buckets_.size(); ++k) {
        seen += buckets_[k];
        if (seen >= rank) {
            // The largest value of k significant bits, but never above the largest seen.
            const std::int64_t top = k == 0 ? 0 : static_cast<std::int64_t>((1ull << k) - 1);
            return std::min(top, max_);
        }
    }
    return max_;  // nothing added: 0
}

bool Interleaver::Later::operator()(const Due& a, const Due& b) const {
    const std::int64_t d = difference(a.at, b.at);
    return d != 0 ? d > 0 : a.order > b.order;
}

Interleaver::Interleaver(board::PerfCounter& counter, InterleaveSettings settings)
    : counter_(counter),
      settings_(settings),
      frequency_(counter.frequency()),
      intervalTicks_(ticks(settings.interval)),
      onTimeTicks_(ticks(settings.onTime)),
      lateGapTicks_(ticks(settings.lateGap)) {}

std::int64_t Interleaver::ticks(std::chrono::nanoseconds duration) const {
    if (frequency_ <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(static_cast<long double>(duration.count()) *
                                     static_cast<long double>(frequency_) / 1e9L);
}

std::size_t Interleaver::add(InterleavedBoard& board) {
    Slot slot;
    slot.board = &board;
    boards_.push_back(std::move(slot));
    return boards_.size() - 1;
}

void Interleaver::stop(std::function<bool(std::size_t board)> keep) {
    stopping_ = true;
    keep_ = std::move(keep);
    for (std::size_t slot = 0; slot < boards_.size(); ++slot) {
        Slot& s = boards_[slot];
        if (!s.pass && !s.dropped && !s.cadence.finished && !(keep_ && keep_(slot))) {
            s.dropped = true;
        }
    }
}

void Interleaver::place(std::size_t slot, std::int64_t at) {
    due_.push(Due{at, order_++, slot});
}

// The boards added since the last step get their first passes' times: now, or spread
// over the interval from now.
void Interleaver::firstPlacing() {
    const std::int64_t now = counter_.now();
    const std::size_t fresh = boards_.size() - placed_;
    for (std::size_t k = 0; placed_ < boards_.size(); ++k, ++placed_) {
        const std::int64_t offset =
            settings_.spreadStarts
                ? static_cast<std::int64_t>(static_cast<long double>(intervalTicks_) *
                                            static_cast<long double>(k) /
                                            static_cast<long double>(fresh))
                : 0;
        Slot& s = boards_[placed_];
        s.due = s.start = board::counterAfter(now, offset);
        place(placed_, s.start);
    }
}

Interleaver::Step Interleaver::step() {
    if (placed_ < boards_.size()) {
        firstPlacing();
    }
    // A board that begins no further pass leaves its one place in the queue.
    while (!due_.empty() && boards_[due_.top().slot].dropped) {
        due_.pop();
    }
    if (due_.empty()) {
        return {Step::finished, 0};
    }
    const Due next = due_.top();
    const std::int64_t now = counter_.now();
    if (!board::counterReached(now, next.at)) {
        return {Step::waiting, next.at};
    }
    due_.pop();
    if (boards_[next.slot].pass) {
        resumeLateness_.add(difference(now, next.at));
        resume(next.slot);
    } else {
        begin(next.slot, now);
    }
    return {Step::ran, 0};
}

void Interleaver::begin(std::size_t slot, std::int64_t now) {
    Slot& s = boards_[slot];
    std::optional<depth_check::ResumablePass> pass;
    std::exception_ptr error;
    try {
        pass = s.board->nextPass();
        if (!pass) {
            s.cadence.finished = true;
            s.dropped = true;  // takes no further pass
            return;
        }
    } catch (...) {
        error = std::current_exception();
    }
    BoardCadence& c = s.cadence;
    const std::int64_t late = std::max<std::int64_t>(difference(now, s.due), 0);
    ++c.passes;
    c.lateTicks += s.lateNext ? 1 : 0;
    c.onTime += !s.lateNext && late <= onTimeTicks_ ? 1 : 0;
    c.latestStart = std::max(c.latestStart, late);
    // A late pass lays its board's schedule anew from the moment it could begin.
    s.due = s.start;
    if (error) {
        ended(slot, error);
        return;
    }
    s.pass = std::move(pass);
    ++underWay_;
    resume(slot);
}

void Interleaver::resume(std::size_t slot) {
    Slot& s = boards_[slot];
    std::exception_ptr error;
    try {
        s.pass->resume();
    } catch (...) {
        error = std::current_exception();
    }
    if (error || s.pass->done()) {
        ended(slot, error);
        return;
    }
    place(slot, s.pass->deadline());
}

// The board's pass has ended (or could not begin): its next one is due an interval after
// this one was, and begins at once when that time has passed.
void Interleaver::ended(std::size_t slot, std::exception_ptr error) {
    Slot& s = boards_[slot];
    if (s.pass) {
        s.pass.reset();  // releases the pass's frame and readings
        --underWay_;
    }
    const std::int64_t now = counter_.now();
    s.due = board::counterAfter(s.due, intervalTicks_);
    s.lateNext = intervalTicks_ > 0 && difference(s.due, now) < 0;
    s.start = s.lateNext            ? board::counterAfter(now, lateGapTicks_)
              : intervalTicks_ == 0 ? now
                                    : s.due;
    if (intervalTicks_ == 0) {
        s.due = now;  // back to back: due as soon as the one before ends
    }
    place(slot, s.start);
    s.board->passEnded(error);
    // Asked once the board has taken in how its pass ended; its place is then left.
    if (!s.dropped && !s.board->takesNextPass()) {
        s.cadence.finished = true;
        s.dropped = true;
    } else if (stopping_ && !s.dropped && !(keep_ && keep_(slot))) {
        s.dropped = true;
    }
}

void Interleaver::run(const std::function<void()>& idle) {
    const std::int64_t spinTicks = ticks(spinBelow);
    for (;;) {
        const Step next = step();
        if (next.kind == Step::finished) {
            return;
        }
        if (next.kind == Step::ran) {
            continue;
        }
        const std::int64_t left = difference(next.until, counter_.now());
        if (frequency_ <= 0 || left < spinTicks) {
            continue;  // busy-waits, as the pass alone would
        }
        if (idle) {
            idle();
            if (stopping_) {
                continue;
            }
        }
        // Wakes a little before the time and busy-waits the rest, so that passes begin on
        // time whatever the system adds to a sleep.
        const auto sleep = std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<long double>(left - spinTicks / 2) * 1e9L /
                                      static_cast<long double>(frequency_)));
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(sleep, maxSleep));
    }
}

}  // namespace fifo::run
