#pragma once

#include <cstdint>

#include <QString>

#include "window/pane_store.h"

namespace fifo::window {

class TextPane;

// Puts the trace pane's cursor on pass `pass`'s PASS header and scrolls it into view.
// Empty when done, else why not: the pane is hidden during a run, and keeps only its
// last lines.
QString showPassInTrace(TextPane& trace, std::uint64_t pass);

// Where the PASS header of the pass that wrote the trace pane's last batch stands: that
// batch opens with it, after the empty line that the header's leading line break makes.
PaneStore::Place lastPassHeader(const TextPane& trace);

}  // namespace fifo::window
