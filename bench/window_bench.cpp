// Figures of the window over a long run, printed as "name: value unit" lines
// (docs/benchmarks.md):
//  1-4  the real TMainForm, trace pane hidden as in a run, on the in-process bench board
//       (healthy, two ADCs) and a counter that makes every wait return at once:
//       100,000 passes in a child process that holds nothing but the window (time per
//       pass, resident memory, Stop with the trace pane shown and then holding every
//       line it keeps), and 20,000 passes side by side with the same passes written to
//       naive panes;
//  5    the simulated board through the real binding and the system's counter, doSleep
//       on: a pass's wall time against the waits it makes by design, without a record
//       and with one, and the record's size per pass;
//  6    the real pass clock and event loop over 10 s, one pass overrunning by 250 ms;
//  7    the window's own work per pass for the record and the status bar;
//  8    the Readings Chart: its data kept over a day's passes (time per pass, memory) in
//       a child process, one repaint per pass at the window's cadence, and the window's
//       passes with the chart open and repainting against those with it closed.
// Every window has Record Each Run turned on, as an operator who keeps records does (the
// program starts with it off), and shows its status bar, with its data in a temporary
// folder; figures 5 and 7 turn the record off and on in turn.
// A failed check of what the figures stand on prints the reason and exits 1.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "bench/naive_window.h"
#include "bench/process_memory.h"
#include "chart/readings_history.h"
#include "common/decimal_separator.h"
#include "depth_check/depth_pass.h"
#include "fakes/board_model.h"
#include "run/run.h"
#include "tests/window/form_controls.h"
#include "window/MainUnit.h"
#include "window/readings_chart.h"
#include "window/readings_list.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/text_pane.h"
#include "window/tick_timer.h"

namespace fifo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;
using test::BoardModel;
using test::doSleep;
using test::Memo1;
using test::Memo2;
using test::NoWaitCounter;
using test::PollTime;
using test::RecordRunsItem;
using test::StatusBar;
using test::StopButton;
using test::VoltsList;

// Figures 1-4.
constexpr std::string_view aloneArg = "--alone";
constexpr std::uint64_t medianWindow = 501;  // passes ending at the pass named
constexpr std::uint64_t startPoint = 1'000;
constexpr std::uint64_t point20k = 20'000;
constexpr std::uint64_t point50k = 50'000;
constexpr std::uint64_t point100k = 100'000;
constexpr std::uint64_t naivePasses = point20k;

// Figure 5: 30 us after the FIFO reset, after each of 16 starts, after the depth read
// and after each of 16 words read.
constexpr int simChannels = 16;
constexpr Micros waitsByDesign = 30us * (1 + simChannels + 1 + simChannels);
constexpr int simWarmUpPasses = 20;
constexpr int simTimedPasses = 501;
constexpr int simRounds = 3;  // runs without and with a record, in turn

// Figure 7: runs of recordBlockPasses passes, alternately with the record and the
// status bar and with neither, after recordWarmUpPasses (the trace store at its bound).
constexpr int recordWarmUpPasses = 5'000;
constexpr int recordBlockPasses = 2'000;
constexpr int recordBlocks = 5;

// Figure 8, in processor time: a day of passes every 100 ms, 16 entries, in a child
// process; then passes each followed by one repaint; then runs of the window's passes
// with the chart open and closed in turn.
constexpr std::string_view chartArg = "--chart";
constexpr std::uint64_t dayPasses = 864'000;
constexpr std::size_t chartEntries = 16;
constexpr chart::Micros chartInterval = 100ms;
constexpr std::uint64_t chartFailureEvery = 1'000;
constexpr std::uint64_t chartSettingEvery = 36'000;  // an hour
constexpr int repaintPasses = 300;
constexpr int chartWarmUpPasses = 5'000;
constexpr int chartBlockPasses = 5'000;  // at least, and for at least chartBlockSpan
constexpr std::chrono::milliseconds chartBlockSpan{500};
constexpr int chartBlocks = 5;

