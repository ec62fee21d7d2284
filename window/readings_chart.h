#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

#include "chart/readings_history.h"
#include "limits/limits.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QRadioButton;

namespace fifo::window {

// The plot of the Readings Chart, drawn with QPainter: one line per readings-list entry
// over time (the last 10 minutes at full resolution), or one min-max band per entry and
// pixel column over the whole run. Both are drawn as one vertical run of pixels per
// entry and column into an image of the plot, which the painter then puts in place with
// the axes' labels: a store per pixel, where the painter's general rasterizer would cost
// far more per line. Failing passes are red vertical lines, changes of
// range or input mode dashed blue ones with the new setting above the plot; NaN
// readings leave gaps. A click on a red line names its pass (failureClicked).
//
// It draws from the history it is given and repaints only when told of new data
// (dataChanged), at most once in minRepaintInterval, and not while hidden.
class ChartView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds minRepaintInterval{100};
    // A click this many pixels beside a red line still takes it.
    static constexpr int markReach = 3;

    explicit ChartView(const chart::ReadingsHistory& history, QWidget* parent = nullptr);

    void setSpan(chart::Span span);
    chart::Span span() const { return span_; }
    void setEntryShown(std::size_t entry, bool shown);
    bool entryShown(std::size_t entry) const { return (hidden_ & bit(entry)) == 0; }
    // The history has new data.
    void dataChanged();

    // Draws each shown entry's limits as faint lines in its colour, and its marginal
    // band as faint dashed ones: the rows of `limits` (none: no lines) for the input
    // mode. The rows are copied.
    void setLimits(const limits::Limits* limits, bool differential);
    // The row drawn for entry `entry`; none without one.
    const std::optional<limits::Row>& limitsOf(std::size_t entry) const { return rows_.at(entry); }
    // The colour of entry `entry`'s limit lines.
    static QColor limitColour(std::size_t entry);
    // The colour of entry `entry`'s line.
    static QColor entryColour(std::size_t entry);
    static QColor failureColour() { return QColor(0xd6, 0x27, 0x28); }
    static QColor settingColour() { return QColor(0x1a, 0x3c, 0xa8); }

    // As of the last paint: the plot's rectangle, the x of column c's pixels, the y of
    // `volts`, and the content drawn.
    QRect plotArea() const;
    int columnX(std::size_t column) const { return plot_.left() + static_cast<int>(column); }
    int voltsY(double volts) const;
    const chart::ColumnView& drawn() const { return view_; }
    // The failing pass of the red line at most markReach pixels from `x`, the nearest.
    std::optional<std::uint64_t> failureAt(int x) const;
    // Paint events so far.
    std::uint64_t paints() const { return paints_; }

  signals:
    void failureClicked(std::uint64_t pass);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    static std::uint32_t bit(std::size_t entry) { return std::uint32_t{1} << entry; }
    void requestPaint();
    // Times of the x axis's labels, in seconds since the run's start, and their x.
    struct TimeTick {
        std::int64_t seconds;
        int x;
    };

    void takeView();
    void scaleVolts();
    std::vector<TimeTick> timeTicks() const;
    // In the plot's image; y in the plot's own pixels.
    int plotY(double volts) const { return voltsY(volts) - plot_.top(); }
    void drawGrid(const std::vector<TimeTick>& ticks);
    void drawMarks();
    void drawLines(std::size_t entry);
    void drawBands(std::size_t entry);
    void drawLimits(std::size_t entry);
    void drawLabels(class QPainter& p, const std::vector<TimeTick>& ticks);
    const QStaticText& label(const QString& text);

    const chart::ReadingsHistory& history_;
    chart::Span span_ = chart::Span::recent;
    std::uint32_t hidden_ = 0;  // bit per entry
    std::array<std::optional<limits::Row>, chart::maxEntries> rows_{};
    chart::ColumnView view_;
    QRect plot_;
    QImage image_;  // the plot, drawn afresh at each paint
    QHash<QString, QStaticText> labels_;
    static constexpr qsizetype maxLabels = 512;
    double voltsLow_ = -1;
    double voltsHigh_ = 1;
    double voltsStep_ = 0.5;
    double pixelsPerVolt_ = 1;
    QTimer repaint_;
    bool paintRequested_ = false;  // update() called, paintEvent not yet
    std::optional<std::chrono::steady_clock::time_point> lastPaint_;
    std::uint64_t paints_ = 0;
};

// The Readings Chart window: a separate, non-modal top-level window with the plot, the
// choice of span, and a legend whose check boxes hide and show entries.
class ReadingsChart final : public QWidget {
    Q_OBJECT

  public:
    ReadingsChart(const chart::ReadingsHistory& history, QWidget* parent = nullptr);

    ChartView* View = nullptr;
    QRadioButton* RecentButton = nullptr;
    QRadioButton* WholeRunButton = nullptr;
    QListWidget* Legend = nullptr;
    QLabel* Note = nullptr;  // what a click on a red line did, when it did not

    // The history has new data: new entries join the legend, the plot repaints.
    void dataChanged();
    // The limits of the run's readings, for the plot (ChartView::setLimits).
    void setLimits(const limits::Limits* limits, bool differential) {
        View->setLimits(limits, differential);
    }
    // Says `text` below the plot; empty clears it.
    void setNote(const QString& text);

  signals:
    void failureClicked(std::uint64_t pass);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void updateLegend();

    const chart::ReadingsHistory& history_;
};

}  // namespace fifo::window
