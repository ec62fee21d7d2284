#include "run/rack_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace fifo::run {

// --- RackTicks --------------------------------------------------------------------------

RackTicks::RackTicks(std::size_t boards)
    : begun_(boards, 0),
      startOf_(boards),
      finished_(boards, false),
      unfinished_(boards),
      boardsAt_{boards} {}

std::uint64_t RackTicks::begun(std::size_t slot, SteadyClock::time_point at) {
    const std::uint64_t tick = ++begun_.at(slot);
    startOf_[slot] = at;
    highest_ = std::max(highest_, tick);
    if (!finished_[slot]) {
        --boardsAt_[tick - 1 - lowest_];
        if (boardsAt_.size() <= tick - lowest_) {
            boardsAt_.resize(tick - lowest_ + 1, 0);
        }
        ++boardsAt_[tick - lowest_];
    }
    if (tick >= first_) {
        if (open_.size() <= tick - first_) {
            open_.resize(tick - first_ + 1);
        }
        ++open_[tick - first_].begun;
    }
    close();
    return tick;
}

void RackTicks::ended(std::size_t slot, std::uint64_t tick, SteadyClock::time_point at, bool late) {
    if (tick < first_ || tick - first_ >= open_.size()) {
        return;  // counted already as it stood
    }
    Tick& t = open_[tick - first_];
    ++t.ended;
    t.longest = std::max(t.longest, at - startOf_.at(slot));
    t.late = t.late || late;
    close();
}

void RackTicks::finished(std::size_t slot) {
    if (finished_.at(slot)) {
        return;
    }
    finished_[slot] = true;
    --unfinished_;
    --boardsAt_[begun_[slot] - lowest_];
    close();
}

// Counts the ticks that are over, oldest first.
void RackTicks::close() {
    // The fewest passes begun by a board still in the run.
    while (boardsAt_.size() > 1 && boardsAt_.front() == 0) {
        boardsAt_.pop_front();
        ++lowest_;
    }
    while (!open_.empty()) {
        const Tick& t = open_.front();
        const bool everyBoardIn = unfinished_ == 0 || lowest_ >= first_;
        if (!(everyBoardIn && t.ended == t.begun) && open_.size() <= maxOpen) {
            return;
        }
        add(closed_, t);
        open_.pop_front();
        ++first_;
    }
}

void RackTicks::add(TickCount& count, const Tick& tick) {
    if (tick.begun == 0) {
        return;
    }
    ++count.ticks;
    count.late += tick.late ? 1 : 0;
    count.passTime += tick.longest;
    count.longest = std::max(count.longest, tick.longest);
}

TickCount RackTicks::count() const {
    TickCount count = closed_;
    for (const Tick& t : open_) {
        add(count, t);
    }
    return count;
}

// --- The run ------------------------------------------------------------------------------

namespace {

// How the run is being ended, shared by its threads.
enum class Ending {
    none,
    afterTick,  // after the tick in progress
    now,        // no further pass begins
};

class Lane;

// What the threads of one rack run share: the run's end, the ticks, the first error.
class Rack {
  public:
    Rack(Run& run, std::span<common::WindowOps* const> windows, board::BoardLibrary& library,
         board::PerfCounter& counter, RackFrontEnd& frontEnd)
        : run(run),
          windows(windows),
          library(library),
          counter(counter),
          frontEnd(frontEnd),
          ticks_(windows.size()) {}

    // Whether board `slot` begins a pass now, and if so the pass's tick. Before the run
    // is ended, a duration passed or a stop request ends it here, so that no pass
    // begins after it unless the ending lets it.
    std::optional<std::uint64_t> mayBegin(std::size_t slot) {
        const SteadyClock::time_point now = SteadyClock::now();
        const std::lock_guard lock(mutex_);
        checkRequestsLocked(now);
        if (!keepsLocked(slot)) {
            ticks_.finished(slot);
            return std::nullopt;
        }
        return ticks_.begun(slot, now);
    }

    // Whether board `slot`, between passes, may still begin one.
    bool keeps(std::size_t slot) {
        const std::lock_guard lock(mutex_);
        return keepsLocked(slot) && run.due(slot);
    }

