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
#include <QPolygon>
#include <QRadioButton>
#include <QVBoxLayout>

#include "board/registers.h"
#include "common/decimal_separator.h"

namespace fifo {

namespace {

using chart::Cell;
using chart::Micros;

// Sixteen colours that stay apart on white; red and dark blue are left to the marks.
// Entries 16 to 31 take the same colours darker.
constexpr std::array<QRgb, 16> entryColours = {
    0x1f77b4, 0xff7f0e, 0x2ca02c, 0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22,
    0x17becf, 0x6b8e23, 0xffbb78, 0x98df8a, 0xc5b0d5, 0xc49c94, 0xf7b6d2, 0x393b79,
};
constexpr int bandAlpha = 70;
constexpr int legendWidth = 120;

// Time steps of the x axis, in seconds: the first that leaves each label room.
constexpr std::array<std::int64_t, 18> timeSteps = {
    1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400,
};
constexpr int pixelsPerTimeLabel = 90;
constexpr int pixelsPerVoltsLabel = 40;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The time since the run's start: m:ss, or h:mm:ss from an hour on.
QString elapsedText(std::int64_t seconds) {
    const std::int64_t h = seconds / 3600;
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
    if (std::abs(volts) < 0.5 * std::pow(10.0, -decimals)) {
        volts = 0;  // no sign on zero
    }
    QString text = QString::number(volts, 'f', decimals);
    text.replace(QLatin1Char('.'), fromUtf8(decimalSeparator()));
    return text + QStringLiteral(" V");
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw * 0.999) {
            return m * power;
        }
    }
    return 10 * power;
}

QString settingText(const chart::Setting& s) {
    const auto code = static_cast<std::size_t>(std::clamp(s.rangeCode, 0, 7));
    return fromUtf8(rangeCaptions[code]) +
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
            gapBetween = gapBetween || k.gap;
            return false;
        }
        const bool joins = started && !prevGap && !k.gap && !gapBetween;
        started = true;
        prevGap = k.gap;
        gapBetween = false;
        return joins;
    }
};

}  // namespace

