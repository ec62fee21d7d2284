#pragma once

#include <coroutine>
#include <cstdint>

namespace fifo::depth_check {

// Where a resumable pass gives its thread back to whoever drives it.
enum class PassYield {
    // Only at a wait that is not over when the pass reaches it: the driver waits the
    // deadline out and resumes it. A pass alone on its thread, as runPass drives it.
    whenWaiting,
    // At every wait, over or not, and after every busy poll that found its ADC busy, so
    // that one thread can take turns among the passes of many boards.
    always,
};

// One FIFO depth test pass as a computation that stops at its waits (the 30 us after
// the FIFO reset, after each start, after the depth read and after each word read, and
// between busy polls) and is resumed by its driver, which may run other work between.
// It makes the same register accesses in the same order, writes the same lines and
// finds the same outcome as the pass run in one go; only how many busy polls a stuck
// conversion gets depends on how often it is resumed.
//
// The waits are "at least" waits: the driver resumes the pass only once the performance
// counter has reached deadline() (counterReached). An exception that ends the pass (from
// the library or the window operations) comes out of the resume() that ran into it; it
// ends this pass only. Destroying a pass that is not done abandons it, releasing what
// it holds.
class ResumablePass {
  public:
    struct promise_type;

    // No pass: done from the start.
    ResumablePass() = default;
    ResumablePass(ResumablePass&& other) noexcept;
    ResumablePass& operator=(ResumablePass&& other) noexcept;
    ResumablePass(const ResumablePass&) = delete;
    ResumablePass& operator=(const ResumablePass&) = delete;
    ~ResumablePass();

    // The pass has ended, normally or by an exception.
    bool done() const;
    // The counter reading that the pass waits for; the next resume() may come once the
    // counter has reached it. Set by every resume() that leaves the pass not done.
    std::int64_t deadline() const;
    // The first call begins the pass (its first register access); each runs it on to its
    // next wait or to its end. Rethrows the exception that ended the pass, if one did;
    // the pass is then done. Not to be called once done.
    void resume();

  private:
    friend struct promise_type;
    explicit ResumablePass(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

    std::coroutine_handle<promise_type> handle_;
};

}  // namespace fifo::depth_check
