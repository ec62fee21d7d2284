#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fifo {

// What the logic (discovery and the test pass) may do to the window. The window
// implements it; the console front end and the tests supply their own.
//
// Texts are UTF-8. A text that begins with "\r\n" is shown as an empty line
// followed by the rest.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    // Device list (DeviceCombo). Item k is board index k.
    virtual int selectedDevice() const = 0;  // -1 when nothing is selected
    virtual void clearDevices() = 0;
    virtual void addDevice(std::string_view text) = 0;
    virtual int deviceCount() const = 0;
    virtual void selectDevice(int index) = 0;

    // Settings.
    virtual int rangeIndex() const = 0;  // selected item of the Range group, 0-7
    virtual bool differentialChecked() const = 0;
    virtual bool sleepChecked() const = 0;  // the doSleep box

    // Fields of the form.
    virtual std::uint64_t passCount() const = 0;
    virtual void setPassCount(std::uint64_t count) = 0;
    virtual bool b16Channel() const = 0;
    virtual void setB16Channel(bool twoAdcs) = 0;

    // Output panes.
    virtual void clearVolts() = 0;                         // VoltsList
    virtual void appendVolts(std::string_view line) = 0;   // VoltsList
    virtual void appendResults(std::string_view line) = 0; // Memo1
    virtual void appendTrace(std::string_view line) = 0;   // Memo2
};

}  // namespace fifo
