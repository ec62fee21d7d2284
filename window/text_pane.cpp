#include "window/text_pane.h"

#include <algorithm>
#include <functional>

#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include "window/qt_text.h"

namespace fifo::window {

namespace {

// Counts the pane's own changes of the document, so that they are not taken for the
// operator's edits.
class OwnChange {
  public:
    explicit OwnChange(int& depth) : depth_(depth) { ++depth_; }
    ~OwnChange() { --depth_; }
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;

  private:
    int& depth_;
};

}  // namespace

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("droppedNotice"));
    notice_->setAutoFillBackground(true);
    notice_->setBackgroundRole(QPalette::Window);
    notice_->setTextInteractionFlags(Qt::NoTextInteraction);
    notice_->hide();

    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (ownChanges_ == 0 && (removed != 0 || added != 0)) {
            edited_ = true;
        }
    });
    loader_ = new QTimer(this);
    loader_->setSingleShot(true);
    loader_->setInterval(0);
    connect(loader_, &QTimer::timeout, this, &TextPane::loadStep);

    // The operator moving the scroll bar to its top means the first kept line: the
    // rest is loaded and the view goes there. actionTriggered comes only from the
    // operator's (and the pane's own key and wheel) actions, not from the document
    // changing. Queued, so that the document is not changed inside the scroll bar's
    // own handling; meanwhile no step of loading moves the view off the top, and a
    // further action of the operator's elsewhere calls it off.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        QScrollBar* bar = verticalScrollBar();
        toTop_ = bar->sliderPosition() == bar->minimum() && hasEarlierLines();
        if (!toTop_ || topQueued_) {
            return;
        }
        topQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                topQueued_ = false;
                if (toTop_ && isVisible()) {
                    loadAllLines();
                    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
                }
                toTop_ = false;
                queueLoad();  // when called off
            },
            Qt::QueuedConnection);
    });
}

void TextPane::appendBatch(const LineBatch& batch) {
    if (batch.empty()) {
        return;
    }
    const bool following = docEnd_ == store_.endSerial();
    store_.append(std::string(batch.text()), batch.lines());
    if (isVisible()) {
        if (following) {
            insertAtEnd(fromUtf8(batch.text()));
            docEnd_ = store_.endSerial();
            docLines_ += batch.lines();
        } else {
            catchUp();
        }
    }
    trimStore();
}

void TextPane::insertAtEnd(const QString& text) {
    const bool bottom = atBottom();
    {
        OwnChange own(ownChanges_);
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        if (docLines_ > 0 || !document()->isEmpty()) {
            cursor.insertText(QStringLiteral("\n") + text);
        } else {
            cursor.insertText(text);
        }
    }
    if (bottom) {
        scrollToEnd();
    }
}

void TextPane::catchUp() {
    if (docBegin_ < store_.beginSerial()) {
        // Part of what the document showed has been dropped meanwhile.
        rebuild();
        return;
    }
    const std::uint64_t end = store_.endSerial();
    if (docEnd_ == end) {
        return;
    }
    const std::size_t backlog = store_.linesIn(docEnd_, end);
    if (backlog <= tailLines) {
        insertAtEnd(fromUtf8(store_.join(docEnd_, end)));
        docEnd_ = end;
        docLines_ += backlog;
    } else {
        rebuild();
    }
}

void TextPane::rebuild() {
    keepEdits();
    const std::uint64_t end = store_.endSerial();
    docBegin_ = store_.startOfLast(tailLines, end);
    docEnd_ = end;
    docLines_ = store_.linesIn(docBegin_, docEnd_);
    {
        OwnChange own(ownChanges_);
        setPlainText(fromUtf8(store_.join(docBegin_, docEnd_)));
    }
    edited_ = false;
    scrollToEnd();
    trimStore();
    queueLoad();
}

