// The main window as it opens: controls, captions, geometry, fonts, initial texts, the
// start-up lines, the focus order, resizing, and the decimal separator's refresh.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include "common/decimal_separator.h"
#include "window/readings_list.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

// Each test builds its own form on a scripted library and a fake counter and compares what the
// form shows, or which library calls it made, with the design's values. Qt Test runs the private
// slots one by one; a slot ending in _data fills a table, and its namesake runs once per row. The
// library's answers have to be set before make(), since the form asks for them while it is
// constructed. Tests that depend on painted pixels, item rectangles or the focus show the window
// first and wait for it. The decimal separator belongs to the whole process, not to one form.
class WindowFormTest : public QObject {
    Q_OBJECT

  private slots:
    void controlHasItsDesignState_data();
    void controlHasItsDesignState();
    void windowHasCaptionSizeAndFaceColour();
    void rangeGroupOffersEightCodesWithFiveVoltsSelected();
    void fontsAreElevenPixelMonospace_data();
    void fontsAreElevenPixelMonospace();
    void textPanesWrapScrollVerticallyAndStayEditable_data();
    void textPanesWrapScrollVerticallyAndStayEditable();
    void readingsListShowsSixteenPlaceholders();
    void traceStartsWithItsThreeLinesThenTheStartupLines();
    void resultsShowTheRevisionLine();
    void startupFillsAndSelectsDeviceListBeforeShowing();
    void failingNameQueryShowsItsErrorEntry();
    void noBoardLeavesListEmptyAndGoEnabled();
    void singleAdcBoardIsReported();
    void pollTimeIsAHundredMillisecondClockDisabled();
    void doSleepLiesInFrontOfDifferentialBox();
    void groupCaptionIsWholeAndFrameClearOfItems_data();
    void groupCaptionIsWholeAndFrameClearOfItems();
    void focusStartsOnSelectedRangeItem();
    void tabVisitsControlsInOrder_data();
    void tabVisitsControlsInOrder();
    void tabStopFollowsTheSelectedRangeItem();
    void resizingStretchesPanesAndKeepsColumns();
    void localeChangeRereadsDecimalSeparator();
};

// One row per control. The values of a row follow the order of the columns and must have exactly
// their types; the geometry is relative to the parent named in the row, not to the window.
void WindowFormTest::controlHasItsDesignState_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked");  // -1: not a check box

    QTest::newRow("Panel1") << "Panel1"
                            << "QFrame"
                            << "ClientArea" << QRect(0, 0, 209, 1123) << "" << true << -1;
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "QGroupBox"
                               << "Panel1" << QRect(0, 0, 209, 38) << "Device" << true << -1;
    QTest::newRow("DeviceCombo") << "DeviceCombo"
                                 << "QComboBox"
                                 << "GroupBox1" << QRect(3, 11, 200, 21) << "" << true << -1;
    QTest::newRow("DifferentialCheck")
        << "DifferentialCheck"
        << "QCheckBox"
        << "Panel1" << QRect(0, 38, 209, 90) << "Differential" << true << 0;
    // Its rectangle lies inside DifferentialCheck's (0, 38, 209, 90), and both are children of
    // Panel1, so the stacking order decides which one a click reaches.
    QTest::newRow("doSleep") << "doSleep"
                             << "QCheckBox"
                             << "Panel1" << QRect(3, 44, 97, 17) << "doSleep" << true << 1;
    // The box starts 6 pixels left of its panel, which cuts that strip off; its right edge shows
    // at 203, level with DeviceCombo's (3 + 200).
    QTest::newRow("RangeRadios") << "RangeRadios"
                                 << "QGroupBox"
                                 << "Panel1" << QRect(-6, 134, 209, 231) << "Range" << true << -1;
    // Sits at the bottom of Panel1: 1059 + 64 = 1123, the panel's full height.
    QTest::newRow("Panel2") << "Panel2"
                            << "QFrame"
                            << "Panel1" << QRect(0, 1059, 209, 64) << "" << true << -1;
    QTest::newRow("GoButton") << "GoButton"
                              << "QPushButton"
                              << "Panel2" << QRect(8, 0, 112, 24) << "&Go" << true << -1;
    // Stop is the one control disabled at the start, as there is no run to end.
    QTest::newRow("StopButton") << "StopButton"
                                << "QPushButton"
                                << "Panel2" << QRect(8, 32, 112, 24) << "&Stop" << false << -1;
    QTest::newRow("VoltsList") << "VoltsList"
                               << "QListWidget"
                               << "ClientArea" << QRect(209, 0, 168, 269) << "" << true << -1;
    // The columns leave 6 pixels between them: VoltsList ends at 209 + 168 = 377 and Memo1 starts
    // at 383; Memo1 ends at 383 + 306 = 689 and Memo2 starts at 695.
    QTest::newRow("Memo1") << "Memo1"
                           << "QPlainTextEdit"
                           << "ClientArea" << QRect(383, 0, 306, 1115) << "" << true << -1;
    // Starts 8 pixels lower than Memo1 and is 8 pixels shorter, so both panes end at 1115.
    QTest::newRow("Memo2") << "Memo2"
                           << "QPlainTextEdit"
                           << "ClientArea" << QRect(695, 8, 478, 1107) << "" << true << -1;
}

