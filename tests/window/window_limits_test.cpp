// Limits on the readings in the window: Run > Limits… and Clear Limits, the choice kept
// and presettable, the status bar's part, a file that cannot be used, the run checked
// against the file, and the chart's limit lines.

#include <memory>
#include <string>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "run/run.h"
#include "sim_form.h"
#include "window/readings_chart.h"
#include "window/run_status_bar.h"
#include "window/startup.h"
#include "window/tick_timer.h"
#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

namespace {

// Entry 0 of the simulated board reads 1.22 V (input.0); the offset fault's 40 mV puts
// pass 2 out of these limits.
constexpr const char* simConfig = "input.0=1.22;fault.offset=@2;fault.offset.mv=40;busy_us=0";
// Entry 0 alone has limits here: 1.21 to 1.23 V outside, with a marginal band of 1.215 to 1.225 V
// inside them. A reading of 1.22 V sits in the middle of both, and 1.22 + 0.04 = 1.26 V is above
// the high limit. The chart test also relies on entry 1 having no row.
constexpr const char* goodLimits =
    "entry,low,high,marginal_low,marginal_high\n"
    "0,1.21,1.23,1.215,1.225\n";

QAction* LimitsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "LimitsItem");
}

QAction* ClearLimitsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "ClearLimitsItem");
}

QString limitsText(const window::TMainForm& form) {
    return StatusBar(form)->limitsLabel()->text();
}

}  // namespace

class WindowLimitsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void chosenFileIsShownAndKeptAndClearedAsKept();
    void systemWidePresetIsTakenAndTheUsersChoiceWins();
    void fileThatCannotBeUsedIsRefusedInAMessageBox();
    void runIsCheckedAgainstTheFileReadAtGo();
    void chartDrawsTheLimitsAndTheMarginalBand();

  private:
    QString writeFile(const QString& name, const QByteArray& text);

    // Both settings folders last as long as the test object, because the environment points to
    // them for the whole program. What one test stores there would therefore reach the next, which
    // is why init() and cleanup() empty them.
    QTemporaryDir config_;
    QTemporaryDir systemConfig_;
    // Replaced before each test. Assigning a new folder destroys the old one and deletes what it
    // held, so a test can reuse a name such as lim.csv.
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> files_;
};

