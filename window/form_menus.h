#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>

class QMenuBar;
class QPushButton;
class QStyle;

namespace fifo::window {

// Gives `bar` the window's style `windowStyle`, except that the bar has no keyboard
// mode: neither Alt pressed and let go alone nor a menu closed by Esc leaves it lit,
// holding the focus. In that mode Enter would open a menu and Esc would only end the
// mode, where on a bench Enter is Go and Esc is Stop. Alt+F, Alt+R, Alt+H and the mouse
// still open the menus.
void takeMenuBarOutOfKeyboardMode(QMenuBar& bar, const QStyle& windowStyle);

// Each menu and item below gets `name` as its object name, by which it is found
// (findChild) as the stored layout's controls are by theirs.

// A menu of `bar`, titled `title`.
QMenu* addMenu(QMenuBar* bar, const char* name, const QString& title);

// A menu item that calls `slot` on `receiver` when chosen.
template <class Receiver, class Slot>
QAction* addItem(QMenu* menu, const char* name, const QString& text, Receiver* receiver,
                 Slot slot) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QLatin1String(name));
    QObject::connect(item, &QAction::triggered, receiver, slot);
    return item;
}

// A menu item that acts as a press of `button`, enabled with it.
QAction* buttonItem(QMenu* menu, const char* name, const QString& text, QPushButton* button);

// A checkable menu item, unchecked.
QAction* choice(QMenu* menu, const char* name, const QString& text);

// A checkable menu item that starts as stored under `key` (unchecked when nothing is),
// and stores what the operator chooses there. Nothing is written until the operator
// chooses: a session that chooses nothing leaves no settings behind.
QAction* keptChoice(QMenu* menu, const char* name, const QString& text, const QString& key);

}  // namespace fifo::window
