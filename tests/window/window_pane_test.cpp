// The output panes: line batches, the bounded store behind a text pane, the text pane's
// document (hidden appends, tail on show and every kept line after it, in reach of
// keys, wheel and scroll bar, the dropped-lines notice, the operator's edits), and the
// readings list's refill.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "window/pane_store.h"
#include "window/readings_list.h"
#include "window/text_pane.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// Each text goes through LineBatch::add, which may split it, so the batch can hold more lines than
// there are texts: {"\r\nPASS: 1", "line"} gives three.
window::LineBatch batchOf(const QStringList& texts) {
    window::LineBatch b;
    for (const QString& t : texts) {
        b.add(t.toStdString());
    }
    return b;
}

// `count` batches of `lines` lines each, "b<batch>.<line>".
void appendNumbered(window::TextPane& pane, int firstBatch, int count, int lines) {
    window::LineBatch b;
    for (int i = firstBatch; i < firstBatch + count; ++i) {
        // One LineBatch is reused for all rounds. Without the clear, each batch would still carry
        // the lines of those before it.
        b.clear();
        for (int j = 0; j < lines; ++j) {
            // The numbering starts at firstBatch, so a later call can carry on from an earlier
            // one: (pane, 3, 400, 10) appends "b3.0" to "b402.9".
            b.add("b" + std::to_string(i) + "." + std::to_string(j));
        }
        // One append per round makes each round a batch of its own in the store. The tests on
        // dropping and on the tail rely on this, as both work in whole batches.
        pane.appendBatch(b);
    }
}

// A window holding one pane, shown by the test.
struct PaneHost {
    PaneHost() {
        // The window is the pane's Qt parent and deletes it, so the host has no destructor. There
        // is no layout: the pane keeps the size set here.
        pane = new window::TextPane(&window);
        pane->setGeometry(0, 0, 400, 300);
        window.resize(400, 300);
    }
    QWidget window;
    window::TextPane* pane;
};

// Asks for the text position at a point just inside the viewport's top left corner and returns the
// whole line it falls in. Tests compare this text and not the scroll bar's value, since the value
// changes when lines are added or cut above the view.
QString firstVisibleLine(window::TextPane& pane) {
    return pane.cursorForPosition(QPoint(4, 4)).block().text();
}

}  // namespace

// QTest runs each private slot as a case, and a slot ending in _data first fills the table of rows
// for the case of the same name. The batch and store cases need no window. The pane cases build a
// PaneHost, append batches and compare the document with the store, either at once, for what must
// happen within the call, or through QTRY_ macros, for what the pane does later from the event
// loop.
class WindowPaneTest : public QObject {
    Q_OBJECT

  private slots:
    void lineBatchSplitsLineBreaks_data();
    void lineBatchSplitsLineBreaks();
    void storeDropsWholeBatchesKeepingItsBound_data();
    void storeDropsWholeBatchesKeepingItsBound();
    void storeNeverDropsFromWhereTheCallerHolds();
    void storeReplaceKeepsBatchBoundaries_data();
    void storeReplaceKeepsBatchBoundaries();
    void storeFindsTheTail();

    void visiblePaneShowsEachBatchAtOnce();
    void hiddenPaneShowsShortBacklogWhenShown();
    void hiddenPaneShowsTheTailAtOnceThenEveryKeptLine();
    void loadingEarlierLinesKeepsTheView();
    void reachingBeforeTheLoadedLinesReachesEveryKeptLine_data();
    void reachingBeforeTheLoadedLinesReachesEveryKeptLine();
    void boundDropsEarliestLinesAndSaysSo();
    void visiblePaneHoldsEveryKeptLine();
    void operatorEditsSurviveRebuilding();
    void emptyLineSurvivesAsALine();

    void readingsListReusesItems();
    void readingsListKeepsFixedItemHeight();
};

