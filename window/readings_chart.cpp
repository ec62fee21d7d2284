/*
 * Draws the history's volts over time as lines or bands, with limits, marks and labels, in a
 * window with a legend and a choice of span. Changes ask for a paint, and paintEvent() does the
 * work: takeView() sets the plot area and fetches one column per pixel, scaleVolts() fits the
 * axis, and then the parts are drawn into an image and the labels beside it. That order is needed,
 * as the drawing relies on view_, plot_ and the scale. Mouse positions are matched against the
 * marks of the last paint.
 */
#include "window/readings_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QStaticText>
#include <QVBoxLayout>

#include "board/registers.h"
#include "common/decimal_separator.h"
#include "window/qt_text.h"

namespace fifo::window {

namespace {

using chart::Cell;
using chart::Micros;

// Sixteen colours that stay apart on white; red and dark blue are left to the marks.
// Entries 16 to 31 take the same colours darker.
constexpr std::array<QRgb, 16> entryColours = {
    0x1f77b4, 0xff7f0e, 0x2ca02c, 0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22,
    0x17becf, 0x6b8e23, 0xffbb78, 0x98df8a, 0xc5b0d5, 0xc49c94, 0xf7b6d2, 0x393b79,
};
// The entry colour's share in a band's fill, out of 255; the rest is white.
constexpr int bandAlpha = 70;
constexpr int legendWidth = 120;

// Time steps of the x axis, in seconds: the first that leaves each label room.
constexpr std::array<std::int64_t, 18> timeSteps = {
    1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400,
};
constexpr int pixelsPerTimeLabel = 90;
constexpr int pixelsPerVoltsLabel = 40;

// The time since the run's start: m:ss, or h:mm:ss from an hour on.
QString elapsedText(std::int64_t seconds) {
    const std::int64_t h = seconds / 3600;
    // Minutes within the hour: 3725 s is 62 minutes, so 2, and reads 1:02:05.
    const std::int64_t m = seconds / 60 % 60;
    const std::int64_t s = seconds % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// Volts with `decimals` decimals and the user's decimal separator, as in the entry lines.
QString voltsText(double volts, int decimals) {
    // Half a unit of the last decimal: with 2 decimals, -0.004 lies under 0.005 and would
    // otherwise read "-0.00".
    if (std::abs(volts) < 0.5 * std::pow(10.0, -decimals)) {
        volts = 0;  // no sign on zero
    }
    QString text = QString::number(volts, 'f', decimals);
    text.replace(QLatin1Char('.'), fromUtf8(common::decimalSeparator()));
    return text + QStringLiteral(" V");
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw) {
    // `raw` must be above 0 for the logarithm. For 0.03 the power is 0.01; 0.01 and 0.02 are too
    // small, so the step is 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        // The slack of a thousandth keeps a rounding error in `raw` from pushing an exact 0.2 up
        // to 0.5.
        if (m * power >= raw * 0.999) {
            return m * power;
        }
    }
    return 10 * power;
}

QString settingText(const chart::Setting& s) {
    // Clamped before it serves as an index, so a code of -1 reads the first caption.
    const auto code = static_cast<std::size_t>(std::clamp(s.rangeCode, 0, 7));
    return fromUtf8(common::rangeCaptions[code]) +
           (s.differential ? QStringLiteral(" differential") : QStringLiteral(" single-ended"));
}

// Whether the line or band of one entry joins column `k` to the column before with
// data: not across a gap, whether in either column or between them.
struct Joiner {
    bool started = false;
    bool prevGap = false;
    bool gapBetween = false;