    // A pass of board `slot` for tick `tick` has ended.
    void ended(std::size_t slot, std::uint64_t tick, bool late, const PassResult& result) {
        const SteadyClock::time_point now = SteadyClock::now();
        const std::lock_guard lock(mutex_);
        ticks_.ended(slot, tick, now, late);
        if (!result.completed) {
            endLocked(Ending::now, std::nullopt);  // a second stop request
        } else if (result.failed && run.stopsOnFailure()) {
            endLocked(Ending::now, record::EndReason::failure);
        }
    }

    void finished(std::size_t slot) {
        const std::lock_guard lock(mutex_);
        ticks_.finished(slot);
    }

    // Ends the run as `ending` says, for `reason` (none: the run's rules will tell).
    void end(Ending ending, std::optional<record::EndReason> reason, bool fromFrontEnd = false) {
        const std::lock_guard lock(mutex_);
        endLocked(ending, reason);
        if (fromFrontEnd && !frontEndReason_) {
            frontEndReason_ = reason;
        }
    }

    void checkRequests() {
        const SteadyClock::time_point now = SteadyClock::now();
        const std::lock_guard lock(mutex_);
        checkRequestsLocked(now);
    }

    void fail(std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = error;
        }
        endLocked(Ending::now, record::EndReason::error);
    }

    // Changes each time the ending changes: a thread that saw another number stops its
    // driver anew.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    std::exception_ptr error() const {
        const std::lock_guard lock(mutex_);
        return error_;
    }
    TickCount tickCount() const {
        const std::lock_guard lock(mutex_);
        return ticks_.count();
    }
    std::optional<record::EndReason> reason() const {
        const std::lock_guard lock(mutex_);
        return reason_;
    }
    std::optional<record::EndReason> frontEndReason() const {
        const std::lock_guard lock(mutex_);
        return frontEndReason_;
    }

    Run& run;
    std::span<common::WindowOps* const> windows;
    board::BoardLibrary& library;
    board::PerfCounter& counter;
    RackFrontEnd& frontEnd;

  private:
    bool keepsLocked(std::size_t slot) const {
        switch (ending_) {
            case Ending::none:
                return true;
            case Ending::afterTick:
                return ticks_.begunBy(slot) + 1 == lastTick_;
            case Ending::now:
                break;
        }
        return false;
    }

    void checkRequestsLocked(SteadyClock::time_point now) {
        const StopRequests* stops = run.stops();
        if (stops != nullptr && stops->passAbortRequested()) {
            endLocked(Ending::now, endReasonOf(stops->first()));
        } else if (ending_ == Ending::none) {
            if (const std::optional<record::EndReason> reason = run.endRequested(now)) {
                endLocked(Ending::afterTick, reason);
            }
        }
    }

    void endLocked(Ending ending, std::optional<record::EndReason> reason) {
        if (reason && !reason_) {
            reason_ = reason;
        }
        if (ending <= ending_) {
            return;
        }
        if (ending == Ending::afterTick) {
            lastTick_ = ticks_.inProgress();
        }
        ending_ = ending;
        generation_.fetch_add(1, std::memory_order_release);
    }

    mutable std::mutex mutex_;
    RackTicks ticks_;
    Ending ending_ = Ending::none;
    std::uint64_t lastTick_ = 0;  // with afterTick: the tick in progress when it came
    std::optional<record::EndReason> reason_;
    std::optional<record::EndReason> frontEndReason_;
    std::exception_ptr error_;
    std::atomic<std::uint64_t> generation_{0};
};

// One board as its thread's driver sees it.
class RackBoard final : public InterleavedBoard {
  public:
    RackBoard(Rack& rack, Lane& lane, std::size_t slot) : rack_(rack), lane_(lane), slot_(slot) {}

    void setDriverIndex(std::size_t index) { index_ = index; }

    std::optional<depth_check::ResumablePass> nextPass() override;
    void passEnded(std::exception_ptr error) override;
    bool takesNextPass() override;

