#pragma once

#include <cstdint>
#include <string_view>

#include <QStringList>

#include "common/window_ops.h"
#include "window/pane_store.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace fifo::window {

class ReadingsList;
class TextPane;

// The lines bound for the readings list, the results pane and the trace pane. While a
// handler runs (a Collecting lives) they are collected, and handed to the panes once,
// when the outermost Collecting goes, also when the handler ends with an exception;
// outside a handler each line reaches its pane at once.
class PaneOutput {
  public:
    PaneOutput(ReadingsList& volts, TextPane& results, TextPane& trace);

    void clearVolts();
    // A line break inside a text starts a further item, as in the text panes.
    void appendVolts(std::string_view line);
    void appendResults(std::string_view line);
    void appendTrace(std::string_view line);

    // One results line for an error that ended a handler's work early; nothing when
    // memory runs out while saying it.
    void reportError(std::string_view what) noexcept;
    // "Error, <failed>: <what>" for the exception being handled; only in a catch block.
    void reportCurrentError(std::string_view failed) noexcept;

    // Collects the output while it lives. A count left above zero would keep every
    // later line from the panes, so the last one hands over whatever happens.
    class Collecting {
      public:
        explicit Collecting(PaneOutput& output);
        ~Collecting();
        Collecting(const Collecting&) = delete;
        Collecting& operator=(const Collecting&) = delete;

      private:
        PaneOutput& output_;
    };

  private:
    void handOver();
    void flushOutsideHandler();

    ReadingsList& volts_;
    TextPane& results_;
    TextPane& trace_;
    LineBatch pendingResults_;
    LineBatch pendingTrace_;
    QStringList pendingVolts_;
    bool voltsReplaced_ = false;
    int collecting_ = 0;
};

// The window operations of the form, through which discovery and the pass reach it: the
// device list, the settings controls, the form's fields passCount and b16Channel, and
// the panes through `output`. Everything must outlive it.
class FormOps final : public common::WindowOps {
  public:
    struct Controls {
        QComboBox& devices;
        QButtonGroup& range;  // the checked item's id is its range code
        QCheckBox& differential;
        QCheckBox& doSleep;
    };
    FormOps(Controls controls, std::uint64_t& passCount, bool& b16Channel, PaneOutput& output);

    int selectedDevice() const override;
    void clearDevices() override;
    void addDevice(std::string_view text) override;
    int deviceCount() const override;
    void selectDevice(int index) override;

    common::PassSettings settings() const override;

    std::uint64_t passCount() const override { return passCount_; }
    void setPassCount(std::uint64_t count) override { passCount_ = count; }
    bool b16Channel() const override { return b16Channel_; }
    void setB16Channel(bool twoAdcs) override { b16Channel_ = twoAdcs; }

    void clearVolts() override { output_.clearVolts(); }
    void appendVolts(std::string_view line) override { output_.appendVolts(line); }
    void appendResults(std::string_view line) override { output_.appendResults(line); }
    void appendTrace(std::string_view line) override { output_.appendTrace(line); }

  private:
    Controls controls_;
    std::uint64_t& passCount_;
    bool& b16Channel_;
    PaneOutput& output_;
};

}  // namespace fifo::window