    // For every column in order; returns whether `k` (with data) joins the one before.
    bool next(const Cell& k) {
        if (!k.any) {
            // An empty column without a gap does not break the line: it merely had no pass. A gap
            // in one is remembered until the next column with data.
            gapBetween = gapBetween || k.gap;
            return false;
        }
        const bool joins = started && !prevGap && !k.gap && !gapBetween;
        started = true;
        // This column's own gap also bars the join to the next one with data, as its place within
        // the column is not known here.
        prevGap = k.gap;
        gapBetween = false;
        return joins;
    }
};

// Writes vertical runs of pixels into an image of Format_ARGB32_Premultiplied, clipped
// to it.
class Canvas {
  public:
    // Holds a raw pointer into the pixels, so the image must outlive the canvas and not be
    // replaced meanwhile. Pixels are overwritten, not blended; colours come in opaque, as qRgb()
    // and QColor::rgb() give them.
    explicit Canvas(QImage& image)
        : bits_(reinterpret_cast<QRgb*>(image.bits())),
          stride_(image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb))),
          width_(image.width()),
          height_(image.height()) {}

    // Pixels y0 to y1 (either order) of column x.
    void span(int x, int y0, int y1, QRgb colour) {
        if (x < 0 || x >= width_) {
            return;
        }
        if (y0 > y1) {
            std::swap(y0, y1);
        }
        y0 = std::max(y0, 0);
        y1 = std::min(y1, height_ - 1);
        // A run wholly outside the image has y0 > y1 after the clipping, so nothing is written.
        for (QRgb* p = bits_ + y0 * stride_ + x; y0 <= y1; ++y0, p += stride_) {
            *p = colour;
        }
    }
    // Pixels x0 to x1 of row y.
    void dash(int x0, int x1, int y, QRgb colour) {
        if (y >= 0 && y < height_) {
            x0 = std::max(x0, 0);
            x1 = std::min(x1, width_ - 1);
            for (int x = x0; x <= x1; ++x) {
                bits_[y * stride_ + x] = colour;
            }
        }
    }
    void row(int y, QRgb colour) {
        if (y >= 0 && y < height_) {
            std::fill(bits_ + y * stride_, bits_ + y * stride_ + width_, colour);
        }
    }
    // A line from (x0, y0) on to (x1, y1), x0 < x1: in each column after x0, the run
    // from the line's height in the column before to its height in this one.
    void join(int x0, int y0, int x1, int y1, QRgb colour) {
        if (x1 == x0 + 1) {
            span(x1, y0, y1, colour);
            return;
        }
        // Each run starts where the one before ended, so a steep line has no holes: from (0, 0) to
        // (4, 8), columns 1 to 4 get rows 0-2, 2-4, 4-6 and 6-8.
        int before = y0;
        for (int x = x0 + 1; x <= x1; ++x) {
            const int y =
                y0 +
                static_cast<int>(std::lround(static_cast<double>(y1 - y0) * (x - x0) / (x1 - x0)));
            span(x, before, y, colour);
            before = y;
        }
    }

  private:
    QRgb* bits_;
    qsizetype stride_;
    int width_;
    int height_;
};

// One entry's band, column by column: filled in a light shade from its lowest to its
// highest reading, reaching over to the column before so that the band stays whole, and
// edged in the entry's colour.
class Band {
  public:
    Band(Canvas& canvas, QColor colour) : canvas_(canvas), edge_(colour.rgb()) {
        const int a = bandAlpha;
        // Mixed with white here because the canvas does not blend: a channel of 31 becomes (31 *
        // 70 + 255 * 185) / 255 = 193.
        fill_ = qRgb((colour.red() * a + 255 * (255 - a)) / 255,
                     (colour.green() * a + 255 * (255 - a)) / 255,
                     (colour.blue() * a + 255 * (255 - a)) / 255);
    }

    // Column x from `top` to `bottom` (top <= bottom), joined to the last column given
    // when `joins`; the columns between take the heights in between.
    void column(int x, int top, int bottom, bool joins) {
        if (joins && started_) {
            for (int xi = x_ + 1; xi < x; ++xi) {
                // put() moves x_, top_ and bottom_ on, so the fraction is of the way still left.
                // With top 10 in column 2 and 16 in column 5, column 3 takes 1/3 of 6 (12) and
                // column 4 takes 1/2 of 4 (14).
                const double f = static_cast<double>(xi - x_) / (x - x_);
                put(xi, top_ + static_cast<int>(std::lround((top - top_) * f)),
                    bottom_ + static_cast<int>(std::lround((bottom - bottom_) * f)), true);
            }
        }
        put(x, top, bottom, joins && started_);
        started_ = true;
    }