// Figure 6.
constexpr std::chrono::seconds tickSpan{10};
constexpr std::uint64_t overrunPass = 50;
constexpr std::chrono::milliseconds overrun{250};

// The processor time of this process, all its threads, so far. Figure 8 is taken in it:
// it counts the chart's work and not the waits for a core, which on the shared
// development machine made wall-time differences of open and closed runs swing by tens
// of microseconds a pass, below zero too.
Micros processorTime() {
    return Micros(static_cast<double>(std::clock()) * 1e6 / CLOCKS_PER_SEC);
}

void fail(const std::string& what) {
    std::fprintf(stderr, "window_bench: %s\n", what.c_str());
    std::exit(1);
}

void check(bool ok, const std::string& what) {
    if (!ok) {
        fail(what);
    }
}

void print(std::string_view name, double value, std::string_view unit, int decimals) {
    std::printf("%.*s: %.*f %.*s\n", static_cast<int>(name.size()), name.data(), decimals, value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

void progress(std::string_view what) {
    std::fprintf(stderr, "window_bench: %.*s\n", static_cast<int>(what.size()), what.data());
}

// Nearest rank: the smallest value with at least the fraction q of all values at or
// below it.
double percentile(std::vector<double> values, double q) {
    check(!values.empty(), "no values for a percentile");
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// The median of the medianWindow passes that end with pass `point`.
double medianUpTo(const std::vector<double>& times, std::uint64_t point) {
    const auto end = times.begin() + static_cast<std::ptrdiff_t>(point + 1);
    return percentile(std::vector<double>(end - medianWindow, end), 0.5);
}

double mib(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void processEvents() {
    QCoreApplication::processEvents();
}

// The state of a run (Go pressed: trace pane hidden, Stop enabled) without the pass
// clock, so that the benchmark itself calls PollTimeTimer pass by pass.
void startRunWithoutClock(window::TMainForm& form) {
    form.GoButtonClick();
    check(PollTime(form)->isEnabled() && Memo2(form)->isHidden() && StopButton(form)->isEnabled(),
          "Go did not start a run");
    PollTime(form)->setEnabled(false);
}

QStringList lastBatchLines(const window::TextPane& pane) {
    const window::PaneStore& store = pane.store();
    return QString::fromStdString(store.batchText(store.endSerial() - 1)).split(QLatin1Char('\n'));
}

// The naive panes got exactly the lines the window's panes got in the last pass, and no
// pass wrote to either results pane (the window's holds its start-up line).
void checkSameLines(window::TMainForm& form, const NaiveWindow& naive, std::size_t resultsAtStart) {
    check(naive.voltsLines() == VoltsList(form)->lines(),
          "the naive readings list differs from the window's");
    check(naive.resultsEmpty() && Memo1(form)->store().lines() == resultsAtStart,
          "a pass wrote to a results pane");
    const QStringList trace = lastBatchLines(*Memo2(form));
    check(naive.lastTraceLines(static_cast<int>(trace.size())) == trace,
          "the naive trace pane differs from the window's");
}

// A window on the bench board in the state of a run with its record, driven pass by pass.
class BenchForm {
  public:
    BenchForm() : form_(board_, counter_) {
        RecordRunsItem(form_)->setChecked(true);
        form_.show();
        processEvents();
        check(form_.windowOps().b16Channel(), "the bench board was not taken for a two-ADC board");
        startRunWithoutClock(form_);
        check(form_.recordFile().has_value(), "the bench board's run is not recorded");
    }

    window::TMainForm& form() { return form_; }

    // One pass through PollTimeTimer; returns its time in microseconds. The repaint that
    // the event loop does after a tick follows, untimed.
    double pass() {
        const Clock::time_point t0 = Clock::now();
        form_.PollTimeTimer();
        const Clock::time_point t1 = Clock::now();
        processEvents();
        return Micros(t1 - t0).count();
    }

  private:
    BoardModel board_;
    NoWaitCounter counter_;
    window::TMainForm form_;
};

// Figures 1, 3 and 4, in a child process (this program with aloneArg) that holds
// nothing but the window: the naive panes of figure 2 would slow the window's passes
// beside them (caches) and leave heap behind that would count in the resident set.
int aloneFigures() {
    progress("figures 1, 3, 4: 100,000 passes of the window alone");
    BenchForm bench;
    window::TMainForm& form = bench.form();
    // Sized before the run, so that the samples add nothing to the resident set.
    std::vector<double> times(point100k + 1);
    std::uint64_t rss50k = 0;
    for (std::uint64_t pass = 1; pass <= point100k; ++pass) {
        times[pass] = bench.pass();
        if (pass == point50k) {
            rss50k = residentBytes();
        }
    }
    const std::uint64_t rss100k = residentBytes();
    check(rss50k > 0 && rss100k > 0, "the resident set could not be read");
    check(form.windowOps().passCount() == point100k, "the window did not count every pass");

    const Clock::time_point t0 = Clock::now();
    form.StopButtonClick();
    processEvents();
    const Clock::time_point t1 = Clock::now();
    QScrollBar* bar = Memo2(form)->verticalScrollBar();
    check(Memo2(form)->isVisible() && bar->value() == bar->maximum(),
          "the trace pane is not shown at its end after Stop");
    check(Memo2(form)->document()->lastBlock().text() == lastBatchLines(*Memo2(form)).back(),
          "the trace pane does not end with the last pass's last line");
    // The lines before the tail, loaded step by step by the event loop.
    while (Memo2(form)->hasEarlierLines() && Clock::now() - t0 < std::chrono::seconds(30)) {
        processEvents();
    }
    const Clock::time_point t2 = Clock::now();
    const window::PaneStore& trace = Memo2(form)->store();
    check(!Memo2(form)->hasEarlierLines() && Memo2(form)->documentLines() == trace.lines() &&
              Memo2(form)->document()->firstBlock().text() ==
                  QString::fromStdString(trace.batchText(trace.beginSerial())).section('\n', 0, 0),
          "the trace pane does not come to hold every line it keeps after Stop");

    print("pane_us_per_pass_start", medianUpTo(times, startPoint), "us", 2);
    print("pane_us_per_pass_20k", medianUpTo(times, point20k), "us", 2);
    print("pane_us_per_pass_100k", medianUpTo(times, point100k), "us", 2);
    print("rss_mb_50k", mib(rss50k), "MiB", 1);
    print("rss_mb_100k", mib(rss100k), "MiB", 1);
    print("stop_to_shown_ms_100k", Millis(t1 - t0).count(), "ms", 1);
    print("stop_to_whole_ms_100k", Millis(t2 - t0).count(), "ms", 1);
    return 0;
}

// Runs this program with `arg` in a child process, for `figures`, and returns its
// standard output.
QByteArray figuresInChild(std::string_view arg, const std::string& figures) {
    std::string problem = "the child process for ";
    problem += figures;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()))});
    check(child.waitForStarted(-1), problem + " did not start");
    child.waitForFinished(-1);
    check(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, problem + " failed");
    return child.readAllStandardOutput();
}

