#pragma once

#include <initializer_list>
#include <utility>

#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QPushButton;
class QStyle;

namespace fifo {

// Gives `bar` the window's style `windowStyle`, except that the bar has no keyboard
// mode: neither Alt pressed and let go alone nor a menu closed by Esc leaves it lit,
// holding the focus. In that mode Enter would open a menu and Esc would only end the
// mode, where on a bench Enter is Go and Esc is Stop. Alt+F, Alt+R, Alt+H and the mouse
// still open the menus.
void takeMenuBarOutOfKeyboardMode(QMenuBar& bar, const QStyle& windowStyle);

// A menu item that acts as a press of `button`, enabled with it.
QAction* buttonItem(QMenu* menu, const QString& text, QPushButton* button);

// A checkable menu item, unchecked.
QAction* choice(QMenu* menu, const QString& text);

// A checkable menu item that starts as stored under `key` (unchecked when nothing is),
// and stores what the operator chooses there. Nothing is written until the operator
// chooses: a session that chooses nothing leaves no settings behind.
QAction* keptChoice(QMenu* menu, const QString& text, const QString& key);

// Gives each object its name, by which it is found (findChild) as the stored layout's
// controls are by theirs.
void nameObjects(std::initializer_list<std::pair<QObject*, const char*>> named);

}  // namespace fifo