// The form is never shown here, so the geometry has to be in place when the constructor returns.
void WindowFormTest::controlHasItsDesignState() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(int, checked);

    FormSetup setup;
    window::TMainForm& form = setup.make();
    // The search goes through all descendants by object name, so a control is found whatever its
    // parent; the parent is compared separately below.
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, qPrintable(name + " is missing"));
    // inherits() accepts subclasses too: Memo1 is a window::TextPane and passes as a
    // QPlainTextEdit.
    QVERIFY2(w->inherits(kind.toLatin1()), qPrintable(name + " is not a " + kind));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->isEnabled(), enabled);
    // isVisible() would be false for every control of a window not yet shown; isHidden() is true
    // only for a widget that is itself hidden.
    QVERIFY2(!w->isHidden(), qPrintable(name + " is hidden"));
    // Only buttons and group boxes have a caption to compare. For the other kinds the caption
    // column is left empty and not looked at.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QCOMPARE(button->text(), caption);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        QCOMPARE(box->title(), caption);
    }
    // The cast is not checked for null, so a row may give 0 or 1 only for a control that is a
    // button; the others keep -1.
    if (checked >= 0) {
        QCOMPARE(qobject_cast<QAbstractButton*>(w)->isChecked(), checked == 1);
    }
    // The list and the text panes are QFrames by inheritance as well, so the kind from the row
    // limits this check to the plain panels.
    if (auto* frame = qobject_cast<QFrame*>(w); frame != nullptr && kind == "QFrame") {
        QCOMPARE(frame->frameShape(), QFrame::NoFrame);
    }
}

void WindowFormTest::windowHasCaptionSizeAndFaceColour() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QCOMPARE(form.objectName(), QStringLiteral("MainForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Mirvak FIFO Depth eTest"));
    // The client area, between the menu bar and the status bar, has the design size.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(ClientArea(form)->size(), QSize(1181, 1123));
    QCOMPARE(ClientArea(form)->mapTo(&form, QPoint(0, 0)), QPoint(0, form.menuBar()->height()));
    // The bar heights depend on style and font and are therefore read from the form; only the 1123
    // between them is fixed.
    QCOMPARE(form.height(), form.menuBar()->height() + 1123 + form.statusBar()->height());
    QVERIFY(form.autoFillBackground());
    // The window's face has the colour of the buttons, and autoFillBackground makes the form paint
    // it.
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);
}

void WindowFormTest::rangeGroupOffersEightCodesWithFiveVoltsSelected() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    const QStringList expected = {"±12V",   "±5V",     "±2.5V",      "±1.25V",
                                  "±.625V", "±.3125V", "(reserved)", "±10V"};
    // An item's position in the group is the range code that settings() reports, so the order of
    // the captions matters as much as their text.
    for (int i = 0; i < 8; ++i) {
        QAbstractButton* item = form.rangeItem(i);
        QVERIFY2(item != nullptr, qPrintable(QString("item %1 missing").arg(i)));
        QVERIFY(qobject_cast<QRadioButton*>(item) != nullptr);
        QCOMPARE(item->parentWidget(), RangeRadios(form));
        QCOMPARE(item->text(), expected[i]);
        QCOMPARE(item->isChecked(), i == 1);
    }
    QCOMPARE(form.windowOps().settings().rangeIndex, 1);
    // A click must both reach the settings and clear the former choice: code 7 (±10V) is taken
    // over and item 1 is no longer checked.
    form.rangeItem(7)->click();
    QCOMPARE(form.windowOps().settings().rangeIndex, 7);
    QVERIFY(!form.rangeItem(1)->isChecked());
}