// Runs aloneFigures in a child process and returns its lines.
QList<QByteArray> aloneFiguresInChild() {
    return figuresInChild(aloneArg, "figures 1, 3, 4").split('\n');
}

// Prints those of `lines` that do or do not begin with `prefix`.
void printLines(const QList<QByteArray>& lines, std::string_view prefix, bool with) {
    for (const QByteArray& line : lines) {
        if (!line.isEmpty() && line.startsWith(QByteArrayView(
                                   prefix.data(), static_cast<qsizetype>(prefix.size()))) == with) {
            std::printf("%s\n", line.constData());
        }
    }
    std::fflush(stdout);
}

// Figure 2: the window and the naive panes side by side, pass by pass, in this process.
void naiveFigures() {
    progress("figure 2: 20,000 passes of the window and of the naive panes side by side");
    BenchForm bench;
    window::TMainForm& form = bench.form();
    const std::size_t resultsAtStart = Memo1(form)->store().lines();

    NaiveWindow naive;
    BoardModel naiveBoard;
    NoWaitCounter naiveCounter;
    naive.widget().show();
    processEvents();

    std::vector<double> ours(naivePasses + 1);
    std::vector<double> naiveTimes(naivePasses + 1);
    for (std::uint64_t pass = 1; pass <= naivePasses; ++pass) {
        ours[pass] = bench.pass();
        const Clock::time_point t0 = Clock::now();
        const depth_check::PassOutcome outcome =
            depth_check::runPass(naive, naiveBoard, naiveCounter);
        const Clock::time_point t1 = Clock::now();
        naiveTimes[pass] = Micros(t1 - t0).count();
        processEvents();
        check(outcome.pass == pass && !outcome.failed(), "the naive pass went astray");
    }
    checkSameLines(form, naive, resultsAtStart);

    const double ours20k = medianUpTo(ours, point20k);
    const double naive20k = medianUpTo(naiveTimes, point20k);
    print("naive_us_per_pass_20k", naive20k, "us", 2);
    print("pane_us_per_pass_20k_beside_naive", ours20k, "us", 2);
    print("naive_to_ours_ratio", naive20k / ours20k, "x", 1);
}

