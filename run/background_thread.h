#pragma once

namespace fifo::run {

// Makes the calling thread background work (platform file). The record writer's thread
// is woken by every pass; on a busy machine the scheduler would often run it at once on
// the window's processor, in the middle of the pass that woke it. As background work
// it runs when a processor is free or at its next turn, with its fair share of time,
// so it still keeps up with the passes.
void becomeBackgroundThread();

}  // namespace fifo::run
