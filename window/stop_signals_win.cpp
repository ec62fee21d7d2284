#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "window/stop_signals.h"

namespace fifo::window {

namespace {

// WM_ENDSESSION with wParam TRUE: the session ends, and the system ends the process once
// the message is handled; Qt's own handling only announces aboutToQuit. The run is ended
// here, on the user-interface thread, before the message goes on to Qt.
class SessionEndFilter final : public QAbstractNativeEventFilter {
  public:
    explicit SessionEndFilter(StopSignals::Stop stop) : stop_(std::move(stop)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE && !stopped_) {
            stopped_ = true;
            stop_(record::EndReason::terminated, 0);
        }
        return false;  // Qt handles the message as usual
    }

  private:
    StopSignals::Stop stop_;
    bool stopped_ = false;
};

}  // namespace

struct StopSignals::Impl {
    explicit Impl(Stop stop) : filter(std::move(stop)) {}
    SessionEndFilter filter;
};

StopSignals::StopSignals(Stop stop) : impl_(std::make_unique<Impl>(std::move(stop))) {
    QCoreApplication::instance()->installNativeEventFilter(&impl_->filter);
}

StopSignals::~StopSignals() {
    QCoreApplication::instance()->removeNativeEventFilter(&impl_->filter);
}

}  // namespace fifo::window