void WindowPaneTest::lineBatchSplitsLineBreaks_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("plain") << QStringList{"abc"} << QStringList{"abc"};
    // "\r\n" counts as one break, not two: otherwise this row would give two empty lines before
    // "PASS: 1".
    QTest::newRow("leading CRLF: empty line, then the rest")
        << QStringList{"\r\nPASS: 1"} << QStringList{"", "PASS: 1"};
    QTest::newRow("inner CRLF") << QStringList{"a\r\nb"} << QStringList{"a", "b"};
    QTest::newRow("lone LF and CR") << QStringList{"a\nb\rc"} << QStringList{"a", "b", "c"};
    // A break at the end opens one more, empty line, so a text with n breaks always gives n + 1
    // lines.
    QTest::newRow("trailing CRLF") << QStringList{"a\r\n"} << QStringList{"a", ""};
    QTest::newRow("empty text is an empty line") << QStringList{""} << QStringList{""};
    QTest::newRow("vertical tab is no line break")
        << QStringList{QString("x") + QChar(0x0B)} << QStringList{QString("x") + QChar(0x0B)};
    // Each text begins on a new line although none ends in a break. The "\r\n" that opens the
    // second text therefore yields an empty line between "x" and "y".
    QTest::newRow("successive texts")
        << QStringList{"x", "\r\ny", "z"} << QStringList{"x", "", "y", "z"};
}

void WindowPaneTest::lineBatchSplitsLineBreaks() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, lines);
    const window::LineBatch b = batchOf(texts);
    QCOMPARE(b.lines(), static_cast<std::size_t>(lines.size()));
    // The batch's text has '\n' between lines and none after the last, whatever breaks came in.
    QCOMPARE(QString::fromStdString(b.text()), lines.join('\n'));
}

void WindowPaneTest::storeDropsWholeBatchesKeepingItsBound_data() {
    QTest::addColumn<int>("bound");
    QTest::addColumn<QList<int>>("batchLines");
    QTest::addColumn<int>("keptLines");
    QTest::addColumn<int>("dropped");
    // The rule behind the rows: the earliest batch goes as long as the lines left are not fewer
    // than the bound. Here 9 lines are below 10 from the start.
    QTest::newRow("under the bound: nothing dropped") << 10 << QList<int>{3, 3, 3} << 9 << 0;
    // 20 lines fall to 16 and then 12. Dropping a third batch would leave 8, below 10, so 12 stay
    // and 8 are gone.
    QTest::newRow("drops until one more batch would go below")
        << 10 << QList<int>{4, 4, 4, 4, 4} << 12 << 8;
    // 12 lines less 4 leave 8, which is not below the bound, so that drop is still made.
    QTest::newRow("exactly at the bound") << 8 << QList<int>{4, 4, 4} << 8 << 4;
    // 11 lines less 2 leave 9. Dropping the last batch would leave none, so it stays although it
    // is larger than the bound.
    QTest::newRow("a report larger than the bound is kept whole")
        << 5 << QList<int>{2, 9} << 9 << 2;
}

void WindowPaneTest::storeDropsWholeBatchesKeepingItsBound() {
    QFETCH(int, bound);
    QFETCH(QList<int>, batchLines);
    QFETCH(int, keptLines);
    QFETCH(int, dropped);
    window::PaneStore store(static_cast<std::size_t>(bound));
    for (int n : batchLines) {
        // n - 1 line breaks make a text of n empty lines, so the count passed matches the text. A
        // row must not use 0: n - 1 would turn into a huge size.
        store.append(std::string(static_cast<std::size_t>(n - 1), '\n'),
                     static_cast<std::size_t>(n));
    }
    // The argument is the first serial that must stay. With the end serial nothing is held back
    // and the bound alone decides.
    store.trim(store.endSerial());
    QCOMPARE(store.lines(), static_cast<std::size_t>(keptLines));
    QCOMPARE(store.droppedLines(), static_cast<std::uint64_t>(dropped));
    // The running total must agree with a count over the batches still held.
    QCOMPARE(store.linesIn(store.beginSerial(), store.endSerial()), store.lines());
}

