#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace fifo::window {

// Opens `dialog`, modal to `window` while it is open and deleted when it closes. When it
// closes, the keys come back to `window`, as they do under every window manager, and the
// focus to the control that had it, so that Enter and Esc do as before; `refocus` puts
// the focus when that control is gone, disabled or hidden.
void openModal(QWidget& window, QDialog* dialog, std::function<void()> refocus);

}  // namespace fifo::window
