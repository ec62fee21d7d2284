/*
 * Formats nothing itself: each line arrives as UTF-8, becomes a QString and goes straight into a
 * stock Qt widget, one call per line. The readings list grows until clearVolts empties it, while
 * the results and trace panes are only appended to. The query methods read back from the widgets,
 * so no second copy of the text is kept.
 */
#include "bench/naive_window.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "window/pane_fonts.h"

namespace fifo::bench {

namespace {

QString fromUtf8(std::string_view text) {
    // The size is passed because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPlainTextEdit* textPane(QWidget* parent, QRect geometry, const QFont& font) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setGeometry(geometry);
    pane->setFont(font);
    pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The naive defaults, stated: undo history on, no block limit.
    pane->setUndoRedoEnabled(true);
    pane->setMaximumBlockCount(0);
    return pane;
}

QStringList lastLines(const QPlainTextEdit& pane, int count) {
    QStringList out;
    // Walks back from the end, so a long trace costs only `count` steps; prepending restores
    // document order: for blocks a, b, c and count 2, c then b gives [b, c].
    for (QTextBlock b = pane.document()->lastBlock(); b.isValid() && out.size() < count;
         b = b.previous()) {
        out.prepend(b.text());
    }
    return out;
}

}  // namespace

NaiveWindow::NaiveWindow() {
    const QFont text = window::textPaneFont();
    top_.setFont(text);
    top_.resize(1181, 1123);
    // The panes are children of top_, which deletes them.
    volts_ = new QListWidget(&top_);
    volts_->setGeometry(209, 0, 168, 269);
    volts_->setFont(window::readingsFont());
    // These placeholder rows stay until clearVolts; lines appended before it land below them.
    for (int i = 0; i < 16; ++i) {
        volts_->addItem(QStringLiteral("CH %1").arg(i));
    }
    results_ = textPane(&top_, QRect(383, 0, 306, 1115), text);
    trace_ = textPane(&top_, QRect(695, 8, 478, 1107), text);
    // An explicitly hidden child stays hidden when top_ is shown, yet its document still takes
    // lines.
    trace_->setVisible(false);
}

NaiveWindow::~NaiveWindow() = default;

QStringList NaiveWindow::voltsLines() const {
    QStringList out;
    for (int i = 0; i < volts_->count(); ++i) {
        out.push_back(volts_->item(i)->text());
    }
    return out;
}

bool NaiveWindow::resultsEmpty() const {
    return results_->document()->isEmpty();
}

QStringList NaiveWindow::lastTraceLines(int count) const {
    return lastLines(*trace_, count);
}

void NaiveWindow::clearVolts() {
    volts_->clear();
}

void NaiveWindow::appendVolts(std::string_view line) {
    volts_->addItem(fromUtf8(line));
}

void NaiveWindow::appendResults(std::string_view line) {
    results_->appendPlainText(fromUtf8(line));
}

void NaiveWindow::appendTrace(std::string_view line) {
    trace_->appendPlainText(fromUtf8(line));
}

}  // namespace fifo::bench