// Adds to `walls` the wall times of `passes` PollTimeTimer calls of a run begun by Go
// (after simWarmUpPasses unmeasured), each followed by the event processing.
void simPassWalls(window::TMainForm& form, int passes, std::vector<double>& walls) {
    startRunWithoutClock(form);
    const std::size_t resultsBefore = Memo1(form)->store().lines();
    for (int i = 0; i < simWarmUpPasses + passes; ++i) {
        const Clock::time_point t0 = Clock::now();
        form.PollTimeTimer();
        const Clock::time_point t1 = Clock::now();
        if (i >= simWarmUpPasses) {
            walls.push_back(Micros(t1 - t0).count());
        }
        processEvents();
    }
    check(Memo1(form)->store().lines() == resultsBefore, "a pass on the simulated board failed");
    PollTime(form)->setEnabled(true);  // a run in progress, ended by Stop with its record
    form.StopButtonClick();
}

// Figure 5, without a record and with one: runs of each in turn, so that both see the
// same load on the machine.
void waitFigure() {
    progress("figure 5: passes on the simulated board with real waits");
    // The simulator's defaults: board 0 has two ADCs and converts in 2 us.
    ::setenv("BRAXEL_SIM", "", 1);
    const std::unique_ptr<board::LoadedLibrary> sim = board::LoadedLibrary::load(FIFO_SIM_LIBRARY);
    sim->BRD_GetHighestBoardIndex();  // the first call reads the configuration
    ::unsetenv("BRAXEL_SIM");

    window::TMainForm form(*sim, board::systemPerfCounter());
    form.show();
    processEvents();
    check(form.windowOps().b16Channel() && doSleep(form)->isChecked(),
          "the simulated board 0 is not run with 16 channels and doSleep");

    // Each recorded run has a file of its own.
    std::vector<std::filesystem::path> records;
    std::vector<double> plain;
    std::vector<double> recording;
    for (int round = 0; round < simRounds; ++round) {
        RecordRunsItem(form)->setChecked(false);
        simPassWalls(form, simTimedPasses / simRounds, plain);
        RecordRunsItem(form)->setChecked(true);
        simPassWalls(form, simTimedPasses / simRounds, recording);
        check(form.currentRun() != nullptr && !form.currentRun()->recordStopped() &&
                  form.recordFile().has_value(),
              "the record of the simulated board's run stopped");
        records.push_back(*form.recordFile());
    }
    print("pass_wall_to_waits_ratio", percentile(plain, 0.5) / waitsByDesign.count(), "x", 3);
    print("pass_wall_to_waits_ratio_recording", percentile(recording, 0.5) / waitsByDesign.count(),
          "x", 3);

    // The records' pass lines, every one of a healthy 16-channel pass.
    std::size_t passBytes = 0;
    std::size_t passLines = 0;
    for (const std::filesystem::path& record : records) {
        std::ifstream in(record, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"type\":\"pass\"") != std::string::npos) {
                check(line.find("\"ok\":true") != std::string::npos, "a recorded pass failed");
                passBytes += line.size() + 1;
                ++passLines;
            }
        }
    }
    check(passLines == simRounds * (simWarmUpPasses + simTimedPasses / simRounds),
          "the record lacks passes");
    print("record_bytes_per_pass_healthy",
          static_cast<double>(passBytes) / static_cast<double>(passLines), "bytes", 1);
}