  private:
    void put(int x, int top, int bottom, bool joins) {
        if (joins) {
            // The fill also covers the step between columns that do not overlap: after rows 10-20,
            // a column of 30-40 is filled from 20 to 40. The edges come after the fill, which
            // would hide them.
            canvas_.span(x, std::min(top, bottom_), std::max(bottom, top_), fill_);
            canvas_.span(x, top_, top, edge_);
            canvas_.span(x, bottom_, bottom, edge_);
        } else {
            canvas_.span(x, top, bottom, fill_);
            canvas_.span(x, top, top, edge_);
            canvas_.span(x, bottom, bottom, edge_);
        }
        x_ = x;
        top_ = top;
        bottom_ = bottom;
    }

    Canvas& canvas_;
    QRgb edge_;
    QRgb fill_;
    bool started_ = false;
    int x_ = 0;
    int top_ = 0;
    int bottom_ = 0;
};

}  // namespace

ChartView::ChartView(const chart::ReadingsHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setObjectName(QStringLiteral("ChartView"));
    setMinimumSize(320, 200);
    // Without tracking, move events come just while a button is held, and the hand cursor over a
    // failure mark would not appear.
    setMouseTracking(true);
    // Qt then clears nothing before a paint, so paintEvent() has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    repaint_.setSingleShot(true);
    // A coarse timer may fire a little early: the interval is a floor.
    repaint_.setTimerType(Qt::PreciseTimer);
    connect(&repaint_, &QTimer::timeout, this, &ChartView::requestPaint);
}

QColor ChartView::entryColour(std::size_t entry) {
    // The table's colours have no alpha byte; this constructor ignores it and makes them opaque.
    const QColor c(entryColours[entry % entryColours.size()]);
    return entry < entryColours.size() ? c : c.darker(160);
}

void ChartView::setSpan(chart::Span span) {
    if (span != span_) {
        span_ = span;
        update();
    }
}

void ChartView::setEntryShown(std::size_t entry, bool shown) {
    if (entry >= chart::maxEntries || shown == entryShown(entry)) {
        return;
    }
    // A set bit means hidden. The check above has established that the state differs, so flipping
    // the bit sets it right.
    hidden_ ^= bit(entry);
    update();
}

// Limits how often new data causes a paint. After a quiet spell the paint is asked for at once;
// within the interval the timer is set for the remainder, so the last data of a burst is drawn
// too.
void ChartView::dataChanged() {
    if (!isVisible() || repaint_.isActive() || paintRequested_) {
        return;  // drawn when shown, or by the paint already due
    }
    const auto now = std::chrono::steady_clock::now();
    if (!lastPaint_ || now - *lastPaint_ >= minRepaintInterval) {
        requestPaint();
        return;
    }
    // Rounded up to whole milliseconds: with 12.3 ms left the timer gets 13, where 12 would fire
    // before the interval is over.
    repaint_.start(
        std::chrono::ceil<std::chrono::milliseconds>(minRepaintInterval - (now - *lastPaint_)));
}

void ChartView::requestPaint() {
    // Stays set until paintEvent() clears it; data arriving in between needs no request of its
    // own, since that paint reads the history afresh.
    paintRequested_ = true;
    update();
}

void ChartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update();
}

void ChartView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        labels_.clear();  // laid out in the old font
    }
    QWidget::changeEvent(event);
}

QRect ChartView::plotArea() const {
    return plot_;
}

int ChartView::voltsY(double volts) const {
    // Widget rows grow downwards, so voltsLow_ lies on the plot's bottom row and higher volts
    // above it.
    return plot_.bottom() -
           static_cast<int>(std::floor((volts - voltsLow_) * pixelsPerVolt_ + 0.5));
}