// The second column is the family the form asks for first, which need not be the one the system
// draws with. GoButton stands for the controls that take over the window's font.
void WindowFormTest::fontsAreElevenPixelMonospace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("firstFamily");
    QTest::newRow("MainForm") << "MainForm"
                              << "Consolas";
    QTest::newRow("GoButton (window font)") << "GoButton"
                                            << "Consolas";
    QTest::newRow("VoltsList") << "VoltsList"
                               << "Lucida Console";
    QTest::newRow("Memo1") << "Memo1"
                           << "Consolas";
    QTest::newRow("Memo2") << "Memo2"
                           << "Consolas";
}

void WindowFormTest::fontsAreElevenPixelMonospace() {
    QFETCH(QString, name);
    QFETCH(QString, firstFamily);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // findChild() looks at descendants only and would not find the form itself.
    QWidget* w = name == "MainForm" ? &form : form.findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    const QFont font = w->font();
    QVERIFY2(!font.families().isEmpty(), qPrintable(name));
    QCOMPARE(font.families().first(), firstFamily);
    // pixelSize() is -1 for a font sized in points, so this also holds the form to a size in
    // pixels, independent of the screen's resolution.
    QCOMPARE(font.pixelSize(), 11);
    // Whatever the system has installed, the face drawn is monospace to the eye: narrow
    // and wide glyphs advance alike. (A face's fixed-pitch flag is not asked: some
    // monospace faces do not set it.)
    const QFontMetrics metrics(font);
    // QFontInfo names the family really used, so a failure tells which installed font is at fault.
    const QString face = name + " draws with " + QFontInfo(font).family();
    // If the font had no usable glyphs, all advances could be 0 and the comparison below would
    // pass without meaning anything.
    QVERIFY2(metrics.horizontalAdvance(QLatin1Char('M')) > 0, qPrintable(face));
    for (const QChar c : QStringLiteral("i.l1W")) {
        QVERIFY2(metrics.horizontalAdvance(c) == metrics.horizontalAdvance(QLatin1Char('M')),
                 qPrintable(face + ": '" + c + "' and 'M' differ"));
    }
}

// Both panes have to meet the same settings, so a row needs no more than the name.
void WindowFormTest::textPanesWrapScrollVerticallyAndStayEditable_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Memo1") << "Memo1";
    QTest::newRow("Memo2") << "Memo2";
}

void WindowFormTest::textPanesWrapScrollVerticallyAndStayEditable() {
    QFETCH(QString, name);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    auto* pane = form.findChild<window::TextPane*>(name);
    QVERIFY(pane != nullptr);
    QVERIFY(!pane->isReadOnly());
    // Wrapping at the pane's width goes together with the missing horizontal scroll bar: without
    // the wrap the end of a long line could not be scrolled into view.
    QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY2(!pane->isUndoRedoEnabled(), "output panes keep no undo history");
}

void WindowFormTest::readingsListShowsSixteenPlaceholders() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QStringList expected;
    // Channels count from 0, so the list runs from "CH 0" to "CH 15".
    for (int i = 0; i < 16; ++i) {
        expected << QString("CH %1").arg(i);
    }
    QCOMPARE(VoltsList(form)->lines(), expected);
    QVERIFY(VoltsList(form)->uniformItemSizes());
    // Item rectangles are asked for only once the list is on screen and has laid out its items.
    QVERIFY(showExposed(form));
    QCOMPARE(VoltsList(form)->visualItemRect(VoltsList(form)->item(0)).height(), 11);
    // Sixteen rows of 11 pixels without spacing: the last starts at 165 and ends at 176, well
    // inside the list's height of 269.
    QCOMPARE(VoltsList(form)->visualItemRect(VoltsList(form)->item(15)).top(), 15 * 11);
}