void WindowLimitsTest::initTestCase() {
    // Choices are kept in folders of the test's own, set before the first QSettings.
    QVERIFY(config_.isValid());
    QVERIFY(systemConfig_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // QSettings falls back to this folder for a key the user's own settings lack, which is how the
    // preset test supplies a system-wide value.
    qputenv("XDG_CONFIG_DIRS", systemConfig_.path().toUtf8());
    window::nameProgram();
}

void WindowLimitsTest::init() {
    home_ = std::make_unique<QTemporaryDir>();
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    QVERIFY(files_->isValid());
    qputenv("XDG_DATA_HOME", home_->path().toUtf8());
    // Clears the user's settings only. The system-wide fallback is out of reach of clear(), so
    // cleanup() deletes that file by name.
    QSettings().clear();
}

void WindowLimitsTest::cleanup() {
    QSettings().clear();
    QFile::remove(systemConfig_.filePath(QStringLiteral("Mirvak/fifo-depth-test.ini")));
}

// Returns the full path of the file in this test's folder. An existing file of that name is
// truncated, which lets a test change the limits behind the form's back. A failure ends the
// program through qFatal, since QVERIFY returns without a value and so cannot be used in a
// function that returns one.
QString WindowLimitsTest::writeFile(const QString& name, const QByteArray& text) {
    const QString path = files_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

void WindowLimitsTest::chosenFileIsShownAndKeptAndClearedAsKept() {
    const QString path = writeFile(QStringLiteral("lim.csv"), goodLimits);
    {
        // The form lives only inside this block, so the next block's form can know the choice only
        // from the stored settings.
        SimForm sim(simConfig);
        window::TMainForm& form = *sim.form;
        QCOMPARE(LimitsItem(form)->parent(), RunMenu(form));
        QCOMPARE(limitsText(form), QStringLiteral("Limits: none"));
        QVERIFY(!ClearLimitsItem(form)->isEnabled());
        QVERIFY2(!QSettings().contains(QStringLiteral("limits/file")),
                 "nothing stored until the operator chooses");

        QVERIFY(form.chooseLimits(path));
        QCOMPARE(limitsText(form), QStringLiteral("Limits: lim.csv"));
        QCOMPARE(StatusBar(form)->limitsLabel()->toolTip(), path);
        QVERIFY(ClearLimitsItem(form)->isEnabled());
        QCOMPARE(QSettings().value(QStringLiteral("limits/file")).toString(), path);
    }
    {
        SimForm sim(simConfig);  // the next session
        QCOMPARE(sim.form->limitsFile(), path);
        QCOMPARE(limitsText(*sim.form), QStringLiteral("Limits: lim.csv"));
        ClearLimitsItem(*sim.form)->trigger();
        QCOMPARE(limitsText(*sim.form), QStringLiteral("Limits: none"));
        QVERIFY(!ClearLimitsItem(*sim.form)->isEnabled());
    }
    // A third session proves that the clearing was stored too, and did not merely change the form
    // that was open.
    SimForm sim(simConfig);
    QVERIFY(sim.form->limitsFile().isEmpty());
    QCOMPARE(limitsText(*sim.form), QStringLiteral("Limits: none"));
}

void WindowLimitsTest::systemWidePresetIsTakenAndTheUsersChoiceWins() {
    const QString path = writeFile(QStringLiteral("bench.csv"), goodLimits);
    QVERIFY(QDir().mkpath(systemConfig_.filePath(QStringLiteral("Mirvak"))));
    {
        // The block destroys the preset object, which writes its values to disk before the form
        // below reads them.
        QSettings preset(systemConfig_.filePath(QStringLiteral("Mirvak/fifo-depth-test.ini")),
                         QSettings::IniFormat);
        preset.setValue(QStringLiteral("limits/file"), path);
    }
    {
        SimForm sim(simConfig);
        QCOMPARE(sim.form->limitsFile(), path);
        QCOMPARE(limitsText(*sim.form), QStringLiteral("Limits: bench.csv"));
        sim.form->clearLimits();
    }
    // If clearing only removed the user's key, the fallback would show through again and this
    // session would have the preset. The user's settings must therefore hold the cleared choice
    // itself.
    SimForm sim(simConfig);
    QVERIFY2(sim.form->limitsFile().isEmpty(), "the user's cleared choice wins over the preset");
}

void WindowLimitsTest::fileThatCannotBeUsedIsRefusedInAMessageBox() {
    const QString good = writeFile(QStringLiteral("lim.csv"), goodLimits);
    // The low limit 1.3 is above the high limit 1.2 on the third line. The header and the note
    // both count as lines, so the message must name the file followed by :3:.
    const QString bad =
        writeFile(QStringLiteral("bad.csv"), "entry,low,high\n# a note\n3,1.3,1.2\n");
    SimForm sim(simConfig);
    window::TMainForm& form = *sim.form;
    QVERIFY(form.chooseLimits(good));
    QVERIFY(!form.chooseLimits(bad));
    QMessageBox* box = form.limitsMessage();
    QVERIFY(box != nullptr);
    QVERIFY2(box->text().contains(bad + QStringLiteral(":3: ")), qPrintable(box->text()));
    box->close();
    // A refusal must leave the earlier choice untouched in all three places: the form, the status
    // bar and the stored settings.
    QCOMPARE(form.limitsFile(), good);
    QCOMPARE(limitsText(form), QStringLiteral("Limits: lim.csv"));
    QCOMPARE(QSettings().value(QStringLiteral("limits/file")).toString(), good);
    QVERIFY(!form.chooseLimits(files_->filePath(QStringLiteral("missing.csv"))));
    QCOMPARE(form.limitsFile(), good);
}

void WindowLimitsTest::runIsCheckedAgainstTheFileReadAtGo() {
    const QString path = writeFile(QStringLiteral("lim.csv"), goodLimits);
    SimForm sim(simConfig);
    window::TMainForm& form = *sim.form;
    QVERIFY(form.chooseLimits(path));
    form.GoButtonClick();
    // With the timer off, passes come only from the calls below, so the counts are exact.
    PollTime(form)->setEnabled(false);
    for (int i = 0; i < 3; ++i) {
        form.PollTimeTimer();
    }
    const run::Run* run = form.currentRun();
    QVERIFY(run != nullptr);
    QCOMPARE(run->tallies()[0].passes, std::uint64_t{3});
    // The three passes read 1.22, 1.26 and 1.22 V, so only the second fails.
    QCOMPARE(run->tallies()[0].failed, std::uint64_t{1});
    QVERIFY(storedText(*Memo1(form))
                .contains(QStringLiteral(
                    "PASS: 2\nLimit, entry  0:  1.2600000 V outside  1.2100000 to  1.2300000 V")));
    PollTime(form)->setEnabled(true);
    form.StopButtonClick();

    // The file turned bad since it was chosen: Go says so and starts no run.
    writeFile(QStringLiteral("lim.csv"), "entry,low\n0,1\n");
    form.GoButtonClick();
    QVERIFY(form.limitsMessage() != nullptr);
    QVERIFY2(form.limitsMessage()->text().contains(path), qPrintable(form.limitsMessage()->text()));
    form.limitsMessage()->close();
    QVERIFY(!PollTime(form)->isEnabled());
    // The pointer taken during the first run is compared with the current one: a refused Go must
    // leave the finished run in place.
    QVERIFY2(form.currentRun() == run, "no new run");
}

void WindowLimitsTest::chartDrawsTheLimitsAndTheMarginalBand() {
    const QString path = writeFile(QStringLiteral("lim.csv"), goodLimits);
    // No fault is set here, so entry 0's trace stays at 1.22 V and does not cover the limit lines
    // being sampled.
    SimForm sim("input.0=1.22;busy_us=0");
    window::TMainForm& form = *sim.form;
    QVERIFY(form.chooseLimits(path));
    form.openReadingsChart();
    window::ReadingsChart& chart = *form.readingsChart();
    chart.resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    form.GoButtonClick();
    PollTime(form)->setEnabled(false);
    form.PollTimeTimer();
    form.PollTimeTimer();
    // Entry 0 only, so that the scale is entry 0's and no other line crosses its limits.
    for (int e = 1; e < chart.Legend->count(); ++e) {
        chart.View->setEntryShown(static_cast<std::size_t>(e), false);
    }
    const window::ChartView& view = *chart.View;
    QVERIFY(view.limitsOf(0).has_value());
    QVERIFY(!view.limitsOf(1).has_value());
    const QImage image = chart.View->grab().toImage();
    const QColor faint = window::ChartView::limitColour(0);
    const int x = view.plotArea().left() + view.plotArea().width() / 2;
    // Gives the colour at the row of a voltage, dx pixels right of the middle of the plot.
    const auto at = [&](double volts, int dx) {
        return QColor(image.pixel(x + dx, view.voltsY(volts))).rgb();
    };
    QCOMPARE(at(1.21, 0), faint.rgb());
    QCOMPARE(at(1.23, 0), faint.rgb());
    // The band's lines are dashed: some pixels of the row are the limits' colour,
    // some not.
    int onBand = 0;
    // A missing line would count 0 and a solid one 12, so anything between shows dashes.
    for (int dx = 0; dx < 12; ++dx) {
        onBand += at(1.215, dx) == faint.rgb() ? 1 : 0;
    }
    QVERIFY2(onBand > 0 && onBand < 12, qPrintable(QString::number(onBand)));

    // Hidden, the entry's limits go with it.
    chart.View->setEntryShown(1, true);
    chart.View->setEntryShown(0, false);
    const QImage hidden = chart.View->grab().toImage();
    int faintPixels = 0;
    // With another entry shown the scale may differ, so the whole column is searched instead of
    // the old rows. The outer limits are solid and would cross this column wherever they were
    // drawn.
    for (int y = view.plotArea().top(); y <= view.plotArea().bottom(); ++y) {
        faintPixels += QColor(hidden.pixel(x, y)).rgb() == faint.rgb() ? 1 : 0;
    }
    QCOMPARE(faintPixels, 0);
    PollTime(form)->setEnabled(true);
    form.StopButtonClick();
}

QTEST_MAIN(WindowLimitsTest)
#include "window_limits_test.moc"