void WindowPaneTest::storeNeverDropsFromWhereTheCallerHolds() {
    // With a bound of 1 the store could drop four of the five batches. Holding from serial 2
    // limits that to serials 0 and 1.
    window::PaneStore store(1);
    for (int i = 0; i < 5; ++i) {
        store.append("x", 1);
    }
    QCOMPARE(store.trim(2), std::size_t{2});
    // Serials are not renumbered after a drop: the first batch left is still 2, so a serial the
    // caller keeps stays valid.
    QCOMPARE(store.beginSerial(), std::uint64_t{2});
    QCOMPARE(store.trim(2), std::size_t{0});
}

void WindowPaneTest::storeReplaceKeepsBatchBoundaries_data() {
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QStringList>("batches");
    // The store holds "a1\na2", "b1\nb2\nb3", "c1"; the edit replaces the first two.
    QTest::newRow("same line count: boundaries kept")
        << "a1\nA2!\nb1\nb2\nB3" << QStringList{"a1\nA2!", "b1\nb2\nB3", "c1"};
    // The first two batches take back their 2 and 3 lines. The sixth line is left over and becomes
    // a batch of its own before "c1".
    QTest::newRow("a line added: it joins the last batch's place")
        << "a1\na2\nb1\nb2\nb3\nnew" << QStringList{"a1\na2", "b1\nb2\nb3", "new", "c1"};
    // The first batch takes its 2 lines, which leaves one for the second batch.
    QTest::newRow("lines removed: the later batch shrinks")
        << "a1\na2\nb1" << QStringList{"a1\na2", "b1", "c1"};
    // An empty text removes the replaced batches altogether and does not leave one batch with an
    // empty line.
    QTest::newRow("all deleted") << "" << QStringList{"c1"};
}

void WindowPaneTest::storeReplaceKeepsBatchBoundaries() {
    QFETCH(QString, edited);
    QFETCH(QStringList, batches);
    window::PaneStore store(100);
    store.append("a1\na2", 2);
    store.append("b1\nb2\nb3", 3);
    store.append("c1", 1);
    const std::string text = edited.toStdString();
    // The range is half open: serials 0 and 1 are replaced and "c1" at 2 is not. The result is the
    // serial just past the replacement, which is where "c1" now stands: 3 when a line was added, 0
    // when all was deleted.
    const std::uint64_t end = store.replace(0, 2, text);
    QStringList got;
    for (std::uint64_t s = store.beginSerial(); s < store.endSerial(); ++s) {
        got << QString::fromStdString(store.batchText(s));
        // The line count kept with each batch must follow the edit, since trimming and finding the
        // tail go by counts.
        QCOMPARE(store.batchLines(s), window::countLines(store.batchText(s)));
    }
    QCOMPARE(got, batches);
    QCOMPARE(end, static_cast<std::uint64_t>(batches.size() - 1));
    QCOMPARE(store.lines(), static_cast<std::size_t>(batches.join('\n').count('\n') + 1));
}

void WindowPaneTest::storeFindsTheTail() {
    window::PaneStore store(100);
    store.append("a", 1);
    store.append("b\nc", 2);
    store.append("d\ne\nf", 3);
    // The search goes back from the given end in whole batches until it has enough lines. The last
    // batch alone has the 3 asked for.
    QCOMPARE(store.startOfLast(3, store.endSerial()), std::uint64_t{2});
    // Four lines need the batch before as well, which gives 5: the result may hold more lines than
    // asked for, not fewer while the store has them.
    QCOMPARE(store.startOfLast(4, store.endSerial()), std::uint64_t{1});
    QCOMPARE(store.startOfLast(100, store.endSerial()), std::uint64_t{0});
    // With 2 as the end, the batch at serial 2 is not counted, so the search begins with "b\nc" at
    // serial 1.
    QCOMPARE(store.startOfLast(1, 2), std::uint64_t{1});
    QCOMPARE(QString::fromStdString(store.join(0, 3)), QStringLiteral("a\nb\nc\nd\ne\nf"));
}

void WindowPaneTest::visiblePaneShowsEachBatchAtOnce() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    // No events are run between an append and its check, so a visible pane must update its
    // document within appendBatch.
    host.pane->appendBatch(batchOf({"first"}));
    QCOMPARE(host.pane->documentText(), QStringLiteral("first"));
    host.pane->appendBatch(batchOf({"\r\nPASS: 1", "line"}));
    QCOMPARE(host.pane->documentText(), QStringLiteral("first\n\nPASS: 1\nline"));
    QCOMPARE(host.pane->documentLines(), std::size_t{4});
}

