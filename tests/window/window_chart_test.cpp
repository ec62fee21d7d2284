// The Readings Chart: opened by View > Readings Chart (Ctrl+T), fed by every pass whether
// it is open or not, drawn (checked pixel by pixel in an image of the plot), throttled,
// and a click on a failing pass's red line taking the trace pane to its PASS header.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>

#include "window/readings_chart.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

constexpr int entries = 16;  // the fixture's board has two ADCs
constexpr std::uint32_t nanRange = 6;

// Entry k reads 1000 * (k + 1) counts on range code 1: 0.3125 V to 5 V, the lines apart.
std::uint32_t entryWord(int entry, std::uint32_t range = 1) {
    return static_cast<std::uint32_t>(1000 * (entry + 1)) | (range << 16);
}

double entryVolts(int entry) {
    return 1000 * (entry + 1) * 0.0003125;
}

// The fixture's board with words of our own: entryWord for each entry, NaN words in the
// passes listed in nanPasses, and one word short (a failing pass) in those in failing.
struct ChartBoard {
    explicit ChartBoard(ScriptedLibrary& library) {
        library.onOut32 = [this](std::int64_t, std::uint32_t offset, std::uint32_t value) {
            if (offset == 0x00 && (value & 0x40) != 0) {
                ++pass;
                read = 0;
            }
        };
        library.onIn32 = [this](std::int64_t,
                                std::uint32_t offset) -> std::optional<std::uint32_t> {
            if (offset == 0x28 && failing.count(pass) != 0) {
                return entries - 1;
            }
            if (offset == 0x30) {
                return entryWord(read++, nanPasses.count(pass) != 0 ? nanRange : 1);
            }
            return std::nullopt;
        };
    }

    std::set<int> failing;
    std::set<int> nanPasses;
    int pass = 0;
    int read = 0;
};

QImage plotImage(window::ReadingsChart& chart) {
    return chart.View->grab().toImage();
}

bool isColour(const QImage& image, int x, int y, const QColor& colour) {
    return QColor(image.pixel(x, y)).rgb() == colour.rgb();
}

// Pixels of `colour` in column x of the plot.
int countInColumn(const QImage& image, const window::ChartView& view, int x, const QColor& colour) {
    int n = 0;
    for (int y = view.plotArea().top(); y <= view.plotArea().bottom(); ++y) {
        n += isColour(image, x, y, colour) ? 1 : 0;
    }
    return n;
}

const chart::Mark* firstMark(const window::ChartView& view, chart::Mark::Kind kind) {
    for (const chart::Mark& m : view.drawn().marks) {
        if (m.kind == kind) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace

class WindowChartTest : public QObject {
    Q_OBJECT

  private slots:
    void ctrlTOpensTheChartAsAWindowOfItsOwn();
    void passesAreKeptWithTheChartClosedAndDrawnWhenOpen();
    void drawsLinesGapsMarksAndBands();
    void youngRunFillsTheRecentView();
    void legendHidesAnEntry();
    void repaintsOnlyForNewDataAtMostTenTimesASecond();
    void clickOnAFailureTakesTheTracePaneToItsHeader();
};

void WindowChartTest::ctrlTOpensTheChartAsAWindowOfItsOwn() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showActive(form));
    QVERIFY(form.readingsChart() == nullptr);
    QCOMPARE(ReadingsChartItem(form)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));

    const QString trace = Memo2(form)->toPlainText();
    QTest::keyClick(Memo2(form), Qt::Key_T, Qt::ControlModifier);
    window::ReadingsChart* chart = form.readingsChart();
    QVERIFY(chart != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    QVERIFY(chart->isWindow());
    QCOMPARE(chart->windowModality(), Qt::NonModal);
    QCOMPARE(chart->windowTitle(), QStringLiteral("Readings Chart \u2013 Mirvak FIFO Depth eTest"));
    QCOMPARE(Memo2(form)->toPlainText(), trace);  // Ctrl+T typed nothing into the pane

    // Closed and opened again: the same window.
    chart->close();
    form.openReadingsChart();
    QCOMPARE(form.readingsChart(), chart);
    QVERIFY(chart->isVisible());
}

