#pragma once

#include <QFont>

// The form's fonts, 11 pixels high and fixed-pitch: the first of the families the form
// names that is installed, else an installed family that really draws monospace. The
// benchmark's naive panes take the same fonts, so that the two are compared alike.
namespace fifo::window {

// The window and its text panes (Memo1, Memo2): Consolas, else Inconsolata, else Lucida
// Console.
QFont textPaneFont();
// The readings list (VoltsList): Lucida Console, else Consolas, else Inconsolata.
QFont readingsFont();

}  // namespace fifo::window
