#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "board/perf_counter.h"
#include "depth_check/resumable_pass.h"

namespace fifo::run {

// How late things happened against when they were due, in counter ticks: how many,
// the latest, the mean, and a histogram of powers of two for quantiles.
class Lateness {
  public:
    // A negative lateness (early) counts as 0.
    void add(std::int64_t ticks);

    std::uint64_t count() const { return count_; }
    std::int64_t max() const { return max_; }
    double mean() const;
    // At least the q-quantile (0..1) of what was added, and less than twice it: the top
    // of the power-of-two bucket that holds it. 0 when nothing was added.
    std::int64_t quantileBound(double q) const;
    // Adds what `other` counted.
    void merge(const Lateness& other);

  private:
    // Bucket k holds the values of k significant bits: 0, 1, 2-3, 4-7, ...
    std::array<std::uint64_t, 64> buckets_{};
    std::uint64_t count_ = 0;
    std::int64_t max_ = 0;
    double sum_ = 0;
};

// One board of an interleaved run as the driver sees it: its per-board pass step. The
// run core implements it for each board of a rack run (the guarded pass, its counts and
// its record); tests implement it over a recording window.
class InterleavedBoard {
  public:
    virtual ~InterleavedBoard() = default;
    // The board's next pass, not yet begun (resumablePass with PassYield::always), or
    // none when the board takes no further pass: its passes are done, or it left the run.
    virtual std::optional<depth_check::ResumablePass> nextPass() = 0;
    // The pass that nextPass gave has ended: normally (`error` null) or by the exception
    // `error`, which ends that pass only. An exception out of nextPass itself is handed
    // here the same way. An exception thrown here leaves the driver's step() and run().
    virtual void passEnded(std::exception_ptr error) = 0;
    // Asked right after passEnded: false when the board takes no further pass, so that
    // the driver need not wait for its next pass's time to learn it (nextPass then
    // answers none).
    virtual bool takesNextPass() { return true; }
};

// Each board's pass clock, and how its passes kept to it.
struct BoardCadence {
    std::uint64_t passes = 0;     // passes begun
    std::uint64_t lateTicks = 0;  // passes begun late: the one before ended after this one was due
    // Passes begun within InterleaveSettings::onTime of their time by the schedule; a
    // late pass is never on time.
    std::uint64_t onTime = 0;
    std::int64_t latestStart = 0;  // counter ticks: the most a pass began after its time
    bool finished = false;         // took its last pass
};

struct InterleaveSettings {
    // Between the starts of one board's passes. A pass that ends after its board's next
    // start was due makes that next pass late: it begins at once, and the board's
    // schedule is laid anew from then on, so its passes never overlap or burst to catch
    // up. 0: each board's passes back to back.
    std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
    // A pass that begins no later than this after its time counts as on time.
    std::chrono::nanoseconds onTime = std::chrono::milliseconds(2);
    // The boards' first passes are spread evenly over the first interval, so that the
    // boards do not all fall due at the same moment of every interval. Without it every
    // board's first pass is due at the first step, as the passes of one tick are.
    bool spreadStarts = true;
    // How long after a pass that made its board's next pass late that next pass begins:
    // 0, at once; the console's pass clock leaves its gap (minTickGap) there.
    std::chrono::nanoseconds lateGap{0};
};

// Runs the passes of many boards on one thread. Every board has its own schedule; each
// pass gives the thread back at each of its waits and between busy polls, and the driver
// then resumes whichever pass or begins whichever board's next pass is due first
// (earliest deadline first), never before its deadline. A board whose pass is slow
// (stuck conversions) delays only its own next pass. A driver call that blocks (a slow
// register read) still holds up every board of the thread.
//
// The boards' lines and outcomes are exactly those of their passes run one by one; only
// the number of polls of a conversion that stays busy may differ.
class Interleaver {
  public:
    Interleaver(board::PerfCounter& counter, InterleaveSettings settings = {});
    Interleaver(const Interleaver&) = delete;
    Interleaver& operator=(const Interleaver&) = delete;

    // A board of the run, from the next step on; it must outlive the driver. Returns its
    // number, in the order added.
    std::size_t add(InterleavedBoard& board);

    // Begins no further pass; the passes under way run on to their ends. With `keep`,
    // a board for which it holds still begins its next pass when that is due: it is asked
    // now of every board between passes, and again whenever a pass ends, and a board it
    // turns down begins none from then on.
    void stop(std::function<bool(std::size_t board)> keep = {});

    struct Step {
        enum Kind {
            ran,       // resumed a pass or began one
            waiting,   // nothing is due before `until`, a counter reading
            finished,  // every board has taken its last pass, or stop() and none is under way
        };
        Kind kind = ran;
        std::int64_t until = 0;
    };
    // Does the one thing due first, if it is due now: resumes a pass, or begins a
    // board's next pass. Never waits.
    Step step();

    // Steps until finished. While nothing is due it busy-waits on the counter when that is
    // near (a pass's 30 us waits), and otherwise sleeps, for at most `maxSleep` at a time,
    // calling `idle` before each sleep (which may call stop()).
    void run(const std::function<void()>& idle = {});

    const BoardCadence& cadence(std::size_t board) const { return boards_.at(board).cadence; }
    // How late each resumed pass was against its deadline.
    const Lateness& resumeLateness() const { return resumeLateness_; }
    // Passes under way.
    std::size_t passesUnderWay() const { return underWay_; }

    // Counter ticks for a duration, at the counter's frequency.
    std::int64_t ticks(std::chrono::nanoseconds duration) const;

    static constexpr std::chrono::microseconds spinBelow{200};
    static constexpr std::chrono::milliseconds maxSleep{10};

  private:
    struct Slot {
        InterleavedBoard* board = nullptr;
        std::optional<depth_check::ResumablePass> pass;  // the pass under way
        std::int64_t due = 0;    // when the board's next pass is due by its schedule
        std::int64_t start = 0;  // when it may begin: then, or at once when late
        bool lateNext = false;   // the pass before ended after `due`
        bool dropped = false;    // begins no further pass (stop)
        BoardCadence cadence;
    };
    // A board that is due at `at`: a pass's resumption or its next pass's beginning.
    struct Due {
        std::int64_t at;
        std::uint64_t order;  // first come, first served among those due at once
        std::size_t slot;
    };
    struct Later {
        bool operator()(const Due& a, const Due& b) const;
    };

    void place(std::size_t slot, std::int64_t at);
    void begin(std::size_t slot, std::int64_t now);
    void resume(std::size_t slot);
    void ended(std::size_t slot, std::exception_ptr error);
    void firstPlacing();

    board::PerfCounter& counter_;
    InterleaveSettings settings_;
    std::int64_t frequency_;
    std::int64_t intervalTicks_;
    std::int64_t onTimeTicks_;
    std::vector<Slot> boards_;
    std::priority_queue<Due, std::vector<Due>, Later> due_;
    std::size_t placed_ = 0;  // boards given their first time so far
    std::uint64_t order_ = 0;
    std::size_t underWay_ = 0;
    bool stopping_ = false;
    std::function<bool(std::size_t)> keep_;  // while stopping: boards that still begin one
    std::int64_t lateGapTicks_;
    Lateness resumeLateness_;
};

}  // namespace fifo::run
