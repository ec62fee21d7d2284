#include "window/modal_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace fifo::window {

void openModal(QWidget& window, QDialog* dialog, std::function<void()> refocus) {
    const QPointer<QWidget> focused = window.focusWidget();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, &window,
                     [&window, focused, refocus = std::move(refocus)] {
                         // The dialog had the keys as it closed.
                         if (QApplication::activeWindow() == nullptr) {
                             window.activateWindow();
                         }
                         if (focused && focused->isEnabled() && focused->isVisible()) {
                             focused->setFocus(Qt::OtherFocusReason);
                         } else {
                             refocus();
                         }
                     });
    dialog->open();
    // Where the window has the keys, the dialog takes them, whatever the window manager
    // does.
    if (QApplication::activeWindow() == &window) {
        dialog->activateWindow();
    }
}

}  // namespace fifo::window