void WindowChartTest::passesAreKeptWithTheChartClosedAndDrawnWhenOpen() {
    FormSetup setup;
    ChartBoard board(setup.library);
    board.failing = {4};
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    const std::size_t bytes = form.readingsHistory().bytes();
    goWithoutClock(form);
    for (int i = 0; i < 10; ++i) {
        if (i == 5) {
            form.rangeItem(3)->click();  // a change of range from pass 6 on
        }
        form.PollTimeTimer();
    }
    QCOMPARE(form.readingsHistory().passes(), std::uint64_t{10});
    QCOMPARE(form.readingsHistory().failed(), std::uint64_t{1});
    QCOMPARE(form.readingsHistory().entries(), std::size_t{entries});
    QCOMPARE(form.readingsHistory().bytes(), bytes);

    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCOMPARE(chart.Legend->count(), entries);
    const QImage image = plotImage(chart);
    const window::ChartView& view = *chart.View;
    // A second of passes lies in the first column of ten minutes.
    QVERIFY(view.drawn().cell(0, 0).any);
    for (int e = 0; e < entries; ++e) {
        QVERIFY2(isColour(image, view.columnX(0), view.voltsY(entryVolts(e)),
                          window::ChartView::entryColour(e)),
                 qPrintable(QStringLiteral("entry %1").arg(e)));
    }
    const chart::Mark* failure = firstMark(view, chart::Mark::Kind::failure);
    QVERIFY(failure != nullptr);
    QCOMPARE(failure->pass, std::uint64_t{4});
    const chart::Mark* setting = firstMark(view, chart::Mark::Kind::setting);
    QVERIFY(setting != nullptr);
    QCOMPARE(setting->pass, std::uint64_t{6});
    QCOMPARE(setting->setting.rangeCode, 3);

    // The next run starts the chart afresh.
    form.GoButtonClick();
    PollTime(form)->setEnabled(false);
    form.PollTimeTimer();
    QCOMPARE(form.readingsHistory().passes(), std::uint64_t{1});
    PollTime(form)->setEnabled(true);
    form.StopButtonClick();
}

// The plot of a history of passes a second apart: lines, a gap, the marks, the bands.
// "Last 10 minutes" of a run 20 s old (0 to 19.9 s): the run so far across the plot, its latest
// pass drawn in the plot's last third, not in its first few per cent.
void WindowChartTest::youngRunFillsTheRecentView() {
    chart::ReadingsHistory history;
    std::vector<std::uint32_t> words(entries);
    for (int e = 0; e < entries; ++e) {
        words[static_cast<std::size_t>(e)] = entryWord(e);
    }
    for (std::uint64_t pass = 1; pass <= 200; ++pass) {
        history.add({std::chrono::milliseconds(100) * static_cast<int>(pass - 1),
                     pass,
                     false,
                     {1, false},
                     words});
    }
    window::ReadingsChart chart(history);
    QVERIFY(chart.RecentButton->isChecked());
    QVERIFY(showExposed(chart));
    const window::ChartView& view = *chart.View;
    const QImage image = plotImage(chart);
    const chart::ColumnView& drawn = view.drawn();
    std::size_t last = 0;
    for (std::size_t c = 0; c < drawn.width; ++c) {
        if (drawn.cell(c, 0).any) {
            last = c;
        }
    }
    QVERIFY2(
        last * 3 >= drawn.width * 2,
        qPrintable(
            QStringLiteral("20 s of the run end at column %1 of %2").arg(last).arg(drawn.width)));
    QVERIFY(isColour(image, view.columnX(0), view.voltsY(entryVolts(0)),
                     window::ChartView::entryColour(0)));
    QVERIFY(isColour(image, view.columnX(last), view.voltsY(entryVolts(0)),
                     window::ChartView::entryColour(0)));
}

