#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
//
// Threads: the boards of a rack run may write from several threads. Lines are added
// whole, and the lines of one pass (appendLines) as one piece, so that no line is torn
// and no pass's lines are split up by another's. flush() belongs to the thread that made
// the output; another thread that adds lines while more than maxPending bytes wait for
// it waits until they are written, as a pass waited for a slow terminal before.
class ConsoleOutput {
  public:
    ConsoleOutput(std::FILE* out, PaneSelection panes, bool boardTagged);

    const PaneSelection& panes() const { return panes_; }
    bool boardTagged() const { return boardTagged_; }

    // A text of pane `controlName` of the board tagged `tag` (empty or "B3\t").
    void pane(std::string_view tag, bool shown, std::string_view controlName,
              std::string_view text);
    // The same text, formatted as pane() adds it, appended to `lines` instead.
    void formatPane(std::string& lines, std::string_view tag, bool shown,
                    std::string_view controlName, std::string_view text) const;
    // Lines made by formatPane, added in one piece; `lines` is left empty.
    void appendLines(std::string& lines);
    // A line of the front end's own (not a pane's), never prefixed.
    void appendPlain(std::string_view line);
    bool hasPending() const;
    // Forgets what was collected and not yet written.
    void discard();
    // Writes what was collected and flushes the stream. False when the stream failed,
    // and from then on: the system's reason is error().
    bool flush();
    std::string error() const;

    static constexpr std::size_t maxPending = 16 * 1024 * 1024;

  private:
    void line(std::string& into, std::string_view tag, std::string_view controlName,
              std::string_view text) const;

    std::FILE* out_;
    PaneSelection panes_;
    bool boardTagged_;
    bool paneNamed_;
    std::thread::id flusher_;

    mutable std::mutex mutex_;
    std::condition_variable written_;  // pending_ was taken for writing, or dropped
    std::string pending_;
    std::string error_;
};

// "B3\t": what starts every line of board 3 in a run of several boards.
std::string boardTag(int index);

// The window operations of one board on the console: its own pass count, ADC count and
// device selection, the operator's settings fixed for the whole run, and its lines
// written to the shared output under its tag.
class ConsoleWindow final : public common::WindowOps {
  public:
    // `tag` starts every line of this board (empty outside a run of several boards).
    ConsoleWindow(ConsoleOutput& out, common::PassSettings settings, std::string tag = {});

    int selectedDevice() const override { return selected_; }
    void clearDevices() override;
    // In a run of several boards, entry k is printed under board k's tag.
    void addDevice(std::string_view text) override;
    int deviceCount() const override { return static_cast<int>(devices_.size()); }
    // Any index is kept, also one beyond the list: the console lets the operator run on
    // a board index the library did not report, as the window runs on index -1.
    void selectDevice(int index) override { selected_ = index; }

    common::PassSettings settings() const override { return settings_; }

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

    // From now on the board's lines are held back until release(), which adds them to
    // the output in one piece: a rack run releases each pass's lines when the pass is
    // over, so that passes that run at once do not mix their lines.
    void holdLines() { holding_ = true; }
    void release() { out_.appendLines(held_); }

  private:
    void pane(bool shown, std::string_view controlName, std::string_view text);

    ConsoleOutput& out_;
    common::PassSettings settings_;
    std::string tag_;
    bool holding_ = false;
    std::string held_;

    std::vector<std::string> devices_;
    int selected_ = -1;
    std::uint64_t passCount_ = 0;
    bool b16Channel_ = false;
};

}  // namespace fifo::cli