std::optional<std::uint64_t> ChartView::failureAt(int x) const {
    std::optional<std::uint64_t> pass;
    // One more than the reach, so that with the strict comparison below a mark exactly markReach
    // away still counts. Of two equally near, the first in the list wins.
    int nearest = markReach + 1;
    for (const chart::Mark& m : view_.marks) {
        const int distance = std::abs(columnX(m.column) - x);
        if (m.kind == chart::Mark::Kind::failure && distance < nearest) {
            nearest = distance;
            pass = m.pass;
        }
    }
    return pass;
}

void ChartView::takeView() {
    const QFontMetrics metrics(font());
    // Room for the longest volts label expected, measured in the current font, so the plot's left
    // edge does not shift as the scale changes.
    const int left = metrics.horizontalAdvance(QStringLiteral("-00.00000 V")) + 8;
    const int top = metrics.height() + 4;
    const int bottom = metrics.height() + 6;
    plot_ = rect().adjusted(left, top, -10, -bottom);
    // In a window too small for the margins the width would be negative, and the conversion to
    // size_t would turn it into a huge column count.
    const int width = std::max(0, plot_.width());
    history_.update(view_, span_, static_cast<std::size_t>(width));
}

void ChartView::scaleVolts() {
    // Starts inverted, so the first reading replaces both ends; still inverted after the loop
    // means that no shown entry has readings.
    double low = INFINITY;
    double high = -INFINITY;
    for (std::size_t e = 0; e < view_.entries; ++e) {
        if (!entryShown(e)) {
            continue;
        }
        bool any = false;
        for (std::size_t c = 0; c < view_.width; ++c) {
            const Cell& k = view_.cell(c, e);
            if (k.any) {
                any = true;
                low = std::min(low, static_cast<double>(k.min));
                high = std::max(high, static_cast<double>(k.max));
            }
        }
        // The limits of an entry with readings stay in view.
        if (any && rows_[e]) {
            low = std::min(low, rows_[e]->low);
            high = std::max(high, rows_[e]->high);
        }
    }
    if (!(low <= high)) {
        low = -1;
        high = 1;
    }
    // A flat line sits in the middle of a span of its own size.
    const double floor = std::max(std::abs(high), std::abs(low)) * 0.02 + 0.001;
    // A flat 5 V has a floor of 5 * 0.02 + 0.001 = 0.101 and gets 4.9495 to 5.0505. The 0.001
    // keeps the span above zero for a flat 0 V, as niceStep() needs.
    if (high - low < floor) {
        low -= floor / 2;
        high += floor / 2;
    }
    const int labels = std::max(2, plot_.height() / pixelsPerVoltsLabel);
    voltsStep_ = niceStep((high - low) / labels);
    // Both ends move outwards to multiples of the step. In a plot 400 pixels high, 4.9495 to
    // 5.0505 allows 10 labels, so the step is 0.02 and the axis runs from 4.94 to 5.06.
    voltsLow_ = std::floor(low / voltsStep_) * voltsStep_;
    voltsHigh_ = std::ceil(high / voltsStep_) * voltsStep_;
    // Keeps the division below from meeting a zero span.
    if (voltsHigh_ <= voltsLow_) {
        voltsHigh_ = voltsLow_ + voltsStep_;
    }
    // One less than the height, since the first and last pixel rows stand for the two ends of the
    // axis.
    pixelsPerVolt_ = (plot_.height() - 1) / (voltsHigh_ - voltsLow_);
}