  private:
    Rack& rack_;
    Lane& lane_;
    std::size_t slot_;
    std::size_t index_ = 0;       // in its thread's driver
    std::uint64_t tick_ = 0;      // of the pass under way
    std::uint64_t lateSeen_ = 0;  // the driver's late count for it before this pass
};

// One thread's share of the boards, on a driver of its own.
class Lane {
  public:
    Lane(Rack& rack, const RackSettings& settings, bool first)
        : rack_(rack), first_(first), driver_(rack.counter, driverSettings(settings)) {}

    void add(std::size_t slot) {
        auto& board = boards_.emplace_back(std::make_unique<RackBoard>(rack_, *this, slot));
        board->setDriverIndex(driver_.add(*board));
        slots_.push_back(slot);
    }

    // Runs the lane's boards until none takes a further pass.
    void run() {
        driver_.run([this] { idle(); });
    }

    // A pass of the lane's has ended: the ending may have changed, and the first lane's
    // upkeep may be due.
    void afterPass() {
        follow();
        if (first_) {
            upkeepIfDue(RackFrontEnd::busyUpkeepEvery);
        }
    }

    // The front end's upkeep, when it is due; the first lane's only.
    void upkeepIfDue(SteadyClock::duration every) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (now - lastUpkeep_ < every) {
            return;
        }
        lastUpkeep_ = now;
        const bool written = rack_.frontEnd.writeOut();
        if (written) {
            rack_.frontEnd.progress(SteadyClock::now());
        }
        if (const std::optional<record::EndReason> reason = afterWriteOut(written, rack_.run)) {
            rack_.end(Ending::afterTick, reason, true);
        }
    }

    const Interleaver& driver() const { return driver_; }
    const std::vector<std::size_t>& slots() const { return slots_; }

  private:
    static InterleaveSettings driverSettings(const RackSettings& settings) {
        InterleaveSettings s;
        s.interval = settings.interval;
        s.spreadStarts = false;  // every board's pass of a tick at the tick
        s.lateGap = std::min<std::chrono::nanoseconds>(minTickGap, settings.interval);
        return s;
    }

    void idle() {
        rack_.checkRequests();
        follow();
        if (first_) {
            upkeepIfDue(RackFrontEnd::upkeepEvery);
        }
    }

    // Stops the driver anew whenever the run's ending has changed.
    void follow() {
        const std::uint64_t generation = rack_.generation();
        if (generation == seen_) {
            return;
        }
        seen_ = generation;
        driver_.stop([this](std::size_t index) { return rack_.keeps(slots_[index]); });
    }

    Rack& rack_;
    bool first_;
    Interleaver driver_;
    std::vector<std::unique_ptr<RackBoard>> boards_;
    std::vector<std::size_t> slots_;  // by the driver's board number
    std::uint64_t seen_ = 0;
    SteadyClock::time_point lastUpkeep_ = SteadyClock::now();
};

std::optional<depth_check::ResumablePass> RackBoard::nextPass() {
    if (!rack_.run.due(slot_)) {
        rack_.finished(slot_);
        return std::nullopt;
    }
    const std::optional<std::uint64_t> tick = rack_.mayBegin(slot_);
    if (!tick) {
        return std::nullopt;
    }
    tick_ = *tick;
    lateSeen_ = lane_.driver().cadence(index_).lateTicks;
    return rack_.run.beginPass(slot_, *rack_.windows[slot_], rack_.library, rack_.counter);
}

// A board whose passes are done, or that left the run, is done at once: the run ends
// with its last pass, not when its next would have been due.
bool RackBoard::takesNextPass() {
    if (rack_.run.due(slot_)) {
        return true;
    }
    rack_.finished(slot_);
    return false;
}

void RackBoard::passEnded(std::exception_ptr error) {
    // The driver counted the pass's start before it began: late if the count grew.
    const bool late = lane_.driver().cadence(index_).lateTicks != lateSeen_;
    const PassResult& result =
        rack_.run.endPass(slot_, *rack_.windows[slot_], rack_.counter, error, late);
    rack_.ended(slot_, tick_, late, result);
    rack_.frontEnd.passDone(slot_, result);
    lane_.afterPass();
}

