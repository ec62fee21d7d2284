#pragma once

#include <memory>

namespace fifo::window {

// Re-reads the decimal separator whenever the system announces a change of its
// international settings, for as long as it lives (Windows: WM_SETTINGCHANGE with
// "intl"; elsewhere the user's locale is fixed for the life of the process). Needs
// the application object. The window also re-reads on Qt's LocaleChange event.
class LocaleWatch {
  public:
    LocaleWatch();
    ~LocaleWatch();
    LocaleWatch(const LocaleWatch&) = delete;
    LocaleWatch& operator=(const LocaleWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fifo::window
