#pragma once

#include <cstdint>
#include <string_view>

#include <QStringList>
#include <QWidget>

#include "common/window_ops.h"

class QListWidget;
class QPlainTextEdit;

namespace fifo::bench {

// The three panes done the naive way, for comparison with TMainForm's: a list box that
// is cleared and refilled item by item, and two plain text edits, unbounded, with undo
// on, that get one appendPlainText per line. Same places, sizes and fonts as the
// window's panes; the trace pane is hidden, as during a run. Settings are those of the
// window at start-up on a two-ADC board: board 0, range code 1, single-ended, doSleep.
class NaiveWindow final : public common::WindowOps {
  public:
    NaiveWindow();
    ~NaiveWindow() override;

    QWidget& widget() { return top_; }
    QStringList voltsLines() const;
    bool resultsEmpty() const;
    // The last `count` lines of the trace pane.
    QStringList lastTraceLines(int count) const;

    int selectedDevice() const override { return 0; }
    void clearDevices() override {}
    void addDevice(std::string_view) override {}
    int deviceCount() const override { return 1; }
    void selectDevice(int) override {}

    common::PassSettings settings() const override { return {1, false, true}; }

    std::uint64_t passCount() const override { return passCount_; }
    void setPassCount(std::uint64_t count) override { passCount_ = count; }
    bool b16Channel() const override { return true; }
    void setB16Channel(bool) override {}

    void clearVolts() override;
    void appendVolts(std::string_view line) override;
    void appendResults(std::string_view line) override;
    void appendTrace(std::string_view line) override;

  private:
    QWidget top_;
    QListWidget* volts_;
    QPlainTextEdit* results_;
    QPlainTextEdit* trace_;
    std::uint64_t passCount_ = 0;
};

}  // namespace fifo::bench
