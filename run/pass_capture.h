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

// A window's operations passed on unchanged, keeping a copy of what the pass in progress
// appends to the results pane and, when asked, the trace pane, for the record of a
// failing pass. A line is copied only once the window has taken it.
class PassCapture final : public WindowOps {
  public:
    // Every operation goes to the window attached last; attach one before the first.
    void attach(WindowOps& window) { window_ = &window; }
    // Forgets the lines of the previous pass. The trace is copied only with `keepTrace`:
    // without a record nothing reads it.
    void begin(bool keepTrace);

    const LineCopy& results() const { return results_; }
    const LineCopy& trace() const { return trace_; }

    int selectedDevice() const override { return window_->selectedDevice(); }
    void clearDevices() override { window_->clearDevices(); }
    void addDevice(std::string_view text) override { window_->addDevice(text); }
    int deviceCount() const override { return window_->deviceCount(); }
    void selectDevice(int index) override { window_->selectDevice(index); }

    int rangeIndex() const override { return window_->rangeIndex(); }
    bool differentialChecked() const override { return window_->differentialChecked(); }
    bool sleepChecked() const override { return window_->sleepChecked(); }

    std::uint64_t passCount() const override { return window_->passCount(); }
    void setPassCount(std::uint64_t count) override { window_->setPassCount(count); }
    bool b16Channel() const override { return window_->b16Channel(); }
    void setB16Channel(bool twoAdcs) override { window_->setB16Channel(twoAdcs); }

    void clearVolts() override { window_->clearVolts(); }
    void appendVolts(std::string_view line) override { window_->appendVolts(line); }
    void appendResults(std::string_view line) override {
        window_->appendResults(line);
        results_.add(line);
    }
    void appendTrace(std::string_view line) override {
        window_->appendTrace(line);
        if (keepTrace_) {
            trace_.add(line);
        }
    }

  private:
    WindowOps* window_ = nullptr;
    bool keepTrace_ = false;
    LineCopy results_;
    LineCopy trace_;
};

}  // namespace fifo::run