std::vector<ChartView::TimeTick> ChartView::timeTicks() const {
    const double seconds = std::chrono::duration<double>(view_.to - view_.from).count();
    const int labels = std::max(1, plot_.width() / pixelsPerTimeLabel);
    // The longest step stands when even that gives more labels than there is room for. Otherwise,
    // 600 s in 820 pixels has room for 9 labels: 60 s would need 10, so 120 s is taken.
    std::int64_t step = timeSteps.back();
    for (const std::int64_t s : timeSteps) {
        if (seconds / static_cast<double>(s) <= labels) {
            step = s;
            break;
        }
    }
    std::vector<TimeTick> ticks;
    // Rounded up to a whole second, then to a multiple of the step: a view from 61.5 s starts at
    // 62, and with a step of 15 its first tick is at 75.
    const std::int64_t fromSeconds = (view_.from.count() + 999'999) / 1'000'000;
    for (std::int64_t t = (fromSeconds + step - 1) / step * step; Micros(t * 1'000'000) <= view_.to;
         t += step) {
        const double f = static_cast<double>(t * 1'000'000 - view_.from.count()) /
                         static_cast<double>((view_.to - view_.from).count());
        // A tick exactly at the view's end gets x equal to the width: the canvas clips its grid
        // line, while its label is still written.
        ticks.push_back({t, static_cast<int>(f * plot_.width())});
    }
    return ticks;
}

void ChartView::drawGrid(const std::vector<TimeTick>& ticks) {
    Canvas canvas(image_);
    const QRgb grid = qRgb(0xe4, 0xe4, 0xe4);
    // Both ends are multiples of the step, so the quotient is whole but for rounding. Counting by
    // index keeps errors from adding up along the axis.
    const auto steps = std::lround((voltsHigh_ - voltsLow_) / voltsStep_);
    for (long i = 0; i <= steps; ++i) {
        canvas.row(plotY(voltsLow_ + static_cast<double>(i) * voltsStep_), grid);
    }
    for (const TimeTick& tick : ticks) {
        canvas.span(tick.x, 0, image_.height() - 1, grid);
    }
}

QColor ChartView::limitColour(std::size_t entry) {
    // A third of the entry's colour on white: beside the readings, never over them.
    const QColor c = entryColour(entry);
    // A channel of 31 becomes (31 + 510) / 3 = 180.
    const auto faint = [](int channel) { return (channel + 2 * 255) / 3; };
    return QColor(faint(c.red()), faint(c.green()), faint(c.blue()));
}

// Takes copies of the rows for the present input mode, entry by entry; null limits, or an entry
// without a row, leave none to draw. A call that changes no limits causes no paint.
void ChartView::setLimits(const limits::Limits* limits, bool differential) {
    std::array<std::optional<limits::Row>, chart::maxEntries> rows{};
    if (limits != nullptr) {
        for (std::size_t e = 0; e < rows.size(); ++e) {
            if (const limits::Row* row = limits->find(static_cast<int>(e), differential)) {
                rows[e] = *row;
            }
        }
    }
    const auto same = [](const std::optional<limits::Row>& a, const std::optional<limits::Row>& b) {
        // The test of has_value() comes first, so `*b` is read just when both hold a row; two
        // empty ones count as the same.
        return a.has_value() == b.has_value() && (!a || a->sameLimits(*b));
    };
    if (!std::equal(rows.begin(), rows.end(), rows_.begin(), same)) {
        rows_ = rows;
        requestPaint();
    }
}

void ChartView::drawLimits(std::size_t entry) {
    const std::optional<limits::Row>& row = rows_[entry];
    if (!row) {
        return;
    }
    Canvas canvas(image_);
    const QRgb colour = limitColour(entry).rgb();
    canvas.row(plotY(row->low), colour);
    canvas.row(plotY(row->high), colour);
    constexpr int dash = 6;
    // Marginal limits are optional and dashed, 6 pixels on and 6 off, to tell them from the solid
    // outer limits.
    for (const std::optional<double>& band : {row->marginalLow, row->marginalHigh}) {
        if (band) {
            const int y = plotY(*band);
            for (int x = 0; x < image_.width(); x += 2 * dash) {
                canvas.dash(x, x + dash - 1, y, colour);
            }
        }
    }
}

void ChartView::drawMarks() {
    Canvas canvas(image_);
    constexpr int dash = 4;
    for (const chart::Mark& m : view_.marks) {
        // The view has one column per pixel of the plot, so a column number is an x in the image.
        const auto x = static_cast<int>(m.column);
        if (m.kind == chart::Mark::Kind::failure) {
            canvas.span(x, 0, image_.height() - 1, failureColour().rgb());
        } else {
            for (int y = 0; y < image_.height(); y += 2 * dash) {
                canvas.span(x, y, y + dash - 1, settingColour().rgb());
            }
        }
    }
}

void ChartView::drawLines(std::size_t entry) {
    // Per column a run from the lowest to the highest reading, joined to the column
    // before from its last reading to this one's first: every reading is drawn, however
    // many passes share a column.
    Canvas canvas(image_);
    const QRgb colour = entryColour(entry).rgb();
    Joiner joiner;
    int lastX = 0;
    int lastY = 0;
    for (std::size_t c = 0; c < view_.width; ++c) {
        const Cell& k = view_.cell(c, entry);
        // Asked before empty columns are skipped: a gap in one of them has to reach the joiner, or
        // the line would run across it.
        const bool joins = joiner.next(k);
        if (!k.any) {
            continue;
        }
        const auto x = static_cast<int>(c);
        if (joins) {
            canvas.join(lastX, lastY, x, plotY(k.first), colour);
        }
        canvas.span(x, plotY(k.min), plotY(k.max), colour);
        lastX = x;
        lastY = plotY(k.last);
    }
}

void ChartView::drawBands(std::size_t entry) {
    Canvas canvas(image_);
    Band band(canvas, entryColour(entry));
    Joiner joiner;
    for (std::size_t c = 0; c < view_.width; ++c) {
        const Cell& k = view_.cell(c, entry);
        const bool joins = joiner.next(k);
        if (k.any) {
            // The highest reading has the smallest y, so k.max gives the top and k.min the bottom,
            // in the order column() expects.
            band.column(static_cast<int>(c), plotY(k.max), plotY(k.min), joins);
        }
    }
}

// The reference is good until the next call, which may empty the cache or add to it, so callers
// finish with one label before asking for another.
const QStaticText& ChartView::label(const QString& text) {
    // Laid out once: the same few labels come back paint after paint.
    if (labels_.size() > maxLabels) {
        labels_.clear();
    }
    auto it = labels_.find(text);
    if (it == labels_.end()) {
        it = labels_.insert(text, QStaticText(text));
        it->setTextFormat(Qt::PlainText);
        // Laid out in the widget's font, the one the painter uses, so that the size drawLabels()
        // places it by is the size drawn.
        it->prepare(QTransform(), font());
    }
    return *it;
}

void ChartView::drawLabels(QPainter& p, const std::vector<TimeTick>& ticks) {
    p.setPen(palette().color(QPalette::WindowText));
    // As many decimals as the step needs: 0.02 has a logarithm of about -1.7, floored to -2, so 2;
    // steps of 1 and above get none. The tiny addend keeps 0.1 at 1 decimal should its logarithm
    // come out just under -1.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(voltsStep_) + 1e-9)));
    const auto steps = std::lround((voltsHigh_ - voltsLow_) / voltsStep_);
    for (long i = 0; i <= steps; ++i) {
        const double v = voltsLow_ + static_cast<double>(i) * voltsStep_;
        const QStaticText& text = label(voltsText(v, decimals));
        const QSizeF size = text.size();
        p.drawStaticText(QPointF(plot_.left() - 4 - size.width(), voltsY(v) - size.height() / 2),
                         text);
    }
    for (const TimeTick& tick : ticks) {
        const QStaticText& text = label(elapsedText(tick.seconds));
        // Centred on the tick, but pushed left where it would run past the widget's right edge.
        const double x = std::min(plot_.left() + tick.x - text.size().width() / 2,
                                  width() - text.size().width());
        p.drawStaticText(QPointF(x, plot_.bottom() + 3), text);
    }
    // The new setting right of its mark, or left of it where the plot ends first; from
    // the latest back, each as long as it stays clear of the one after it.
    p.setPen(settingColour());
    // The left edge of the label drawn last. With it at 500, a label 100 wide at 395 needs up to
    // 503 with its 8 pixels of space and is left out; clearUntil then stays, so an earlier one may
    // still fit.
    int clearUntil = width();
    for (auto m = view_.marks.rbegin(); m != view_.marks.rend(); ++m) {
        if (m->kind != chart::Mark::Kind::setting) {
            continue;
        }
        const QStaticText& text = label(settingText(m->setting));
        const int textWidth = static_cast<int>(std::ceil(text.size().width()));
        int x = columnX(m->column) + 3;
        if (x + textWidth > plot_.right()) {
            x = std::max(plot_.left(), columnX(m->column) - 3 - textWidth);
        }
        if (x + textWidth + 8 <= clearUntil) {
            p.drawStaticText(QPointF(x, plot_.top() - 4 - text.size().height()), text);
            clearUntil = x;
        }
    }
}

void ChartView::paintEvent(QPaintEvent*) {
    ++paints_;
    // Cleared before the history is read, so data that comes after this paint can ask for another.
    paintRequested_ = false;
    // Taken at the start, so the interval runs from one paint's start to the next.
    lastPaint_ = std::chrono::steady_clock::now();
    takeView();
    scaleVolts();
    QPainter p(this);
    // No room for a plot: the window colour covers the whole widget, which the opaque paint
    // attribute requires, and no image is made.
    if (plot_.width() <= 0 || plot_.height() <= 0) {
        p.fillRect(rect(), palette().window());
        return;
    }
    // The margins around the plot, which its image covers.
    const QBrush face = palette().window();
    p.fillRect(QRect(0, 0, width(), plot_.top()), face);
    p.fillRect(QRect(0, plot_.top(), plot_.left(), plot_.height()), face);
    // QRect::right() is the last column inside the plot, so the margin begins one further on; the
    // same goes for bottom() below.
    p.fillRect(QRect(plot_.right() + 1, plot_.top(), width() - plot_.right() - 1, plot_.height()),
               face);
    p.fillRect(QRect(0, plot_.bottom() + 1, width(), height() - plot_.bottom() - 1), face);
    // The image is kept from paint to paint and made anew just when the plot changes size.
    if (image_.size() != plot_.size()) {
        image_ = QImage(plot_.size(), QImage::Format_ARGB32_Premultiplied);
    }
    image_.fill(Qt::white);
    const std::vector<TimeTick> ticks = timeTicks();
    drawGrid(ticks);
    drawMarks();
    // What is drawn later overwrites what is there. The limits of the shown entries go in before
    // any readings, in a loop of their own, so that no entry's limits cut through another's
    // readings.
    for (std::size_t e = 0; e < view_.entries; ++e) {
        if (entryShown(e)) {
            drawLimits(e);
        }
    }
    for (std::size_t e = 0; e < view_.entries; ++e) {
        if (!entryShown(e)) {
            continue;
        }
        // The recent span joins first and last readings in order; the whole run shows the range
        // from lowest to highest in each column.
        if (span_ == chart::Span::recent) {
            drawLines(e);
        } else {
            drawBands(e);
        }
    }
    p.drawImage(plot_.topLeft(), image_);
    drawLabels(p, ticks);
    p.setPen(palette().color(QPalette::Mid));
    // An outline one pixel wide reaches one pixel beyond its rectangle's width and height, so with
    // this shift the frame lies just outside the image and covers no readings.
    p.drawRect(plot_.adjusted(-1, -1, 0, 0));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto pass = failureAt(event->position().toPoint().x())) {
            emit failureClicked(*pass);
            // The press is used up here; others go on to QWidget's own handling.
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    const auto pass = failureAt(event->position().toPoint().x());
    const bool inPlot = plot_.contains(event->position().toPoint());
    if (pass && inPlot) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Pass %1 failed: click to show it in the trace pane").arg(*pass));
    } else {
        unsetCursor();
        setToolTip({});
    }
    QWidget::mouseMoveEvent(event);
}