void WindowFormTest::traceStartsWithItsThreeLinesThenTheStartupLines() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    const QStringList expected = {
        QString("This will show ALL register accesses, labeled with the PASS#.") + QChar(0x0B),
        "It will hide during the run to keep performance acceptable.  It will show ",
        "when you hit Stop",
        "",
        "BRAXEL.BRD_GetDeviceID reported DeviceID: 4230",
        "dual-ADC detected",
    };
    // Before the form is shown the text is read from the pane's store. The vertical tab stays
    // within the first line, as storedLines() splits at '\n' only.
    QCOMPARE(storedLines(*Memo2(form)), expected);
    QVERIFY(showExposed(form));
    // Once the pane is on screen its document must hold the same lines as the store did.
    QCOMPARE(Memo2(form)->documentText().split('\n'), expected);
}

void WindowFormTest::resultsShowTheRevisionLine() {
    FormSetup setup;
    // Replaces the fixture's revision before the form reads it. 0x1A comes out with eight hex
    // digits, padded with zeros: 0000001A.
    setup.library.revision = 0x1A;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    QCOMPARE(Memo1(form)->documentText(), QStringLiteral("FPGA Rev code: 0000001A"));
}

void WindowFormTest::startupFillsAndSelectsDeviceListBeforeShowing() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // The form is still hidden, so everything checked below was done by the constructor.
    QVERIFY(!form.isVisible());
    QCOMPARE(DeviceCombo(form)->count(), 2);
    QCOMPARE(DeviceCombo(form)->itemText(0), QStringLiteral("[0] Board A"));
    QCOMPARE(DeviceCombo(form)->itemText(1), QStringLiteral("[1] Board B"));
    QCOMPARE(DeviceCombo(form)->currentIndex(), 0);
    // Board A answers with ID 0x4230, in which bit 2 is clear: two ADCs, hence sixteen channels.
    QVERIFY(form.windowOps().b16Channel());
    // Exactly one call of each: a second one would mean that filling the list or selecting its
    // first entry did the start-up work twice.
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_GetHighestBoardIndex), 1);
    QCOMPARE(callCount(setup.library, LibraryFunction::BRD_GetDeviceID), 1);
    // The combo box offers choices only; no text of its own can be typed.
    QVERIFY(!DeviceCombo(form)->isEditable());
}

void WindowFormTest::failingNameQueryShowsItsErrorEntry() {
    FormSetup setup;
    // The 5 given here is the error number that appears in the entry. The board keeps its place in
    // the list under its index.
    setup.library.names[0] = {5, "", {}};
    window::TMainForm& form = setup.make();
    QCOMPARE(DeviceCombo(form)->itemText(0), QStringLiteral("[0] <Error 5 from BRD_GetName>"));
}

void WindowFormTest::noBoardLeavesListEmptyAndGoEnabled() {
    FormSetup setup;
    // With -1 as the highest index there is no board to list, and the combo box and
    // selectedDevice() both answer -1.
    setup.library.highestIndex = -1;
    setup.library.deviceId = 0;
    window::TMainForm& form = setup.make();
    QCOMPARE(DeviceCombo(form)->count(), 0);
    QCOMPARE(DeviceCombo(form)->currentIndex(), -1);
    QCOMPARE(form.windowOps().selectedDevice(), -1);
    QVERIFY(GoButton(form)->isEnabled());
    // Bit 2 is clear in an ID of 0 as well, yet it is reported as a single ADC: the bit alone does
    // not decide. The ID is padded to four digits.
    QVERIFY(storedText(*Memo2(form)).endsWith("DeviceID: 0000\nsingle ADC detected"));
}

void WindowFormTest::singleAdcBoardIsReported() {
    FormSetup setup;
    // 0x4234 is Board A's usual 0x4230 with bit 2 set, the mark of a board with one ADC.
    setup.library.deviceId = singleAdcId;
    window::TMainForm& form = setup.make();
    QVERIFY(!form.windowOps().b16Channel());
    QVERIFY(storedText(*Memo2(form)).endsWith("DeviceID: 4234\nsingle ADC detected"));
}

void WindowFormTest::pollTimeIsAHundredMillisecondClockDisabled() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(PollTime(form) != nullptr);
    QCOMPARE(PollTime(form)->objectName(), QStringLiteral("PollTime"));
    // The interval is set from the start although the clock is off; a run only has to enable it.
    QCOMPARE(PollTime(form)->interval(), std::chrono::milliseconds(100));
    QVERIFY(!PollTime(form)->isEnabled());
}

