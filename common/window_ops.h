#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fifo::common {

// What the logic (discovery and the test pass) may do to the window, in four roles. The
// window implements all four (WindowOps); the console front end, the pass's capture and
// the tests implement the roles they serve. Until the window exists, any object that
// offers them serves.

// The device list (DeviceCombo). Item k is board index k.
class DeviceList {
  public:
    virtual int selectedDevice() const = 0;  // -1 when nothing is selected
    virtual void clearDevices() = 0;
    virtual void addDevice(std::string_view text) = 0;
    virtual int deviceCount() const = 0;
    virtual void selectDevice(int index) = 0;

  protected:
    ~DeviceList() = default;
};

// The operator's settings as a pass reads them.
struct PassSettings {
    int rangeIndex = 1;         // selected item of the Range group, 0-7
    bool differential = false;  // DifferentialCheck
    bool sleep = true;          // doSleep

    bool operator==(const PassSettings&) const = default;
};

// Where the settings are read: a pass reads them anew at each point its steps name
// (the range at its start, the input mode once, doSleep at each conversion start), so
// that a setting changed between passes counts from the next one.
class SettingsSource {
  public:
    virtual PassSettings settings() const = 0;

  protected:
    ~SettingsSource() = default;
};

// The fields of the form that the logic reads and writes. They are kept only here:
// passCount is the number of the board's last pass, never reset; b16Channel is set by
// identification and read by every pass.
class FormState {
  public:
    virtual std::uint64_t passCount() const = 0;
    virtual void setPassCount(std::uint64_t count) = 0;
    virtual bool b16Channel() const = 0;
    virtual void setB16Channel(bool twoAdcs) = 0;

  protected:
    ~FormState() = default;
};

// The output panes. Texts are UTF-8. A text that begins with "\r\n" is shown as an
// empty line followed by the rest.
class Panes {
  public:
    virtual void clearVolts() = 0;                          // VoltsList
    virtual void appendVolts(std::string_view line) = 0;    // VoltsList
    virtual void appendResults(std::string_view line) = 0;  // Memo1
    virtual void appendTrace(std::string_view line) = 0;    // Memo2

  protected:
    ~Panes() = default;
};

// All four roles in one object, as the window and the console's board windows offer
// them.
class WindowOps : public DeviceList, public SettingsSource, public FormState, public Panes {
  public:
    virtual ~WindowOps() = default;
};

}  // namespace fifo::common