void WindowPaneTest::hiddenPaneShowsShortBacklogWhenShown() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    // This line is in the document before the pane is hidden. It must come back on show, which
    // only the store can provide.
    host.pane->appendBatch(batchOf({"before"}));
    host.pane->hide();
    appendNumbered(*host.pane, 0, 3, 2);
    // Hidden by the program, the pane lets its document go and puts nothing into it.
    QCOMPARE(host.pane->documentText(), QString());
    QCOMPARE(host.pane->documentLines(), std::size_t{0});
    host.pane->show();
    // Seven lines are fewer than the tail, so show() alone brings them all, with no later loading.
    QCOMPARE(host.pane->documentText(),
             QStringLiteral("before\nb0.0\nb0.1\nb1.0\nb1.1\nb2.0\nb2.1"));
}

void WindowPaneTest::hiddenPaneShowsTheTailAtOnceThenEveryKeptLine() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    host.pane->hide();
    // 50,000 lines are far more than the tail but within the pane's bound, so nothing is dropped
    // and "b0.0" is still to be had.
    appendNumbered(*host.pane, 0, 5000, 10);
    host.pane->show();
    // At once only the tail, whole batches, so that showing costs the same however long
    // the backlog.
    const std::size_t lines = host.pane->documentLines();
    // The tail is rounded up to a whole batch. With batches of 10 lines that adds at most 9.
    QVERIFY2(lines >= window::TextPane::tailLines && lines < window::TextPane::tailLines + 10,
             qPrintable(QString::number(lines)));
    // Batches 4800 to 4999 are 200 batches of 10 lines: the document starts with 2,000 lines.
    QVERIFY(host.pane->documentText().startsWith("b4800.0\n"));
    QVERIFY(host.pane->documentText().endsWith("b4999.8\nb4999.9"));
    // Then, by itself, every line kept, the view staying at the end.
    QTRY_VERIFY(!host.pane->hasEarlierLines());
    QCOMPARE(host.pane->documentLines(), std::size_t{50'000});
    QCOMPARE(host.pane->documentText(), storedText(*host.pane));
    QCOMPARE(host.pane->verticalScrollBar()->value(), host.pane->verticalScrollBar()->maximum());
}

void WindowPaneTest::loadingEarlierLinesKeepsTheView() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    host.pane->hide();
    appendNumbered(*host.pane, 0, 5000, 10);
    host.pane->show();
    QCoreApplication::processEvents();
    // One round of events must not finish the loading, or the rest of the case would no longer
    // test lines arriving above the view.
    QVERIFY(host.pane->hasEarlierLines());
    // The operator reads the first loaded line; the lines loaded above it move it not.
    host.pane->verticalScrollBar()->setValue(0);
    const QString shown = firstVisibleLine(*host.pane);
    // If the first line of all were already on top, the view could stay put without anything
    // having been kept in place.
    QVERIFY(shown != QStringLiteral("b0.0"));
    QTRY_VERIFY(!host.pane->hasEarlierLines());
    QCOMPARE(firstVisibleLine(*host.pane), shown);
    QVERIFY(host.pane->documentText().startsWith("b0.0\n"));
    QCOMPARE(host.pane->droppedNotice(), QString());
}

void WindowPaneTest::reachingBeforeTheLoadedLinesReachesEveryKeptLine_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Ctrl+Home, then Ctrl+End") << "home";
    QTest::newRow("Ctrl+A, Ctrl+C") << "copy";
    QTest::newRow("scroll bar to its top") << "bar";
    QTest::newRow("mouse wheel upwards") << "wheel";
    QTest::newRow("Page Up") << "page";
    QTest::newRow("context menu (its Select All)") << "menu";
}

