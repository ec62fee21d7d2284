#pragma once

#include <memory>
#include <vector>

#include <QRect>
#include <QSize>

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QMainWindow;
class QWidget;

namespace Ui {
class TMainForm;
}

namespace fifo::window {

// Keeps the stored layout's controls in place relative to the client area's edges as
// the window is resized: each at its design place, moved or stretched by how much the
// client area differs from its design size.
class ControlLayout {
  public:
    // How a control follows the client area's edges.
    enum Follow { stretchHeight = 1, stretchWidth = 2, followBottom = 4 };

    // `clientArea` at its design size, as the stored layout made it.
    explicit ControlLayout(const QWidget& clientArea);

    // `control` as it stands now, following the edges as `follow` (a set of Follow).
    void anchor(QWidget* control, int follow);
    // Every anchored control in place for the client area's size now.
    void place(const QWidget& clientArea) const;

    QSize designSize() const { return designSize_; }

  private:
    struct Anchored {
        QWidget* widget;
        QRect design;
        int follow;
    };

    QSize designSize_;
    std::vector<Anchored> anchored_;
};

// The stored layout's controls of the form `window`, in `clientArea`, made ready: the window's and
// the panes' fonts, the Range group's ids and Tab stop, the captions drawn whole, the readings
// list's item height; and their places kept on resize, from the client area's design size.
std::unique_ptr<ControlLayout> layOutControls(QWidget& window, const QWidget& clientArea,
                                              const Ui::TMainForm& ui);

// The client area keeps its design size; the window grows by the bars. A bar's height
// as laid out can differ from its size hint by a pixel (the menu bar's Windows style),
// so the window is then corrected by what the layout gave the client area.
void fitToClientArea(QMainWindow& window, const QWidget& clientArea, QSize designSize);

// The face colour of buttons behind every control of `window` and its client area.
void paintButtonFace(QWidget& window, QWidget& clientArea);

// Draws `box`'s caption whole and its frame line clear of the controls inside, the
// first of which starts `firstChildTop` pixels below the box's top.
void placeCaption(QGroupBox* box, int firstChildTop);

// The Range group's items get their range codes (0-7) as ids, in `items`' order, and the
// group is one stop in the Tab order, at its selected item; the arrow keys move within
// it.
void setUpRangeGroup(QButtonGroup& group, QAbstractButton* const (&items)[8]);

}  // namespace fifo::window
