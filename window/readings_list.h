#pragma once

#include <QListWidget>
#include <QStringList>

namespace fifo::window {

// The readings list (VoltsList): a list box whose lines are replaced as a whole once
// per pass. Refilling reuses the existing items (only changed texts are set, only the
// difference in count is added or removed) and all items have one fixed height, so a
// refill costs the same on the millionth pass as on the first. The list keeps its
// items' texts beside them, so that a refill compares texts without asking each item
// for its data (a QVariant made and taken apart per item); its items are changed only
// through setLines.
class ReadingsList final : public QListWidget {
    Q_OBJECT

  public:
    explicit ReadingsList(QWidget* parent = nullptr);

    // Item height in device-independent pixels.
    void setItemHeight(int pixels);
    int itemHeight() const { return itemHeight_; }

    // Makes `lines` the list's items, in order, with none selected and the first at the
    // top.
    void setLines(const QStringList& lines);
    QStringList lines() const;

  private:
    // The items' texts, as kept beside them; read from the items while they do not
    // match in number (the items of the stored layout).
    const QStringList& shownLines() const;

    int itemHeight_ = 11;
    mutable QStringList shown_;
};

}  // namespace fifo::window