// Figure 7: the time the window's thread spends per pass on the record (counting the
// pass, handing its line to the writer thread) and on the status bar. The difference
// of the median PollTimeTimer time of runs with both and of runs with neither (records
// off, status bar hidden, which then updates nothing), in alternating runs of the same
// window, so that both see the same panes and the same machine.
void recordFigure() {
    progress("figure 7: passes with and without the record and the status bar");
    BenchForm bench;
    window::TMainForm& form = bench.form();
    for (int i = 0; i < recordWarmUpPasses; ++i) {
        bench.pass();
    }
    std::vector<double> with;
    std::vector<double> without;
    for (int block = 0; block < 2 * recordBlocks; ++block) {
        const bool on = block % 2 == 0;
        PollTime(form)->setEnabled(true);  // a run in progress, ended by Stop
        form.StopButtonClick();
        RecordRunsItem(form)->setChecked(on);
        StatusBar(form)->setVisible(on);
        processEvents();
        startRunWithoutClock(form);
        check(form.recordFile().has_value() == on, "the record was not switched");
        std::vector<double>& times = on ? with : without;
        for (int i = 0; i < recordBlockPasses; ++i) {
            times.push_back(bench.pass());
        }
        check(!form.currentRun()->recordStopped(), "the record stopped");
    }
    PollTime(form)->setEnabled(true);
    form.StopButtonClick();
    StatusBar(form)->setVisible(true);  // brought up to date as it is shown
    check(form.currentRun()->passes() == recordBlockPasses &&
              StatusBar(form)->passesLabel()->text() ==
                  QStringLiteral("Passes: %1").arg(recordBlockPasses),
          "the status bar does not show the run's passes");
    print("record_us_per_pass", percentile(with, 0.5) - percentile(without, 0.5), "us", 2);
}

// The bench board, noting when each pass starts (at its FIFO reset, the pass's second
// register access) and sleeping in one pass's depth read.
class TickBoard final : public BoardModel {
  public:
    TickBoard() { starts_.reserve(1000); }

    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override {
        if (offset == 0x28 && passes() == overrunPass) {
            std::this_thread::sleep_for(overrun);
        }
        return BoardModel::PIO_In32(board, offset);
    }
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset,
                            std::uint32_t value) override {
        if (offset == 0x00 && (value & 0x40) != 0) {
            starts_.push_back(Clock::now());
        }
        return BoardModel::PIO_Out32(board, offset, value);
    }

    const std::vector<Clock::time_point>& starts() const { return starts_; }

  private:
    std::vector<Clock::time_point> starts_;
};