// Qt::Window makes it a top-level window of its own even when it has a parent, which still owns
// and deletes it.
ReadingsChart::ReadingsChart(const chart::ReadingsHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
    setObjectName(QStringLiteral("ReadingsChart"));
    setWindowTitle(QStringLiteral("Readings Chart \u2013 Mirvak FIFO Depth eTest"));

    View = new ChartView(history, this);
    // No mnemonic takes G or S, as in the main window.
    RecentButton = new QRadioButton(QStringLiteral("Last &10 minutes"), this);
    RecentButton->setObjectName(QStringLiteral("RecentButton"));
    RecentButton->setChecked(true);
    WholeRunButton = new QRadioButton(QStringLiteral("&Whole run"), this);
    WholeRunButton->setObjectName(QStringLiteral("WholeRunButton"));
    Legend = new QListWidget(this);
    Legend->setObjectName(QStringLiteral("Legend"));
    Legend->setFixedWidth(legendWidth);
    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);
    auto* help = new QLabel(
        QStringLiteral("Red lines: failing passes (click one to see its trace). Dashed blue "
                       "lines: range or input mode changed. Gaps: NaN readings."),
        this);
    help->setWordWrap(true);

    auto* spans = new QHBoxLayout;
    spans->addWidget(RecentButton);
    spans->addWidget(WholeRunButton);
    spans->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(View, 1);
    middle->addWidget(Legend);
    auto* all = new QVBoxLayout(this);
    all->addLayout(spans);
    all->addLayout(middle, 1);
    all->addWidget(help);
    all->addWidget(Note);
    resize(960, 560);

    // The two radio buttons share a parent and so exclude each other: this one toggles whichever
    // is clicked, and one connection serves both ways.
    connect(WholeRunButton, &QRadioButton::toggled, this, [this](bool whole) {
        View->setSpan(whole ? chart::Span::wholeRun : chart::Span::recent);
    });
    connect(Legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row is the entry number, so the legend's rows must stay in entry order, without
        // sorting or moving.
        View->setEntryShown(static_cast<std::size_t>(Legend->row(item)),
                            item->checkState() == Qt::Checked);
    });
    connect(View, &ChartView::failureClicked, this, &ReadingsChart::failureClicked);
    updateLegend();
}

