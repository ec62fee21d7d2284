#pragma once

class QKeyEvent;
class QPushButton;

namespace fifo::window {

// Enter (Go) and Esc (Stop) as the form's controls take them: not with Shift, Ctrl or
// Alt held, and a disabled button answers neither; `focused`, a push button with the
// focus, takes Enter itself. False, the event untouched, for any other key.
bool pressRunKey(QKeyEvent& event, QPushButton& go, QPushButton& stop, QPushButton* focused);

// A key that the Readings Chart's controls did not take: Enter, Esc, Alt+G and Alt+S
// act on the form as from its controls. False for any other key.
bool pressChartKey(QKeyEvent& event, QPushButton& go, QPushButton& stop);

}  // namespace fifo::window