// Figure 6.
void tickFigure() {
    progress("figure 6: the pass clock for 10 s");
    TickBoard board;
    NoWaitCounter counter;
    window::TMainForm form(board, counter);
    RecordRunsItem(form)->setChecked(true);
    form.show();
    processEvents();

    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);

    const Clock::time_point go = Clock::now();
    form.GoButtonClick();
    check(form.recordFile().has_value(), "the pass clock's run is not recorded");
    end.start(tickSpan + 200ms);
    loop.exec();
    form.StopButtonClick();

    std::vector<Clock::time_point> starts;
    for (const Clock::time_point t : board.starts()) {
        if (t - go <= tickSpan) {
            starts.push_back(t);
        }
    }
    check(starts.size() > overrunPass + 1, "too few ticks to see the overrun");
    std::vector<double> regular;
    double shortest = 1e9;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double interval = Millis(starts[i] - starts[i - 1]).count();
        shortest = std::min(shortest, interval);
        // Interval i - 1 runs from the start of pass i to that of pass i + 1.
        if (i != overrunPass) {
            regular.push_back(interval);
        }
    }
    print("tick_p50_ms", percentile(regular, 0.5), "ms", 2);
    print("tick_p99_ms", percentile(regular, 0.99), "ms", 2);
    print("tick_min_ms", shortest, "ms", 2);
    print("passes_in_10s", static_cast<double>(starts.size()), "passes", 0);
}

// Figure 8, in a child process (this program with chartArg), so that the resident set
// grows by the chart's data alone: the data kept over a day's passes, and a repaint of
// the chart holding them after each further pass, as at the window's cadence every pass
// brings new data and the chart repaints once for it.
int chartFigures() {
    progress("figure 8: the Readings Chart's data over a day of passes");
    // The bench board's words with a little noise, made before the timed passes.
    std::vector<std::array<std::uint32_t, chartEntries>> wordSets(1024);
    std::mt19937 noise(1);
    for (auto& words : wordSets) {
        for (std::size_t e = 0; e < chartEntries; ++e) {
            const auto count = static_cast<std::uint32_t>(1000 * (e + 1) + noise() % 41 - 20);
            words[e] = (1u << 16) | count;
        }
    }
    std::uint64_t pass = 0;
    auto readings = [&](chart::ReadingsHistory& history) {
        ++pass;
        const chart::Setting setting{(pass / chartSettingEvery) % 2 == 0 ? 1 : 3, false};
        history.add({chartInterval * static_cast<std::int64_t>(pass), pass,
                     pass % chartFailureEvery == 0, setting, wordSets[pass % wordSets.size()]});
    };

    const std::uint64_t rssBefore = residentBytes();
    auto history = std::make_unique<chart::ReadingsHistory>();
    const Micros t0 = processorTime();
    while (pass < dayPasses) {
        readings(*history);
    }
    const Micros t1 = processorTime();
    const std::uint64_t rssAfter = residentBytes();
    check(rssBefore > 0 && rssAfter > 0, "the resident set could not be read");
    check(history->passes() == dayPasses && history->entries() == chartEntries &&
              history->failed() == dayPasses / chartFailureEvery,
          "the chart did not keep every pass");
    print("chart_us_per_pass_hidden", (t1 - t0).count() / static_cast<double>(dayPasses), "us", 3);
    print("chart_mb_24h", mib(rssAfter - rssBefore), "MiB", 1);

    progress("figure 8: one repaint per pass");
    window::ReadingsChart chart(*history);
    chart.show();
    processEvents();
    for (const bool whole : {false, true}) {
        (whole ? chart.WholeRunButton : chart.RecentButton)->click();
        processEvents();
        std::vector<double> times;
        for (int i = 0; i < repaintPasses; ++i) {
            const Micros a = processorTime();
            readings(*history);
            chart.View->repaint();
            times.push_back((processorTime() - a).count());
        }
        check(chart.View->drawn().marks.size() > 0 && chart.View->drawn().entries == chartEntries,
              "the chart did not draw the day's passes");
        print(whole ? "chart_us_per_pass_repainted_whole_run" : "chart_us_per_pass_repainted",
              percentile(times, 0.5), "us", 1);
    }
    return 0;
}