void TextPane::keepEdits() {
    if (!edited_) {
        return;
    }
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    docEnd_ = store_.replace(docBegin_, docEnd_, view);
    docLines_ = countLines(view);
    edited_ = false;
}

void TextPane::loadEarlierLines(std::size_t lines) {
    if (!hasEarlierLines()) {
        return;
    }
    const std::uint64_t from = store_.startOfLast(lines, docBegin_);
    QString text = fromUtf8(store_.join(from, docBegin_));
    if (docLines_ > 0 || !document()->isEmpty()) {
        text += QLatin1Char('\n');
    }
    editAtStart([&](QTextCursor& cursor) { cursor.insertText(text); });
    docLines_ += store_.linesIn(from, docBegin_);
    docBegin_ = from;
    updateNotice();
}

bool TextPane::atBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TextPane::scrollToEnd() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TextPane::loadStep() {
    if (!isVisible() || toTop_) {
        return;  // queued again when shown; loaded whole on the way to the top
    }
    loadEarlierLines();
    queueLoad();
}

void TextPane::queueLoad() {
    if (isVisible() && hasEarlierLines() && !loader_->isActive()) {
        loader_->start();
    }
}

void TextPane::removeFirstLines(std::size_t lines) {
    editAtStart([&](QTextCursor& cursor) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            static_cast<int>(lines));
        cursor.removeSelectedText();
    });
    docLines_ -= lines;
}

void TextPane::editAtStart(const std::function<void(QTextCursor&)>& edit) {
    QScrollBar* bar = verticalScrollBar();
    const bool bottom = atBottom();
    const int valueBefore = bar->value();
    const int linesBefore = document()->lineCount();
    {
        OwnChange own(ownChanges_);
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::Start);
        edit(cursor);
    }
    // The view stays on the line it showed: it moves by the lines put above it or taken
    // from above it; a view at the bottom stays there.
    if (bottom) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(std::max(0, valueBefore + document()->lineCount() - linesBefore));
    }
}

void TextPane::trimStore() {
    if (!isVisible()) {
        // The document is brought up to date when the pane is shown (rebuilt if part
        // of it was dropped), so the store drops whatever the bound allows.
        if (store_.trim(store_.endSerial()) > 0) {
            updateNotice();
        }
        return;
    }
    // The document holds the store's lines from docBegin_ to its end; what the store
    // drops from there goes from the document too, in steps of trimStepLines, since a
    // cut of a long document's front costs some 0.6 ms however few lines it takes.
    if (store_.lines() < keptLines + trimStepLines) {
        return;
    }
    keepEdits();  // so that the document's lines are the store's, batch for batch
    const std::size_t notLoaded = store_.linesIn(store_.beginSerial(), docBegin_);
    const std::size_t dropped = store_.trim(store_.endSerial());
    if (dropped == 0) {
        return;
    }
    if (dropped > notLoaded) {
        if (dropped - notLoaded >= docLines_) {
            rebuild();  // cannot happen while the bound keeps the tail; stays sound
            return;
        }
        removeFirstLines(dropped - notLoaded);
    }
    docBegin_ = std::max(docBegin_, store_.beginSerial());
    updateNotice();
}

QString TextPane::droppedNotice() const {
    if (store_.droppedLines() == 0) {
        return {};
    }
    return QStringLiteral("%1 earlier lines dropped; this pane keeps at least its last %2 lines")
        .arg(store_.droppedLines())
        .arg(keptLines);
}