// Right after the pane is shown, before the lines before its tail are loaded: what
// reaches beyond the loaded lines reaches every line kept.
void WindowPaneTest::reachingBeforeTheLoadedLinesReachesEveryKeptLine() {
    QFETCH(QString, action);
    PaneHost host;
    // Keys and focus need an active window, not just an exposed one.
    QVERIFY(showActive(host.window));
    host.pane->hide();
    appendNumbered(*host.pane, 0, 5000, 10);
    host.pane->show();
    host.pane->setFocus();
    // No events are run between show() and here, so the action below meets a document that holds
    // only the tail.
    QVERIFY(host.pane->hasEarlierLines());
    QScrollBar* bar = host.pane->verticalScrollBar();

    if (action == "home") {
        QTest::keyClick(host.pane, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(host.pane->textCursor().block().text(), QStringLiteral("b0.0"));
        // The cursor is right as soon as the key is handled; the scroll position is checked once
        // pending events have run.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->minimum());
        QCOMPARE(firstVisibleLine(*host.pane), QStringLiteral("b0.0"));
        QTest::keyClick(host.pane, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(host.pane->textCursor().block().text(), QStringLiteral("b4999.9"));
        // Both rectangles are in viewport coordinates: the view must have followed the cursor to
        // the end.
        QVERIFY(host.pane->viewport()->rect().contains(host.pane->cursorRect()));
    } else if (action == "copy") {
        // Text left from before could otherwise pass for a successful copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(host.pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(host.pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), storedText(*host.pane));
    } else if (action == "bar") {
        // triggerAction emits actionTriggered as the operator's use of the bar does; setValue does
        // not. So here the view must end at "b0.0", while in loadingEarlierLinesKeepsTheView it
        // stays at its line.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QTRY_VERIFY(!host.pane->hasEarlierLines());
        QTRY_COMPARE(firstVisibleLine(*host.pane), QStringLiteral("b0.0"));
        QCOMPARE(bar->value(), bar->minimum());
    } else if (action == "wheel") {
        const QPoint at(10, 10);
        // An angle delta of 120 is one notch of a common wheel, and a positive one scrolls up. The
        // event goes to the viewport, where a scroll area receives its wheel events.
        QWheelEvent wheel(at, host.pane->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host.pane->viewport(), &wheel);
        QVERIFY(bar->value() < bar->maximum());  // it scrolled, from where it was
    } else if (action == "page") {
        QTest::keyClick(host.pane, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
    } else if (action == "menu") {
        const QPoint at(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                host.pane->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(host.pane->viewport(), &event);
        // The pane's own standard menu, made for this event (whether the platform shows
        // it as the active popup or not).
        QPointer<QMenu> menu = host.pane->findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        QAction* selectAll = nullptr;
        for (QAction* item : menu->actions()) {
            // The item's text can carry a mnemonic '&' and a shortcut after the name, so the '&'
            // is taken out and only the beginning compared. text() returns a copy, so the menu
            // item itself is unchanged.
            if (item->text().remove(QLatin1Char('&')).startsWith("Select All")) {
                selectAll = item;
            }
        }
        QVERIFY(selectAll != nullptr);
        selectAll->trigger();
        menu->close();
        // QTextCursor::selectedText separates lines by the Unicode paragraph separator, which must
        // become '\n' before the comparison.
        QCOMPARE(host.pane->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'),
                 storedText(*host.pane));
    }
    // Except for the scroll bar, no branch waits for the loading: the action itself must have
    // brought in everything before the tail.
    QVERIFY(!host.pane->hasEarlierLines());
    QCOMPARE(host.pane->documentText(), storedText(*host.pane));
}

void WindowPaneTest::boundDropsEarliestLinesAndSaysSo() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    host.pane->hide();
    // 210,000 lines in reports of 7 lines.
    appendNumbered(*host.pane, 0, 30'000, 7);
    const window::PaneStore& store = host.pane->store();
    // Whole batches of 7 go while at least 200,000 lines remain: 1,428 batches, or 9,996 lines,
    // are dropped and 200,004 kept.
    QVERIFY(store.lines() >= window::TextPane::keptLines);
    QVERIFY(store.lines() < window::TextPane::keptLines + 7);
    QCOMPARE(store.droppedLines() + store.lines(), std::uint64_t{210'000});
    QCOMPARE(store.droppedLines() % 7, std::uint64_t{0});  // whole reports only

    host.pane->show();
    // Lets the notice and the text below it take their places before their geometry is read.
    QCoreApplication::processEvents();
    auto* notice = host.pane->findChild<QLabel*>("droppedNotice");
    QVERIFY(notice != nullptr);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(),
             QString("%1 earlier lines dropped; this pane keeps at least its last 200000 lines")
                 .arg(store.droppedLines()));
    // At the top of the pane, above the text.
    QVERIFY(notice->geometry().bottom() < host.pane->viewport()->geometry().top());
    QCOMPARE(notice->y(), host.pane->frameWidth());
    // The line the notice takes does not move the view off the end.
    QCOMPARE(host.pane->verticalScrollBar()->value(), host.pane->verticalScrollBar()->maximum());
    QVERIFY(host.pane->documentText().endsWith("b29999.6"));
}

void WindowPaneTest::visiblePaneHoldsEveryKeptLine() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    appendNumbered(*host.pane, 0, 500, 50);  // 25,000 lines, one batch at a time
    QCOMPARE(host.pane->documentLines(), std::size_t{25'000});
    QCOMPARE(host.pane->documentText(), storedText(*host.pane));

    // An edit at the end, then up to the bound and its step: the store drops its
    // earliest batches (not the edited one), the document the same lines, and the edit
    // stays in both.
    QTextCursor at = host.pane->textCursor();
    at.movePosition(QTextCursor::End);
    host.pane->setTextCursor(at);
    host.pane->setFocus();
    QTest::keyClicks(host.pane, " noted");
    // Together with the 500 batches already there, this brings the lines appended to keptLines +
    // trimStepLines, the point at which a visible pane must have cut its front.
    const int batches =
        static_cast<int>((window::TextPane::keptLines + window::TextPane::trimStepLines) / 50) -
        500;
    appendNumbered(*host.pane, 500, batches, 50);
    const window::PaneStore& store = host.pane->store();
    QVERIFY(store.droppedLines() > 0);
    QVERIFY(store.lines() >= window::TextPane::keptLines);
    // The typed text is in the document first. It must reach the store as well, and the cut must
    // take the same lines from both.
    QCOMPARE(host.pane->documentText(), storedText(*host.pane));
    // The batch after the edit still starts on a line of its own.
    QVERIFY(host.pane->documentText().contains("b499.49 noted\nb500.0"));
    QCOMPARE(host.pane->verticalScrollBar()->value(), host.pane->verticalScrollBar()->maximum());

    // Read from higher up, the view stays on its line while the front is cut.
    QCoreApplication::processEvents();
    // Halfway up the view no longer follows the end, and its line is far enough from the front to
    // survive the next cut.
    host.pane->verticalScrollBar()->setValue(host.pane->verticalScrollBar()->maximum() / 2);
    const QString shown = firstVisibleLine(*host.pane);
    const std::uint64_t dropped = store.droppedLines();
    // Another trimStepLines lines, numbered on from the last batch, are enough for one more cut.
    // The check on droppedLines below makes sure that it took place.
    appendNumbered(*host.pane, 500 + batches,
                   static_cast<int>(window::TextPane::trimStepLines / 50), 50);
    QVERIFY(store.droppedLines() > dropped);
    QCOMPARE(host.pane->documentText(), storedText(*host.pane));
    QCOMPARE(firstVisibleLine(*host.pane), shown);
}

void WindowPaneTest::operatorEditsSurviveRebuilding() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    appendNumbered(*host.pane, 0, 3, 2);
    host.pane->setFocus();
    QTextCursor at = host.pane->textCursor();
    at.movePosition(QTextCursor::Start);
    // Start and then EndOfBlock put the cursor behind "b0.0", so the edit lands in the earliest
    // batch, the last to be loaded again.
    at.movePosition(QTextCursor::EndOfBlock);
    host.pane->setTextCursor(at);
    QTest::keyClicks(host.pane, " noted");

    host.pane->hide();
    // 4,000 new lines are more than the tail, so on show the edited line lies before what is
    // loaded.
    appendNumbered(*host.pane, 3, 400, 10);  // long enough to rebuild on show
    host.pane->show();
    // The edit is missing from the document but present in the store's first batch: hiding the
    // pane must have saved it before the document was let go.
    QVERIFY(!host.pane->documentText().contains("noted"));
    QVERIFY(QString::fromStdString(host.pane->store().batchText(host.pane->store().beginSerial()))
                .startsWith("b0.0 noted\nb0.1"));
    QTRY_VERIFY(!host.pane->hasEarlierLines());
    QVERIFY(host.pane->documentText().startsWith("b0.0 noted\nb0.1\nb1.0"));
}

void WindowPaneTest::emptyLineSurvivesAsALine() {
    PaneHost host;
    QVERIFY(showExposed(host.window));
    // A document with one empty line looks the same as an empty document. The pane has to tell
    // them apart, or "x" would land on the first line and the empty line would be lost.
    host.pane->appendBatch(batchOf({""}));
    host.pane->appendBatch(batchOf({"x"}));
    QCOMPARE(host.pane->documentText(), QStringLiteral("\nx"));
    QCOMPARE(host.pane->documentLines(), std::size_t{2});
}

void WindowPaneTest::readingsListReusesItems() {
    // The items' own texts, not the list's copy of them.
    const auto itemTexts = [](const window::ReadingsList& list) {
        QStringList texts;
        for (int i = 0; i < list.count(); ++i) {
            texts.push_back(list.item(i)->text());
        }
        return texts;
    };
    window::ReadingsList list;
    // Items made without setLines, as the stored layout makes its placeholders.
    list.addItems({"CH 0", "CH 1"});
    // lines() must also know items that did not come through setLines, or the next setLines would
    // compare against wrong texts.
    QCOMPARE(list.lines(), (QStringList{"CH 0", "CH 1"}));
    // The middle line is the same as before and its neighbours are not, so a refill that leaves
    // out unchanged lines is tested on both kinds.
    list.setLines({"a", "CH 1", "c"});
    QCOMPARE(itemTexts(list), (QStringList{"a", "CH 1", "c"}));
    // The addresses show whether a refill reuses the items or makes new ones. The list owns the
    // items, so second is not used again once the list has shrunk to one line.
    QListWidgetItem* first = list.item(0);
    QListWidgetItem* second = list.item(1);
    list.setLines({"x", "b", "z"});
    QCOMPARE(list.item(0), first);
    QCOMPARE(list.item(1), second);
    QCOMPARE(itemTexts(list), (QStringList{"x", "b", "z"}));
    QCOMPARE(list.lines(), (QStringList{"x", "b", "z"}));
    // Surplus items go from the end, so the first item stays the same object.
    list.setLines({"p"});
    QCOMPARE(list.item(0), first);
    QCOMPARE(itemTexts(list), QStringList{"p"});
    QCOMPARE(list.lines(), QStringList{"p"});
    // The list grows again from one item: the first text stays and three items are added.
    list.setLines({"p", "q", "r", "s"});
    QCOMPARE(itemTexts(list), (QStringList{"p", "q", "r", "s"}));
    QCOMPARE(list.lines(), (QStringList{"p", "q", "r", "s"}));
    list.setLines({});
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.lines(), QStringList{});
}

void WindowPaneTest::readingsListKeepsFixedItemHeight() {
    QWidget window;
    auto* list = new window::ReadingsList(&window);
    list->setGeometry(0, 0, 168, 269);
    list->setItemHeight(11);
    list->setLines({"CH 0", "CH 1", "entry  0:  0.0007500 V        1"});
    // Shown before measuring, so that the list has laid out its items.
    QVERIFY(showExposed(window));
    QVERIFY(list->uniformItemSizes());
    for (int i = 0; i < list->count(); ++i) {
        // The height is the 11 pixels set above, not one derived from the font or from the longer
        // third text.
        QCOMPARE(list->visualItemRect(list->item(i)).height(), 11);
    }
}

// Makes a main() with a QApplication, which widgets need, and runs the private slots in the order
// in which they are declared.
QTEST_MAIN(WindowPaneTest)
#include "window_pane_test.moc"