// Runs chartFigures in a child process, prints its lines and returns the data keeping's
// time per pass.
double chartFiguresInChild() {
    const QByteArray out = figuresInChild(chartArg, "figure 8");
    std::printf("%s", out.constData());
    std::fflush(stdout);
    const QByteArray name = "chart_us_per_pass_hidden: ";
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).split(' ').front().toDouble();
        }
    }
    fail("the child process for figure 8 gave no chart_us_per_pass_hidden");
    return 0;
}

// Figure 8, the window's part: the mean processor time of a pass and the event
// processing after it, in runs with the chart open (repainting at most 10 times a second) and
// closed in turn; the difference is the chart's drawing share of a pass, which comes on top of its
// data keeping (`hiddenUs` a pass).
void chartShownFigure(double hiddenUs) {
    progress("figure 8: passes with the Readings Chart open and closed");
    BenchForm bench;
    window::TMainForm& form = bench.form();
    for (int i = 0; i < chartWarmUpPasses; ++i) {
        bench.pass();
    }
    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    std::vector<double> open;
    std::vector<double> closed;
    std::uint64_t paints = 0;
    for (int block = 0; block < 2 * chartBlocks; ++block) {
        const bool shown = block % 2 == 0;
        chart.setVisible(shown);
        processEvents();
        const std::uint64_t paintsBefore = chart.View->paints();
        const Micros t0 = processorTime();
        // Long enough for the open chart's repaints, at most one in 100 ms, however fast
        // the passes are.
        const Clock::time_point until = Clock::now() + chartBlockSpan;
        int passes = 0;
        while (passes < chartBlockPasses || Clock::now() < until) {
            form.PollTimeTimer();
            processEvents();
            ++passes;
        }
        (shown ? open : closed).push_back((processorTime() - t0).count() / passes);
        if (shown) {
            paints += chart.View->paints() - paintsBefore;
        } else {
            check(chart.View->paints() == paintsBefore, "the closed chart repainted");
        }
    }
    check(paints > 0, "the open chart never repainted");
    print("chart_us_per_pass_shown", hiddenUs + percentile(open, 0.5) - percentile(closed, 0.5),
          "us", 2);
}

}  // namespace
}  // namespace fifo::bench

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc == 2 && argv[1] == fifo::bench::aloneArg;
    const bool chartChild = argc == 2 && argv[1] == fifo::bench::chartArg;
    // The records and settings of every window, the child's too, in a folder of the
    // run's own, removed at the end.
    std::filesystem::path home;
    if (!child && !chartChild) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "window_bench_XXXXXX").string();
        fifo::bench::check(::mkdtemp(pattern.data()) != nullptr,
                           "no temporary folder for the records");
        home = pattern;
        qputenv("XDG_DATA_HOME", (home / "data").string().c_str());
        qputenv("XDG_CONFIG_HOME", (home / "config").string().c_str());
    }
    QApplication app(argc, argv);
    fifo::window::nameProgram();
    fifo::common::refreshDecimalSeparator();
    if (child) {
        return fifo::bench::aloneFigures();
    }
    if (chartChild) {
        return fifo::bench::chartFigures();
    }
    // Figures in their order: 1 (child), 2 (here), 3 and 4 (child), 5, 6, 7.
    const QList<QByteArray> alone = fifo::bench::aloneFiguresInChild();
    constexpr std::string_view figure1 = "pane_us_per_pass_";
    fifo::bench::printLines(alone, figure1, true);
    fifo::bench::naiveFigures();
    fifo::bench::printLines(alone, figure1, false);
    fifo::bench::waitFigure();
    fifo::bench::tickFigure();
    fifo::bench::recordFigure();
    fifo::bench::chartShownFigure(fifo::bench::chartFiguresInChild());
    std::filesystem::remove_all(home);
    return 0;
}