void ReadingsChart::dataChanged() {
    // While hidden nothing is updated; showEvent() brings the legend up to date, and the view
    // repaints when it is shown.
    if (isVisible()) {
        updateLegend();
        View->dataChanged();
    }
}

void ReadingsChart::showEvent(QShowEvent* event) {
    updateLegend();
    QWidget::showEvent(event);
}

void ReadingsChart::setNote(const QString& text) {
    Note->setText(text);
}

// Fits the number of rows to the history's entries by adding or removing at the end, so the
// remaining rows keep their entry and their tick.
void ReadingsChart::updateLegend() {
    const int entries = static_cast<int>(history_.entries());
    while (Legend->count() > entries) {
        // takeItem() hands the item over to the caller, who has to delete it.
        delete Legend->takeItem(Legend->count() - 1);
    }
    while (Legend->count() < entries) {
        const auto entry = static_cast<std::size_t>(Legend->count());
        QPixmap swatch(12, 12);
        swatch.fill(ChartView::entryColour(entry));
        auto* item = new QListWidgetItem(QIcon(swatch), QStringLiteral("entry %1").arg(entry));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The view remembers what is hidden, so an entry that went away and returns comes back
        // unticked. Set before the item joins the list, the tick raises no itemChanged.
        item->setCheckState(View->entryShown(entry) ? Qt::Checked : Qt::Unchecked);
        Legend->addItem(item);
    }
}

}  // namespace fifo::window