void WindowFormTest::doSleepLiesInFrontOfDifferentialBox() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // Both rectangles are in Panel1's coordinates and can be compared directly.
    QVERIFY(DifferentialCheck(form)->geometry().contains(doSleep(form)->geometry()));
    // A click in doSleep's area reaches doSleep, not the box behind it.
    const QPoint inside = doSleep(form)->geometry().center();
    // childAt() answers with the frontmost child at a point, here (51, 52), which lies in both
    // boxes.
    QCOMPARE(Panel1(form)->childAt(inside), doSleep(form));
}

namespace {

// The pixels of `image` that differ from `reference`, as a mask.
QList<QPoint> differingPixels(const QImage& image, const QImage& reference) {
    // Both images must have the same size, since the loops take their limits from `image` alone.
    QList<QPoint> out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != reference.pixel(x, y)) {
                out.push_back({x, y});
            }
        }
    }
    return out;
}

// grab() paints the widget with its children on top. One common format makes pixel values
// comparable, and at a device pixel ratio of 1 image coordinates are the widget's own.
QImage render(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void WindowFormTest::groupCaptionIsWholeAndFrameClearOfItems_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("Device (GroupBox1), DeviceCombo 11 px below its top") << "GroupBox1";
    QTest::newRow("Range (RangeRadios), first item 17 px below its top") << "RangeRadios";
}

void WindowFormTest::groupCaptionIsWholeAndFrameClearOfItems() {
    QFETCH(QString, box);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    auto* group = form.findChild<QGroupBox*>(box);
    QVERIFY(group != nullptr);
    // Only the direct children have their geometry in the group's coordinates, the ones the
    // rendered image uses.
    const QList<QWidget*> items = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QVERIFY(!items.isEmpty());
    QRect itemsArea;
    for (QWidget* item : items) {
        // Uniting with the initial null rectangle yields the item's rectangle, so the first item
        // needs no special case.
        itemsArea |= item->geometry();
    }

    // The caption as the operator sees it, the controls in front: what the caption adds
    // to the box drawn without it.
    const QString title = group->title();
    const QImage withCaption = render(group);
    // The title is the only thing changed between the two pictures, so the pixels that differ are
    // the caption's. Parts covered by a control do not differ and do not count.
    group->setTitle(QString());
    const QImage withoutCaption = render(group);
    group->setTitle(title);
    QRect caption;
    for (const QPoint& p : differingPixels(withCaption, withoutCaption)) {
        // Each differing pixel counts as a 1 x 1 rectangle; their union is the visible extent of
        // the caption.
        caption |= QRect(p, QSize(1, 1));
    }
    const QRect ink = QFontMetrics(group->font()).tightBoundingRect(title);
    // A caption cut off at the top or covered below shows fewer rows than the font needs for the
    // same text.
    QVERIFY2(caption.height() >= ink.height(),
             qPrintable(QString("%1 shows %2 of its %3 pixel rows")
                            .arg(title)
                            .arg(caption.height())
                            .arg(ink.height())));
    // bottom() is the last row still inside the rectangle, so the strict comparison rules out even
    // one shared row.
    QVERIFY2(caption.bottom() < itemsArea.top(), qPrintable(title + " runs into its controls"));

    // The frame alone: no pixel of it lies on a control.
    for (QWidget* item : items) {
        // A hidden control keeps its geometry, so it can still be compared with the frame's
        // pixels, which it would otherwise cover.
        item->hide();
    }
    group->setTitle(QString());
    const QImage frame = render(group);
    group->setTitle(title);
    for (QWidget* item : items) {
        item->show();
    }
    QImage background(frame.size(), QImage::Format_RGB32);
    // With controls and title gone the centre of the box is plain background; every pixel of
    // another colour belongs to the frame.
    background.fill(frame.pixel(frame.rect().center()));
    for (const QPoint& p : differingPixels(frame, background)) {
        for (QWidget* item : items) {
            QVERIFY2(!item->geometry().contains(p),
                     qPrintable(QString("the %1 frame crosses %2 at %3, %4")
                                    .arg(title, item->objectName())
                                    .arg(p.x())
                                    .arg(p.y())));
        }
    }
}

