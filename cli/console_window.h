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

// The program's standard output, shared by the windows of every board. Every line
// appended to a shown pane becomes one output line, in order. A text that begins with
// "\r\n" prints an empty line first. With more than one pane shown, or in a run of
// several boards, every printed line, the empty one included, starts with the pane's
// control name and a tab, so that each pane can be cut out of the output again
// (grep '^Memo2<TAB>'); in a run of several boards the board's tag ("B3<TAB>") comes
// before it.
//
// Output is collected in memory and written by flush(), so that a tick costs one
// write however many lines its passes have.
class ConsoleOutput {
  public:
    ConsoleOutput(std::FILE* out, PaneSelection panes, bool boardTagged);

    const PaneSelection& panes() const { return panes_; }
    bool boardTagged() const { return boardTagged_; }

    // A text of pane `controlName` of the board tagged `tag` (empty or "B3\t").
    void pane(std::string_view tag, bool shown, std::string_view controlName,
              std::string_view text);
    // A line of the front end's own (not a pane's), never prefixed.
    void appendPlain(std::string_view line);
    bool hasPending() const { return !pending_.empty(); }
    // Forgets what was collected and not yet written.
    void discard() { pending_.clear(); }
    // Writes what was collected and flushes the stream. False when the stream failed,
    // and from then on: the system's reason is error().
    bool flush();
    const std::string& error() const { return error_; }

  private:
    void line(std::string_view tag, std::string_view controlName, std::string_view text);

    std::FILE* out_;
    PaneSelection panes_;
    bool boardTagged_;
    bool paneNamed_;
    std::string pending_;
    std::string error_;
};

// "B3\t": what starts every line of board 3 in a run of several boards.
std::string boardTag(int index);

// The window operations of one board on the console: its own pass count, ADC count and
// device selection, the operator's settings fixed for the whole run, and its lines
// written to the shared output under its tag.
class ConsoleWindow final : public WindowOps {
  public:
    // `tag` starts every line of this board (empty outside a run of several boards).
    ConsoleWindow(ConsoleOutput& out, PassSettings settings, std::string tag = {});

    int selectedDevice() const override { return selected_; }
    void clearDevices() override;
    // In a run of several boards, entry k is printed under board k's tag.
    void addDevice(std::string_view text) override;
    int deviceCount() const override { return static_cast<int>(devices_.size()); }
    // Any index is kept, also one beyond the list: the console lets the operator run on
    // a board index the library did not report, as the window runs on index -1.
    void selectDevice(int index) override { selected_ = index; }

    PassSettings settings() const override { return settings_; }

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

  private:
    ConsoleOutput& out_;
    PassSettings settings_;
    std::string tag_;

    std::vector<std::string> devices_;
    int selected_ = -1;
    std::uint64_t passCount_ = 0;
    bool b16Channel_ = false;
};

}  // namespace fifo::cli
