#include <windows.h>

#include <cwchar>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "common/decimal_separator.h"
#include "window/locale_watch.h"

namespace fifo::window {

namespace {

// Windows sends WM_SETTINGCHANGE to every top-level window, with lParam naming the
// section "intl" when the regional settings changed.
class IntlSettingsFilter final : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
            std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"intl") == 0) {
            common::refreshDecimalSeparator();
        }
        return false;  // Qt handles the message as usual
    }
};

}  // namespace

struct LocaleWatch::Impl {
    IntlSettingsFilter filter;
};

LocaleWatch::LocaleWatch() : impl_(std::make_unique<Impl>()) {
    QCoreApplication::instance()->installNativeEventFilter(&impl_->filter);
}

LocaleWatch::~LocaleWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(&impl_->filter);
    }
}

}  // namespace fifo::window
