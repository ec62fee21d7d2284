#include "window/run_keys.h"

#include <QKeyEvent>
#include <QPushButton>

namespace fifo::window {

bool pressRunKey(QKeyEvent& event, QPushButton& go, QPushButton& stop, QPushButton* focused) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const bool escape = event.key() == Qt::Key_Escape;
    if (!enter && !escape) {
        return false;
    }
    event.accept();
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if ((event.modifiers() & held) != 0) {
        return true;
    }
    QPushButton* target = escape ? &stop : &go;
    if (enter && focused != nullptr) {
        target = focused;
    }
    if (target->isEnabled()) {
        target->click();
    }
    return true;
}

bool pressChartKey(QKeyEvent& event, QPushButton& go, QPushButton& stop) {
    if (pressRunKey(event, go, stop, nullptr)) {
        return true;
    }
    // Go's and Stop's mnemonics belong to the form's window, whose shortcuts do not reach
    // another window: here they are pressed as a mnemonic presses them, and as there only
    // with Alt alone and only when enabled.
    constexpr Qt::KeyboardModifiers chord =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    QPushButton* target = event.key() == Qt::Key_G   ? &go
                          : event.key() == Qt::Key_S ? &stop
                                                     : nullptr;
    if (target == nullptr || (event.modifiers() & chord) != Qt::AltModifier) {
        return false;
    }
    event.accept();
    if (target->isEnabled()) {
        target->animateClick();
    }
    return true;
}

}  // namespace fifo::window