// Runs every lane, the first on this thread and each other on a thread of its own, until
// all are done. The first lane's thread keeps the front end's upkeep going until the other
// lanes' passes are over. What ends a lane goes to the rack, which ends the others.
void runLanes(Rack& rack, std::vector<std::unique_ptr<Lane>>& lanes) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    std::size_t running = 0;  // other lanes' threads not yet done
    std::vector<std::thread> workers;
    const auto runLane = [&rack](Lane& lane) {
        try {
            lane.run();
        } catch (...) {
            rack.fail(std::current_exception());
        }
    };
    for (std::size_t k = 1; k < lanes.size(); ++k) {
        {
            const std::lock_guard lock(doneMutex);
            ++running;
        }
        try {
            workers.emplace_back([&, k] {
                runLane(*lanes[k]);
                const std::lock_guard lock(doneMutex);
                --running;
                doneChanged.notify_all();
            });
        } catch (...) {
            // No thread for a share of the boards: the run does not go on without them.
            {
                const std::lock_guard lock(doneMutex);
                --running;
            }
            rack.fail(std::current_exception());
            break;
        }
    }
    runLane(*lanes[0]);
    std::unique_lock lock(doneMutex);
    while (running > 0) {
        doneChanged.wait_for(lock, RackFrontEnd::upkeepEvery);
        lock.unlock();
        lanes[0]->upkeepIfDue(RackFrontEnd::upkeepEvery);
        lock.lock();
    }
    lock.unlock();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// How each board kept its clock, how late passes were resumed, and why the run ended.
void takeOutcome(const Rack& rack, const std::vector<std::unique_ptr<Lane>>& lanes,
                 RackOutcome& outcome) {
    for (const auto& lane : lanes) {
        const Interleaver& driver = lane->driver();
        for (std::size_t k = 0; k < lane->slots().size(); ++k) {
            outcome.cadence[lane->slots()[k]] = driver.cadence(k);
        }
        outcome.resumeLateness.merge(driver.resumeLateness());
    }
    if (const std::optional<record::EndReason> reason = rack.frontEndReason()) {
        outcome.reason = *reason;
    } else if (const std::optional<record::EndReason> reason =
                   rack.run.endDue(SteadyClock::now())) {
        outcome.reason = *reason;
    } else {
        outcome.reason = rack.reason().value_or(record::EndReason::error);
    }
}

// What the last passes left goes out; an output gone now ends the run as after the last
// tick.
void writeOutLast(const Run& run, RackFrontEnd& frontEnd, RackOutcome& outcome) {
    if (frontEnd.writeOut()) {
        frontEnd.progress(SteadyClock::now());
    } else if (outcome.reason != record::EndReason::outputClosed) {
        outcome.reason = outputGoneReason(run.stops());
    }
}

}  // namespace

RackOutcome runRack(Run& run, std::span<common::WindowOps* const> windows,
                    board::BoardLibrary& library, board::PerfCounter& counter,
                    const RackSettings& settings, RackFrontEnd& frontEnd) {
    RackOutcome outcome;
    outcome.cadence.resize(windows.size());
    // Stopped before the first pass (during start-up): no pass.
    if (const std::optional<record::EndReason> reason = run.endDue(SteadyClock::now())) {
        outcome.reason = *reason;
        writeOutLast(run, frontEnd, outcome);
        return outcome;
    }
    Rack rack(run, windows, library, counter, frontEnd);
    const std::size_t threads = std::clamp<std::size_t>(settings.threads, 1, windows.size());
    std::vector<std::unique_ptr<Lane>> lanes;
    for (std::size_t k = 0; k < threads; ++k) {
        lanes.push_back(std::make_unique<Lane>(rack, settings, k == 0));
    }
    for (std::size_t slot = 0; slot < windows.size(); ++slot) {
        lanes[slot % threads]->add(slot);
    }
    runLanes(rack, lanes);
    if (const std::exception_ptr error = rack.error()) {
        std::rethrow_exception(error);
    }
    run.setTicks(rack.tickCount());
    takeOutcome(rack, lanes, outcome);
    writeOutLast(run, frontEnd, outcome);
    return outcome;
}

}  // namespace fifo::run
