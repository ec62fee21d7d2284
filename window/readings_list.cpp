#include "window/readings_list.h"

#include <QItemSelectionModel>
#include <QStyledItemDelegate>

namespace fifo::window {

namespace {

// Gives every item the list's fixed height; the text is drawn as usual.
class FixedHeightDelegate final : public QStyledItemDelegate {
  public:
    FixedHeightDelegate(const ReadingsList& list, QObject* parent)
        : QStyledItemDelegate(parent), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(list_.itemHeight());
        return size;
    }

  private:
    const ReadingsList& list_;
};

}  // namespace

ReadingsList::ReadingsList(QWidget* parent) : QListWidget(parent) {
    setUniformItemSizes(true);
    setItemDelegate(new FixedHeightDelegate(*this, this));
}

void ReadingsList::setItemHeight(int pixels) {
    itemHeight_ = pixels;
    doItemsLayout();
}

void ReadingsList::setLines(const QStringList& lines) {
    const QStringList& shown = shownLines();
    const int keep = static_cast<int>(std::min<qsizetype>(count(), lines.size()));
    for (int i = 0; i < keep; ++i) {
        if (shown[i] != lines[i]) {
            item(i)->setText(lines[i]);
        }
    }
    if (count() > lines.size()) {
        model()->removeRows(keep, count() - keep);
    } else if (count() < lines.size()) {
        addItems(lines.mid(keep));
    }
    shown_ = lines;
    // The list is refilled from empty: no row the operator selected, and no scroll
    // position, carries over to lines that are not the ones they were on.
    selectionModel()->clear();
    scrollToTop();
}

QStringList ReadingsList::lines() const {
    return shownLines();
}

const QStringList& ReadingsList::shownLines() const {
    if (shown_.size() != count()) {
        shown_.clear();
        shown_.reserve(count());
        for (int i = 0; i < count(); ++i) {
            shown_.push_back(item(i)->text());
        }
    }
    return shown_;
}

}  // namespace fifo::window