void WindowChartTest::drawsLinesGapsMarksAndBands() {
    chart::ReadingsHistory history;
    std::vector<std::uint32_t> words(entries);
    for (std::uint64_t pass = 1; pass <= 12; ++pass) {
        const std::uint32_t range = pass == 7 ? nanRange : 1;
        for (int e = 0; e < entries; ++e) {
            words[static_cast<std::size_t>(e)] = entryWord(e, range);
        }
        const chart::Setting setting{pass < 9 ? 1 : 3, false};
        history.add({std::chrono::seconds(pass), pass, pass == 4, setting, words});
    }
    window::ReadingsChart chart(history);
    QVERIFY(showExposed(chart));
    const window::ChartView& view = *chart.View;
    const QImage image = plotImage(chart);
    const chart::ColumnView& drawn = view.drawn();
    QVERIFY2(static_cast<double>(drawn.width) * 1e6 /
                     static_cast<double>((drawn.to - drawn.from).count()) >
                 1,
             "the plot has at least a column a second");

    // Each entry's reading in each column of a pass, none in the NaN pass's column.
    std::vector<std::size_t> passColumns;
    for (std::size_t c = 0; c < drawn.width; ++c) {
        if (drawn.cell(c, 0).any || drawn.cell(c, 0).gap) {
            passColumns.push_back(c);
            for (int e = 0; e < entries; ++e) {
                const bool lit = isColour(image, view.columnX(c), view.voltsY(entryVolts(e)),
                                          window::ChartView::entryColour(e));
                QVERIFY2(lit == drawn.cell(c, e).any,
                         qPrintable(QStringLiteral("entry %1, column %2").arg(e).arg(c)));
            }
        }
    }
    QCOMPARE(passColumns.size(), std::size_t{12});
    // The line runs from pass to pass, but not across the NaN pass (7).
    const int y0 = view.voltsY(entryVolts(0));
    for (int x = view.columnX(passColumns[0]); x <= view.columnX(passColumns[11]); ++x) {
        const bool nearNan = x > view.columnX(passColumns[5]) && x < view.columnX(passColumns[7]);
        QVERIFY2(isColour(image, x, y0, window::ChartView::entryColour(0)) != nearNan,
                 qPrintable(QStringLiteral("x %1").arg(x)));
    }

    // The failing pass as a red line, the change of range as a dashed blue one.
    const chart::Mark* failure = firstMark(view, chart::Mark::Kind::failure);
    QVERIFY(failure != nullptr);
    QCOMPARE(failure->pass, std::uint64_t{4});
    QCOMPARE(failure->column, passColumns[3]);
    QVERIFY(countInColumn(image, view, view.columnX(failure->column),
                          window::ChartView::failureColour()) > view.plotArea().height() * 3 / 4);
    const chart::Mark* setting = firstMark(view, chart::Mark::Kind::setting);
    QVERIFY(setting != nullptr);
    QCOMPARE(setting->pass, std::uint64_t{9});
    QCOMPARE(setting->column, passColumns[8]);
    const int dashes = countInColumn(image, view, view.columnX(setting->column),
                                     window::ChartView::settingColour());
    QVERIFY(dashes > view.plotArea().height() / 4 && dashes < view.plotArea().height() * 3 / 4);

    // The whole run as bands, each entry's edge running from pass to pass (flat: the
    // readings do not change), but not across the NaN pass.
    chart.WholeRunButton->click();
    const QImage bands = plotImage(chart);
    const chart::ColumnView& whole = view.drawn();
    std::vector<std::size_t> bandColumns;
    for (std::size_t c = 0; c < whole.width; ++c) {
        if (whole.cell(c, 0).any || whole.cell(c, 0).gap) {
            bandColumns.push_back(c);
        }
    }
    QCOMPARE(bandColumns.size(), std::size_t{12});
    for (std::size_t c = bandColumns[0]; c <= bandColumns[11]; ++c) {
        const bool nearNan = c > bandColumns[5] && c < bandColumns[7];
        for (int e = 0; e < entries; ++e) {
            const bool lit = isColour(bands, view.columnX(c), view.voltsY(entryVolts(e)),
                                      window::ChartView::entryColour(e));
            QVERIFY2(lit != nearNan,
                     qPrintable(QStringLiteral("band of entry %1, column %2").arg(e).arg(c)));
        }
    }
}

void WindowChartTest::legendHidesAnEntry() {
    FormSetup setup;
    ChartBoard board(setup.library);
    window::TMainForm& form = setup.make();
    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    goWithoutClock(form);
    for (int i = 0; i < 3; ++i) {
        form.PollTimeTimer();
    }
    QTRY_COMPARE(chart.Legend->count(), entries);
    auto entryPixels = [&](int entry) {
        const QImage image = plotImage(chart);
        int n = 0;
        for (int x = chart.View->plotArea().left(); x <= chart.View->plotArea().right(); ++x) {
            n += countInColumn(image, *chart.View, x, window::ChartView::entryColour(entry));
        }
        return n;
    };
    QVERIFY(entryPixels(2) > 0);
    chart.Legend->item(2)->setCheckState(Qt::Unchecked);
    QVERIFY(!chart.View->entryShown(2));
    QCOMPARE(entryPixels(2), 0);
    QVERIFY(entryPixels(3) > 0);
    chart.Legend->item(2)->setCheckState(Qt::Checked);
    QVERIFY(entryPixels(2) > 0);
}

