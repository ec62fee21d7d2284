#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/window_ops.h"

namespace fifo::test {

// A window that records everything the logic does to it. Settings are plain fields
// that a test sets before running the logic.
class RecordingWindow : public common::WindowOps {
  public:
    // Settings, as the operator left them.
    int selected = 0;
    int range = 1;
    bool differential = false;
    bool sleep = true;

    // Fields of the form.
    std::uint64_t passes = 0;
    bool twoAdcs = false;

    // Panes.
    std::vector<std::string> devices;
    std::vector<std::string> volts;
    std::vector<std::string> results;
    std::vector<std::string> trace;
    int voltsClears = 0;

    // When set, every pane line is also appended here as "<pane>: <text>", so that
    // tests can check the order of pane writes against library calls.
    std::vector<std::string>* journal = nullptr;

    int selectedDevice() const override { return selected; }
    void clearDevices() override;
    void addDevice(std::string_view text) override;
    int deviceCount() const override { return static_cast<int>(devices.size()); }
    void selectDevice(int index) override { selected = index; }

    common::PassSettings settings() const override { return {range, differential, sleep}; }

    std::uint64_t passCount() const override { return passes; }
    void setPassCount(std::uint64_t count) override { passes = count; }
    bool b16Channel() const override { return twoAdcs; }
    void setB16Channel(bool value) override { twoAdcs = value; }

    void clearVolts() override;
    void appendVolts(std::string_view line) override;
    void appendResults(std::string_view line) override;
    void appendTrace(std::string_view line) override;
};

// Does nothing with what it is given; for benchmarks of the logic alone.
class NullWindow : public common::WindowOps {
  public:
    int selectedDevice() const override { return selected; }
    void clearDevices() override {}
    void addDevice(std::string_view) override {}
    int deviceCount() const override { return 0; }
    void selectDevice(int) override {}
    common::PassSettings settings() const override { return {1, false, true}; }
    std::uint64_t passCount() const override { return passes; }
    void setPassCount(std::uint64_t count) override { passes = count; }
    bool b16Channel() const override { return twoAdcs; }
    void setB16Channel(bool) override {}
    void clearVolts() override {}
    void appendVolts(std::string_view line) override { chars += line.size(); }
    void appendResults(std::string_view line) override { chars += line.size(); }
    void appendTrace(std::string_view line) override { chars += line.size(); }

    int selected = 0;
    bool twoAdcs = true;
    std::uint64_t passes = 0;
    std::size_t chars = 0;  // keeps the appends from being optimised away
};

}  // namespace fifo::test
