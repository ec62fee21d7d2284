/*
 * Readies the form's fixed-position controls and keeps them placed when the window changes size.
 * layOutControls sets fonts first, then the Range group, then the captions, and last records each
 * anchored control's geometry in a ControlLayout. From then on place() computes every position
 * from that recorded geometry. The client area must therefore still have its design size when
 * layOutControls runs.
 */
#include "window/form_layout.h"

#include <algorithm>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWidget>

#include "ui_MainUnit.h"
#include "window/pane_fonts.h"
#include "window/readings_list.h"
#include "window/text_pane.h"

namespace fifo::window {

namespace {

constexpr int voltsItemPixels = 11;

}  // namespace

ControlLayout::ControlLayout(const QWidget& clientArea) : designSize_(clientArea.size()) {}

// The geometry is copied here and serves as the base for every later place(), so a control must be
// anchored before it is moved or resized.
void ControlLayout::anchor(QWidget* control, int follow) {
    anchored_.push_back({control, control->geometry(), follow});
}

void ControlLayout::place(const QWidget& clientArea) const {
    // Differences are taken from the design size, not from the last size, so repeated resizing
    // adds up no drift. With a design width of 400 and a present width of 460, dw is 60 and a
    // stretched control designed 150 wide becomes 210.
    const int dw = clientArea.width() - designSize_.width();
    const int dh = clientArea.height() - designSize_.height();
    for (const Anchored& a : anchored_) {
        QRect r = a.design;
        if ((a.follow & stretchWidth) != 0) {
            r.setWidth(std::max(0, r.width() + dw));
        }
        if ((a.follow & stretchHeight) != 0) {
            // A client area smaller than designed makes dh negative; a control 50 high with dh at
            // -80 gets height 0, not -30.
            r.setHeight(std::max(0, r.height() + dh));
        }
        if ((a.follow & followBottom) != 0) {
            r.moveTop(r.top() + dh);
        }
        a.widget->setGeometry(r);
    }
}

std::unique_ptr<ControlLayout> layOutControls(QWidget& window, const QWidget& clientArea,
                                              const Ui::TMainForm& ui) {
    const QFont text = textPaneFont();
    // The fonts come before the captions: the group boxes inherit the window's font, and
    // placeCaption measures with it.
    window.setFont(text);
    ui.Memo1->setFont(text);
    ui.Memo2->setFont(text);
    ui.VoltsList->setFont(readingsFont());
    // The item's index is its range code.
    QAbstractButton* const items[8] = {
        ui.RangeItem0, ui.RangeItem1, ui.RangeItem2, ui.RangeItem3,
        ui.RangeItem4, ui.RangeItem5, ui.RangeItem6, ui.RangeItem7,
    };
    // The ids must be set before button(0) is asked for below, since that call finds the item by
    // its id.
    setUpRangeGroup(*ui.RangeButtons, items);
    placeCaption(ui.GroupBox1, ui.DeviceCombo->y());
    placeCaption(ui.RangeRadios, ui.RangeButtons->button(0)->y());
    ui.VoltsList->setItemHeight(voltsItemPixels);

    auto layout = std::make_unique<ControlLayout>(clientArea);
    layout->anchor(ui.Panel1, ControlLayout::stretchHeight);
    layout->anchor(ui.Panel2, ControlLayout::followBottom);
    layout->anchor(ui.Memo1, ControlLayout::stretchHeight);
    layout->anchor(ui.Memo2, ControlLayout::stretchWidth | ControlLayout::stretchHeight);
    return layout;
}

void fitToClientArea(QMainWindow& window, const QWidget& clientArea, QSize designSize) {
    window.resize(designSize.width(), designSize.height() +
                                          window.menuBar()->heightForWidth(designSize.width()) +
                                          window.statusBar()->sizeHint().height());
    // Activating the layout applies it at once, so the client area's size read next is the real
    // one. If the first resize gave 443 for a design height of 400 and the client area got 399,
    // the window is set to 444.
    window.layout()->activate();
    window.resize(window.size() + designSize - clientArea.size());
}

void paintButtonFace(QWidget& window, QWidget& clientArea) {
    window.setAutoFillBackground(true);
    QPalette face = window.palette();
    // The Window role is what auto-filled backgrounds are painted with; placeCaption's
    // palette(window) behind a title follows it too.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    window.setPalette(face);
    clientArea.setAutoFillBackground(true);
}

void placeCaption(QGroupBox* box, int firstChildTop) {
    // The form's frames are tight: DeviceCombo starts 11 pixels below the top of its
    // frame. As in the form, the caption sits at the frame's top left and the frame line
    // runs through the middle of the caption's capitals, behind it; the caption's
    // baseline is put as low as the first control below it allows, with its glyphs
    // whole. The empty space above the glyphs may lie above the frame's top edge.
    const QFontMetrics metrics(box->font());
    const QRect ink = metrics.tightBoundingRect(box->title());  // relative to the baseline
    // Example: with ascent 10, first control at 11 and ink reaching 2 below the baseline, the
    // baseline is min(10, 11 - 1 - 2) = 8. With a capital height of 7 the frame line is at 8 - 3 =
    // 5, and the title's top at 8 - 10 = -2.
    int baseline = std::min(metrics.ascent(), firstChildTop - 1 - ink.bottom());
    // Whole glyphs take precedence: when there is too little room, the caption may reach into the
    // first control but is not cut off at the top.
    baseline = std::max(baseline, -ink.top());
    const int frameTop = std::max(0, baseline - metrics.capHeight() / 2);
    const QString name = box->objectName();
    box->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: 1px solid palette(mid); "
                                      "border-radius: 2px; margin-top: %2px; }"
                                      "QGroupBox#%1::title { subcontrol-origin: margin; "
                                      "subcontrol-position: top left; left: 8px; top: %3px; "
                                      "padding: 0px 2px; background-color: palette(window); }")
                           .arg(name)
                           .arg(frameTop)
                           .arg(baseline - metrics.ascent()));
}

void setUpRangeGroup(QButtonGroup& group, QAbstractButton* const (&items)[8]) {
    for (int i = 0; i < 8; ++i) {
        group.setId(items[i], i);
    }
    auto tabStopAtChecked = [&group] {
        // ClickFocus leaves an item usable by mouse but takes it out of the Tab order; with no
        // item checked, the group has no Tab stop.
        for (QAbstractButton* b : group.buttons()) {
            b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    QObject::connect(&group, &QButtonGroup::idToggled, &group, tabStopAtChecked);
    // The signal tells only of later changes, so the present selection is applied once here.
    tabStopAtChecked();
}

}  // namespace fifo::window
