#pragma once

#include <QCheckBox>

namespace fifo::window {

// A check box that answers a click anywhere in its rectangle, as the form's check
// boxes do, not only on the box and its caption: DifferentialCheck's area is far larger
// than what it draws. A sibling in front of it (doSleep) still takes the clicks in its
// own area.
class AreaCheckBox final : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace fifo::window