void WindowFormTest::focusStartsOnSelectedRangeItem() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // The focus widget is known only while the application has an active window, so being merely
    // on screen is not enough.
    QVERIFY(showActive(form));
    // Item 1 is the range selected at the start, ±5V.
    QCOMPARE(QApplication::focusWidget(), form.rangeItem(1));
}

// The order starts after the selected range item and ends with it, so a row describes the whole
// ring.
void WindowFormTest::tabVisitsControlsInOrder_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("idle: Stop disabled is skipped")
        << false << QStringList{"DeviceCombo", "DifferentialCheck", "GoButton",
                                "doSleep",     "VoltsList",         "Memo1",
                                "Memo2",       "RangeItem1"};
    QTest::newRow("running: Go disabled and Memo2 hidden are skipped")
        << true
        << QStringList{"DeviceCombo", "DifferentialCheck", "StopButton", "doSleep", "VoltsList",
                       "Memo1",       "RangeItem1"};
}

// Memo1 followed by another control in both rows also shows that Tab leaves a text pane instead of
// being typed into it.
void WindowFormTest::tabVisitsControlsInOrder() {
    QFETCH(bool, running);
    QFETCH(QStringList, order);
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    if (running) {
        form.GoButtonClick();
    }
    form.rangeItem(1)->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // One Tab per expected stop; the last must come back to RangeItem1, which shows that no stop
    // is missing from the list.
    for (int i = 0; i < order.size(); ++i) {
        // Each key goes to the control that has the focus by then, as it would from a keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
    if (running) {
        form.StopButtonClick();
    }
}

void WindowFormTest::tabStopFollowsTheSelectedRangeItem() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    form.rangeItem(4)->click();
    DeviceCombo(form)->setFocus(Qt::TabFocusReason);
    // Going back from DeviceCombo enters the range group. It has a single tab stop, the checked
    // item, so the focus lands on item 4 and not on the first or last.
    QTest::keyClick(DeviceCombo(form), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.rangeItem(4));
    // The arrow keys move within the group and select as they go.
    QTest::keyClick(form.rangeItem(4), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), form.rangeItem(5));
    QCOMPARE(form.windowOps().settings().rangeIndex, 5);
}

void WindowFormTest::resizingStretchesPanesAndKeepsColumns() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    const QSize design = form.size();
    // The extra height goes to Panel1 and the panes (1123 + 50 = 1173, 1115 + 50 = 1165) and moves
    // Panel2 down to 1109. The extra width goes to Memo2 alone: 478 + 100 = 578.
    form.resize(design + QSize(100, 50));
    QCOMPARE(Panel1(form)->geometry(), QRect(0, 0, 209, 1173));
    QCOMPARE(GroupBox1(form)->geometry(), QRect(0, 0, 209, 38));
    QCOMPARE(Panel2(form)->geometry(), QRect(0, 1109, 209, 64));
    QCOMPARE(VoltsList(form)->geometry(), QRect(209, 0, 168, 269));
    QCOMPARE(Memo1(form)->geometry(), QRect(383, 0, 306, 1165));
    QCOMPARE(Memo2(form)->geometry(), QRect(695, 8, 578, 1157));
    // Back at the design size the design geometry must return exactly, with nothing left over from
    // the detour.
    form.resize(design);
    QCOMPARE(Memo2(form)->geometry(), QRect(695, 8, 478, 1107));
    QCOMPARE(Panel2(form)->geometry(), QRect(0, 1059, 209, 64));
}

void WindowFormTest::localeChangeRereadsDecimalSeparator() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    // A separator no locale is expected to have, so that a value read anew can be told from the
    // one kept.
    common::setDecimalSeparator("#");
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers at once, so the separator can be checked on the next line without
    // running the event loop.
    QApplication::sendEvent(&form, &change);
    QCOMPARE(QString::fromStdString(common::decimalSeparator()),
             QString::fromStdString(common::firstCharacter(common::systemDecimalSeparator())));
    // Rules out that the comparison above passed because the system's own separator was the
    // marker. The test also leaves the system's separator set for whatever runs next.
    QVERIFY(common::decimalSeparator() != "#");
}

// Supplies main() with a QApplication and runs the slots. The .moc included below holds the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(WindowFormTest)
#include "window_form_test.moc"
