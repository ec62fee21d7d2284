#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QPlainTextEdit>
#include <QString>

#include "window/pane_store.h"

class QLabel;
class QTimer;

namespace fifo::window {

// A multi-line output pane (Memo1, Memo2) that stays fast however long a run lasts.
//
// The pane's text lives in a PaneStore, outside the widget; while the pane is visible
// its document comes to hold every line the store keeps, the batches [docBegin, docEnd):
// - A hand-over while the pane is visible goes into the document in one insert; while
//   the pane is hidden (the trace during a run), it goes into the store only, and the
//   document is emptied when the program hides the pane, to be built again on show.
// - When the pane is shown again, a short backlog is appended; a long one replaces the
//   document by the last tailLines lines (at least), so showing costs the same after a
//   minute or after a day. The lines before them are then loaded from the store in
//   steps of loadStepLines lines, one step per turn of the event loop, the view staying
//   on the line it shows. A document holds 200,000 lines only after some 0.3 s of such
//   work: doing it at once would hold Stop up that long.
// - Whatever reaches beyond the document's first line first loads all the rest at once:
//   a key (Ctrl+Home, Ctrl+A, Page Up), the mouse wheel upwards, the context menu (its
//   Select All), the scroll bar moved to its top (which then goes to the first line).
// - The store keeps at least keptLines lines and drops whole batches from its front;
//   the line at the top of the pane says how many lines were dropped. While the pane is
//   visible it drops them only once trimStepLines more have come, and the document loses
//   the same lines from its front, the view staying where it was.
// The pane stays editable; what the operator edits in the document replaces the lines
// it came from when the document is next rebuilt or cut, so edits are not lost.
class TextPane final : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr std::size_t keptLines = 200'000;
    static constexpr std::size_t tailLines = 2'000;
    static constexpr std::size_t loadStepLines = 10'000;
    static constexpr std::size_t trimStepLines = 20'000;

    explicit TextPane(QWidget* parent = nullptr);

    // One hand-over of lines, appended after the last line of the pane.
    void appendBatch(const LineBatch& batch);

    // Loads `lines` lines (at least, whole batches) before the document's first line
    // from the store, keeping the view on the line it shows. Nothing happens when there
    // are none.
    void loadEarlierLines(std::size_t lines = loadStepLines);
    // Loads every line before the document's first line.
    void loadAllLines() { loadEarlierLines(static_cast<std::size_t>(-1)); }

    const PaneStore& store() const { return store_; }
    std::size_t documentLines() const { return docLines_; }
    // Lines kept in the store but not loaded into the document, before its first line.
    bool hasEarlierLines() const { return docBegin_ > store_.beginSerial(); }
    // The notice line at the top of the pane; empty while nothing has been dropped.
    QString droppedNotice() const;
    // The document's text with '\n' between lines, as the operator sees it.
    QString documentText() const;

    // Writes every line the pane keeps, not only those the document holds, with the
    // operator's edits: UTF-8, each line ended by '\n', after the dropped-lines notice
    // when there is one. Replaces `path` only once all is written. Empty on success,
    // else what went wrong, naming the file.
    QString saveTo(const QString& path);
    // Puts the cursor on line `line` of batch `serial` (0: its first) and scrolls it
    // into view, at the top where the lines after it allow. Loads all earlier lines
    // when the batch lies before the document's first line. The serial is that of the
    // store as it is now.
    void showLine(std::uint64_t serial, std::size_t line);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Brings the document up to the store's end (after the pane was hidden).
    void catchUp();
    // Replaces the document by the store's tail.
    void rebuild();
    // Writes the operator's edits of the document back into the store.
    void keepEdits();
    void insertAtEnd(const QString& text);
    bool atBottom() const;
    void scrollToEnd();
    // Loads the next step of earlier lines and queues the step after it.
    void loadStep();
    void queueLoad();
    // Removes the document's first `lines` lines, keeping the view on what it shows.
    void removeFirstLines(std::size_t lines);
    // Applies `edit` to a cursor at the document's start, as the pane's own change,
    // keeping the view on the lines it showed.
    void editAtStart(const std::function<void(QTextCursor&)>& edit);
    void trimStore();
    void updateNotice();
    void placeNotice();

    PaneStore store_{keptLines};
    std::uint64_t docBegin_ = 0;  // serials of the batches in the document
    std::uint64_t docEnd_ = 0;
    std::size_t docLines_ = 0;
    bool edited_ = false;  // the operator changed the document since it was built
    int ownChanges_ = 0;   // > 0 while the pane itself changes the document
    bool topQueued_ = false;
    bool toTop_ = false;  // the operator moved the scroll bar to its top
    QLabel* notice_ = nullptr;
    QTimer* loader_ = nullptr;  // single shot, 0 ms: the next step of loadStep
};

}  // namespace fifo::window