QString TextPane::documentText() const {
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString TextPane::saveTo(const QString& path) {
    keepEdits();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
    }
    const QByteArray notice = droppedNotice().toUtf8();
    if (!notice.isEmpty()) {
        file.write(notice + '\n');
    }
    for (std::uint64_t s = store_.beginSerial(); s < store_.endSerial(); ++s) {
        const std::string& text = store_.batchText(s);
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.write("\n", 1);
    }
    // A failed write leaves the file unchanged; commit says so.
    if (!file.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return {};
}

void TextPane::showLine(std::uint64_t serial, std::size_t line) {
    if (serial < store_.beginSerial() || serial >= store_.endSerial()) {
        return;
    }
    catchUp();
    if (serial < docBegin_) {
        loadAllLines();
    }
    if (serial < docBegin_ || serial >= docEnd_) {
        return;
    }
    const QTextBlock block =
        document()->findBlockByNumber(static_cast<int>(store_.linesIn(docBegin_, serial) + line));
    if (!block.isValid()) {
        return;
    }
    setTextCursor(QTextCursor(block));
    verticalScrollBar()->setValue(
        std::min(verticalScrollBar()->maximum(), block.firstLineNumber()));
}

void TextPane::updateNotice() {
    if (!isVisible()) {
        return;  // brought up to date when shown
    }
    const QString text = droppedNotice();
    if (text.isEmpty()) {
        if (!notice_->isHidden()) {
            notice_->hide();
            setViewportMargins(0, 0, 0, 0);
        }
        return;
    }
    notice_->setText(text);
    if (notice_->isHidden()) {
        // The notice takes a line from the view; a view at the end stays there.
        const bool bottom = atBottom();
        setViewportMargins(0, notice_->sizeHint().height(), 0, 0);
        notice_->show();
        if (bottom) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
    }
    placeNotice();
}

void TextPane::placeNotice() {
    const QRect view = viewport()->geometry();
    const int height = notice_->sizeHint().height();
    notice_->setGeometry(view.left(), view.top() - height, view.width(), height);
}

void TextPane::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    updateNotice();
    catchUp();
    queueLoad();
}

void TextPane::hideEvent(QHideEvent* event) {
    // A hidden document cannot be edited; from here on the store holds the whole text.
    keepEdits();
    loader_->stop();
    if (!event->spontaneous() && docLines_ > 0) {
        // Hidden by the program (the trace at Go), not with its window: the document
        // (some 500 bytes a line, 95 MiB at 200,000 lines) is let go for the run and
        // built again from the store when the pane is shown.
        {
            OwnChange own(ownChanges_);
            setPlainText(QString());
        }
        docBegin_ = docEnd_ = store_.beginSerial();
        docLines_ = 0;
    }
    QPlainTextEdit::hideEvent(event);
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (!notice_->isHidden()) {
        placeNotice();
    }
}

void TextPane::keyPressEvent(QKeyEvent* event) {
    // The pane keeps Escape, as it keeps Enter (a new line), so neither reaches the
    // window's cancel and default buttons.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // An Alt chord on a printable key that no control took as a mnemonic (Alt+G while
    // Go is disabled) is a command, not text: it must not change the record the
    // operator reads. Ctrl+Alt is AltGr on Windows, which types characters, and keypad
    // keys under Alt compose them; Enter, Tab and editing keys stay as they are.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QString text = event->text();
    if ((mods & Qt::AltModifier) != 0 && (mods & (Qt::ControlModifier | Qt::KeypadModifier)) == 0 &&
        !text.isEmpty() && text.front().isPrint()) {
        event->ignore();
        return;
    }
    // Ctrl+Home, Ctrl+A, Page Up and the rest reach every kept line, not only those
    // loaded so far.
    loadAllLines();
    QPlainTextEdit::keyPressEvent(event);
}

void TextPane::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() > 0) {
        loadAllLines();
    }
    QPlainTextEdit::wheelEvent(event);
}

void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    loadAllLines();  // its Select All takes every kept line
    QPlainTextEdit::contextMenuEvent(event);
}

void TextPane::changeEvent(QEvent* event) {
    // A font change reformats the document; it is not an edit.
    if (event->type() == QEvent::FontChange) {
        OwnChange own(ownChanges_);
        QPlainTextEdit::changeEvent(event);
        return;
    }
    QPlainTextEdit::changeEvent(event);
}

}  // namespace fifo::window