void WindowChartTest::repaintsOnlyForNewDataAtMostTenTimesASecond() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    goWithoutClock(form);
    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    // Active, so that no change of activation (which repaints in the other colours)
    // comes in the middle of the count.
    QVERIFY(QTest::qWaitForWindowActive(&chart));
    QTest::qWait(2 * window::ChartView::minRepaintInterval.count());

    // Passes back to back for a while (and for some passes however slow the machine),
    // the events processed after each, as the pass clock's ticks are: paints come no
    // closer than 100 ms.
    const std::uint64_t before = chart.View->paints();
    const auto start = std::chrono::steady_clock::now();
    int passes = 0;
    while (passes < 20 ||
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(350)) {
        form.PollTimeTimer();
        QCoreApplication::processEvents();
        ++passes;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    QTest::qWait(2 * window::ChartView::minRepaintInterval.count());  // the last one due
    const std::uint64_t painted = chart.View->paints() - before;
    QVERIFY(painted >= 1);
    QVERIFY2(
        painted <= static_cast<std::uint64_t>(elapsed / window::ChartView::minRepaintInterval) + 2,
        qPrintable(QStringLiteral("%1 paints for %2 passes").arg(painted).arg(passes)));

    // Without new data, no repaint.
    const std::uint64_t settled = chart.View->paints();
    QTest::qWait(3 * window::ChartView::minRepaintInterval.count());
    QCOMPARE(chart.View->paints(), settled);

    // Nor while the chart is closed; the data is kept all the same.
    chart.close();
    form.PollTimeTimer();
    QTest::qWait(2 * window::ChartView::minRepaintInterval.count());
    QCOMPARE(chart.View->paints(), settled);
    QCOMPARE(form.readingsHistory().passes(), static_cast<std::uint64_t>(passes + 1));
}

void WindowChartTest::clickOnAFailureTakesTheTracePaneToItsHeader() {
    FormSetup setup;
    ChartBoard board(setup.library);
    board.failing = {3};
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));

    form.GoButtonClick();
    PollTime(form)->setEnabled(false);  // the test runs the passes
    // Enough for the trace pane to show only the tail after Stop (2,000 lines).
    for (int i = 0; i < 40; ++i) {
        form.PollTimeTimer();
        QTest::qWait(5);
    }
    QTest::qWait(2 * window::ChartView::minRepaintInterval.count());
    chart.View->grab();  // drawn as it is now
    const chart::Mark* failure = firstMark(*chart.View, chart::Mark::Kind::failure);
    QVERIFY(failure != nullptr);
    QCOMPARE(failure->pass, std::uint64_t{3});
    const QPoint onMark(chart.View->columnX(failure->column) + window::ChartView::markReach,
                        chart.View->plotArea().center().y());

    // During the run the trace pane is hidden: the chart says what to do.
    const int cursorBefore = Memo2(form)->textCursor().position();
    QTest::mouseClick(chart.View, Qt::LeftButton, {}, onMark);
    QVERIFY(chart.Note->text().contains(QStringLiteral("press Stop")));
    QCOMPARE(Memo2(form)->textCursor().position(), cursorBefore);

    PollTime(form)->setEnabled(true);  // a run in progress, ended by Stop
    form.StopButtonClick();
    QVERIFY(Memo2(form)->isVisible());
    QTest::mouseClick(chart.View, Qt::LeftButton, {}, onMark);
    QCOMPARE(chart.Note->text(), QString());
    QCOMPARE(Memo2(form)->textCursor().block().text(), QStringLiteral("PASS: 3"));
    QVERIFY(Memo2(form)->viewport()->rect().contains(Memo2(form)->cursorRect()));

    // Beside the mark, a click does nothing.
    Memo2(form)->moveCursor(QTextCursor::End);
    QTest::mouseClick(chart.View, Qt::LeftButton, {},
                      onMark + QPoint(window::ChartView::markReach + 2, 0));
    QVERIFY(Memo2(form)->textCursor().atEnd());
}

QTEST_MAIN(WindowChartTest)
#include "window_chart_test.moc"