ChartView::ChartView(const chart::ReadingsHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setObjectName(QStringLiteral("ChartView"));
    setMinimumSize(320, 200);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    repaint_.setSingleShot(true);
    connect(&repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QColor ChartView::entryColour(std::size_t entry) {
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
    hidden_ ^= bit(entry);
    update();
}

void ChartView::dataChanged() {
    if (!isVisible() || repaint_.isActive()) {
        return;  // drawn when shown, or by the repaint already due
    }
    const auto now = std::chrono::steady_clock::now();
    if (!lastPaint_ || now - *lastPaint_ >= minRepaintInterval) {
        update();
        return;
    }
    repaint_.start(
        std::chrono::ceil<std::chrono::milliseconds>(minRepaintInterval - (now - *lastPaint_)));
}

void ChartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update();
}

QRect ChartView::plotArea() const {
    return plot_;
}

int ChartView::voltsY(double volts) const {
    const double f = (volts - voltsLow_) / (voltsHigh_ - voltsLow_);
    return plot_.bottom() - static_cast<int>(std::lround(f * (plot_.height() - 1)));
}

std::optional<std::uint64_t> ChartView::failureAt(int x) const {
    std::optional<std::uint64_t> pass;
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
    const int left = metrics.horizontalAdvance(QStringLiteral("-00.00000 V")) + 8;
    const int top = metrics.height() + 4;
    const int bottom = metrics.height() + 6;
    plot_ = rect().adjusted(left, top, -10, -bottom);
    const int width = std::max(0, plot_.width());
    view_ = history_.columns(span_, static_cast<std::size_t>(width));
}

void ChartView::scaleVolts() {
    double low = INFINITY;
    double high = -INFINITY;
    for (std::size_t e = 0; e < view_.entries; ++e) {
        if (!entryShown(e)) {
            continue;
        }
        for (std::size_t c = 0; c < view_.width; ++c) {
            const Cell& k = view_.cell(c, e);
            if (k.any) {
                low = std::min(low, static_cast<double>(k.min));
                high = std::max(high, static_cast<double>(k.max));
            }
        }
    }
    if (!(low <= high)) {
        low = -1;
        high = 1;
    }
    // A flat line sits in the middle of a span of its own size.
    const double floor = std::max(std::abs(high), std::abs(low)) * 0.02 + 0.001;
    if (high - low < floor) {
        low -= floor / 2;
        high += floor / 2;
    }
    const int labels = std::max(2, plot_.height() / pixelsPerVoltsLabel);
    voltsStep_ = niceStep((high - low) / labels);
    voltsLow_ = std::floor(low / voltsStep_) * voltsStep_;
    voltsHigh_ = std::ceil(high / voltsStep_) * voltsStep_;
    if (voltsHigh_ <= voltsLow_) {
        voltsHigh_ = voltsLow_ + voltsStep_;
    }
}

void ChartView::drawAxes(QPainter& p) const {
    const QFontMetrics metrics(font());
    p.fillRect(plot_, Qt::white);
    const QColor grid(0xe4, 0xe4, 0xe4);
    const QColor text = palette().color(QPalette::WindowText);
    // Volts.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(voltsStep_) + 1e-9)));
    const auto steps = std::lround((voltsHigh_ - voltsLow_) / voltsStep_);
    for (long i = 0; i <= steps; ++i) {
        const double v = voltsLow_ + static_cast<double>(i) * voltsStep_;
        const int y = voltsY(v);
        p.setPen(grid);
        p.drawLine(plot_.left(), y, plot_.right(), y);
        p.setPen(text);
        const QRect label(0, y - metrics.height() / 2, plot_.left() - 4, metrics.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, voltsText(v, decimals));
    }
    // Time since the run's start.
    const double seconds = std::chrono::duration<double>(view_.to - view_.from).count();
    const int labels = std::max(1, plot_.width() / pixelsPerTimeLabel);
    std::int64_t step = timeSteps.back();
    for (const std::int64_t s : timeSteps) {
        if (seconds / static_cast<double>(s) <= labels) {
            step = s;
            break;
        }
    }
    const std::int64_t fromSeconds = (view_.from.count() + 999'999) / 1'000'000;
    for (std::int64_t t = (fromSeconds + step - 1) / step * step; Micros(t * 1'000'000) <= view_.to;
         t += step) {
        const double f = static_cast<double>(t * 1'000'000 - view_.from.count()) /
                         static_cast<double>((view_.to - view_.from).count());
        const int x = plot_.left() + static_cast<int>(f * plot_.width());
        p.setPen(grid);
        p.drawLine(x, plot_.top(), x, plot_.bottom());
        p.setPen(text);
        p.drawText(QRect(x - pixelsPerTimeLabel / 2, plot_.bottom() + 3, pixelsPerTimeLabel,
                         metrics.height()),
                   Qt::AlignHCenter | Qt::AlignTop, elapsedText(t));
    }
}

void ChartView::drawMarks(QPainter& p) const {
    const QFontMetrics metrics(font());
    QPen setting(settingColour());
    setting.setStyle(Qt::DashLine);
    for (const chart::Mark& m : view_.marks) {
        const int x = columnX(m.column);
        if (m.kind == chart::Mark::Kind::failure) {
            p.setPen(failureColour());
            p.drawLine(x, plot_.top(), x, plot_.bottom());
        } else {
            p.setPen(setting);
            p.drawLine(x, plot_.top(), x, plot_.bottom());
            p.setPen(settingColour());
            p.drawText(x + 2, plot_.top() - 4 - metrics.descent(), settingText(m.setting));
        }
    }
}

void ChartView::drawLines(QPainter& p, std::size_t entry) const {
    // Per column a vertical stroke from the lowest to the highest reading, joined to the
    // column before from its last reading to this one's first: every reading is drawn,
    // however many passes share a column.
    std::vector<QLine> lines;
    std::vector<QPoint> points;
    Joiner joiner;
    QPoint prevLast;
    for (std::size_t c = 0; c < view_.width; ++c) {
        const Cell& k = view_.cell(c, entry);
        const bool joins = joiner.next(k);
        if (!k.any) {
            continue;
        }
        const int x = columnX(c);
        if (joins) {
            lines.emplace_back(prevLast, QPoint(x, voltsY(k.first)));
        }
        if (k.min != k.max) {
            lines.emplace_back(x, voltsY(k.min), x, voltsY(k.max));
        } else {
            points.emplace_back(x, voltsY(k.min));
        }
        prevLast = QPoint(x, voltsY(k.last));
    }
    p.setPen(entryColour(entry));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    p.drawPoints(points.data(), static_cast<int>(points.size()));
}

void ChartView::drawBands(QPainter& p, std::size_t entry) const {
    // Each stretch of joined columns is one polygon: the highest readings left to
    // right, then the lowest back.
    const QColor colour = entryColour(entry);
    QColor fill = colour;
    fill.setAlpha(bandAlpha);
    p.setPen(colour);
    p.setBrush(fill);
    QPolygon upper;
    QPolygon lower;
    auto flush = [&] {
        if (upper.size() == 1 && upper.front() == lower.front()) {
            p.drawPoint(upper.front());
        } else if (!upper.isEmpty()) {
            std::reverse(lower.begin(), lower.end());
            upper += lower;
            p.drawPolygon(upper);
        }
        upper.clear();
        lower.clear();
    };
    Joiner joiner;
    for (std::size_t c = 0; c < view_.width; ++c) {
        const Cell& k = view_.cell(c, entry);
        const bool joins = joiner.next(k);
        if (!k.any) {
            continue;
        }
        if (!joins) {
            flush();
        }
        const int x = columnX(c);
        upper.append(QPoint(x, voltsY(k.max)));
        lower.append(QPoint(x, voltsY(k.min)));
    }
    flush();
    p.setBrush(Qt::NoBrush);
}

void ChartView::paintEvent(QPaintEvent*) {
    ++paints_;
    lastPaint_ = std::chrono::steady_clock::now();
    takeView();
    scaleVolts();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (plot_.width() <= 0 || plot_.height() <= 0) {
        return;
    }
    drawAxes(p);
    p.save();
    p.setClipRect(plot_.adjusted(0, -fontMetrics().height() - 4, 0, 0));
    drawMarks(p);
    p.setClipRect(plot_);
    for (std::size_t e = 0; e < view_.entries; ++e) {
        if (!entryShown(e)) {
            continue;
        }
        if (span_ == chart::Span::recent) {
            drawLines(p, e);
        } else {
            drawBands(p, e);
        }
    }
    p.restore();
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot_.adjusted(-1, -1, 0, 0));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto pass = failureAt(event->position().toPoint().x())) {
            emit failureClicked(*pass);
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

    connect(WholeRunButton, &QRadioButton::toggled, this, [this](bool whole) {
        View->setSpan(whole ? chart::Span::wholeRun : chart::Span::recent);
    });
    connect(Legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        View->setEntryShown(static_cast<std::size_t>(Legend->row(item)),
                            item->checkState() == Qt::Checked);
    });
    connect(View, &ChartView::failureClicked, this, &ReadingsChart::failureClicked);
    updateLegend();
}

void ReadingsChart::dataChanged() {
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

void ReadingsChart::updateLegend() {
    const int entries = static_cast<int>(history_.entries());
    while (Legend->count() > entries) {
        delete Legend->takeItem(Legend->count() - 1);
    }
    while (Legend->count() < entries) {
        const auto entry = static_cast<std::size_t>(Legend->count());
        QPixmap swatch(12, 12);
        swatch.fill(ChartView::entryColour(entry));
        auto* item = new QListWidgetItem(QIcon(swatch), QStringLiteral("entry %1").arg(entry));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(View->entryShown(entry) ? Qt::Checked : Qt::Unchecked);
        Legend->addItem(item);
    }
}

}  // namespace fifo
