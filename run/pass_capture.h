#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_ops.h"
#include "run/record_entry.h"

namespace fifo::run {

// Lines of one pane as shown: a text that begins with "\r\n" is an empty line and the
// rest. Consecutive identical lines are kept once, with their count: a conversion that
// stays busy leaves some 12,000 identical poll lines in a pass's trace, which cost
// neither memory nor a record's bytes that way. Kept in one buffer that is reused from
// pass to pass, so that collecting a pass's lines allocates nothing once the buffer has
// grown to a pass's size; a buffer grown far beyond that is given back by clear().
class LineCopy {
  public:
    void add(std::string_view text);
    void clear();
    bool empty() const { return ends_.empty(); }
    std::vector<LineRun> lines() const;

  private:
    void push(std::string_view line);

    std::string text_;
    std::vector<std::size_t> ends_;       // where each kept line ends in text_
    std::vector<std::uint64_t> repeats_;  // how many times in a row it came
};

// A window's panes passed on unchanged, keeping a copy of what the pass in progress
// appends to the results pane and, when asked, the trace pane, for the record of a
// failing pass. A line is copied only once the window has taken it.
class PassCapture final : public common::Panes {
  public:
    // Every line goes to the panes attached last; attach them before the first.
    void attach(common::Panes& panes) { panes_ = &panes; }
    // Forgets the lines of the previous pass. The trace is copied only with `keepTrace`:
    // without a record nothing reads it.
    void begin(bool keepTrace);

    const LineCopy& results() const { return results_; }
    const LineCopy& trace() const { return trace_; }

    void clearVolts() override { panes_->clearVolts(); }
    void appendVolts(std::string_view line) override { panes_->appendVolts(line); }
    void appendResults(std::string_view line) override {
        panes_->appendResults(line);
        results_.add(line);
    }
    void appendTrace(std::string_view line) override {
        panes_->appendTrace(line);
        if (keepTrace_) {
            trace_.add(line);
        }
    }

  private:
    common::Panes* panes_ = nullptr;
    bool keepTrace_ = false;
    LineCopy results_;
    LineCopy trace_;
};

}  // namespace fifo::run
