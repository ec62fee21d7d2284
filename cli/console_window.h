#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_ops.h"

namespace fifo::cli {

// Which panes the console prints. Device list entries count as a pane of their own
// for the prefix rule only when several panes are shown.
struct PaneSelection {
    bool results = true;    // Memo1
    bool trace = false;     // Memo2
    bool readings = false;  // VoltsList
    bool devices = false;   // DeviceCombo entries

    int count() const { return int{results} + int{trace} + int{readings}; }
};

// The operator's settings, fixed for the whole run.
struct ConsoleSettings {
    int range = 1;
    bool differential = false;
    bool sleep = true;
};

// The window operations on a console. Every line appended to a shown pane becomes one
// output line, in order. A text that begins with "\r\n" prints an empty line first.
// With more than one pane shown, every printed line, the empty one included, starts
// with the pane's control name and a tab, so that each pane can be cut out of the
// output again (grep '^Memo2<TAB>').
//
// Output is collected in memory and written by flush(), so that a pass costs one write
// however many lines it has.
class ConsoleWindow final : public WindowOps {
  public:
    ConsoleWindow(std::FILE* out, PaneSelection panes, ConsoleSettings settings);

    int selectedDevice() const override { return selected_; }
    void clearDevices() override;
    void addDevice(std::string_view text) override;
    int deviceCount() const override { return static_cast<int>(devices_.size()); }
    // Any index is kept, also one beyond the list: the console lets the operator run on
    // a board index the library did not report, as the window runs on index -1.
    void selectDevice(int index) override { selected_ = index; }

    int rangeIndex() const override { return settings_.range; }
    bool differentialChecked() const override { return settings_.differential; }
    bool sleepChecked() const override { return settings_.sleep; }

    std::uint64_t passCount() const override { return passCount_; }
    void setPassCount(std::uint64_t count) override { passCount_ = count; }
    bool b16Channel() const override { return b16Channel_; }
    void setB16Channel(bool twoAdcs) override { b16Channel_ = twoAdcs; }

    void clearVolts() override {}
    void appendVolts(std::string_view line) override;
    void appendResults(std::string_view line) override;
    void appendTrace(std::string_view line) override;

    // Device list entry `index` as added ("[k] name"), or empty when there is none.
    std::string deviceEntry(int index) const;
    bool hasPending() const { return !pending_.empty(); }

    // A line of the front end's own (not a pane's), never prefixed.
    void appendPlain(std::string_view line);
    // Writes what was collected and flushes the stream. False when the stream failed.
    bool flush();

  private:
    void print(bool shown, std::string_view controlName, std::string_view text);
    void line(std::string_view controlName, std::string_view text);

    std::FILE* out_;
    PaneSelection panes_;
    bool prefixed_;
    ConsoleSettings settings_;

    std::vector<std::string> devices_;
    int selected_ = -1;
    std::uint64_t passCount_ = 0;
    bool b16Channel_ = false;

    std::string pending_;
};

}  // namespace fifo::cli
