// The widths the form was laid out for hold in the font it chose where Consolas is
// missing (Linux: Inconsolata, installed by scripts/setup). Not on Windows, where the
// form has Consolas and a substitute for it (Wine's) is the system's choice, not the
// program's.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include "window_fixture.h"

using namespace fifo;
using namespace fifo::test;

class WindowFontsTest : public QObject {
    Q_OBJECT

  private slots:
    void errorLineFitsTheResultsPane();
};

// The widest line a pass writes to the results pane fits its design width in the font the
// form chose: a substitute wider than Consolas (DejaVu Sans Mono where Consolas and
// Inconsolata are missing) wraps it mid-operator.
void WindowFontsTest::errorLineFitsTheResultsPane() {
    FormSetup setup;
    window::TMainForm& form = setup.make();
    QVERIFY(showExposed(form));
    const QString line = QStringLiteral("Error, FIFO has wrong amount of data: 15 != 16");
    QCOMPARE(line.size(), 46);
    const QPlainTextEdit& pane = *Memo1(form);
    QCOMPARE(pane.width(), 306);
    const qreal room =
        pane.viewport()->width() - 2 * pane.document()->documentMargin() - pane.cursorWidth();
    const qreal needed = QFontMetricsF(pane.font()).horizontalAdvance(line);
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 needs %2 of %3 pixels")
                                            .arg(QFontInfo(pane.font()).family())
                                            .arg(needed)
                                            .arg(room)));
}

QTEST_MAIN(WindowFontsTest)
#include "window_fonts_test.moc"
