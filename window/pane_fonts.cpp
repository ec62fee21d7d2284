#include "window/pane_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace fifo::window {

namespace {

constexpr int fontPixels = 11;

// Whether `font` draws its glyphs with one advance, narrow and wide alike. Asked of
// the glyphs, not of the face's fixed-pitch flag, which some monospace faces do not set.
bool drawsMonospace(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(QLatin1Char('M'));
    return advance > 0 && metrics.horizontalAdvance(QLatin1Char('i')) == advance &&
           metrics.horizontalAdvance(QLatin1Char('.')) == advance &&
           metrics.horizontalAdvance(QLatin1Char('W')) == advance;
}

QFont sizedFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// An installed family that draws monospace at `pixels`: the one the system substitutes
// for its fixed-pitch font, else the first fixed-pitch family that really draws so.
// Named outright so that no substitution of a family that is not installed decides the
// face: fontconfig may substitute a proportional one ("Lucida Console" to DejaVu Sans).
QString installedMonospaceFamily(int pixels) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(pixels);
    const QString substitute = QFontInfo(fixed).family();
    if (drawsMonospace(sizedFont(substitute, pixels))) {
        return substitute;
    }
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (QFontDatabase::isFixedPitch(family) && drawsMonospace(sizedFont(family, pixels))) {
            return family;
        }
    }
    return substitute;
}

// A monospace font `pixels` high: the first of `families` that is installed, else an
// installed monospace family.
QFont monospaceFont(QStringList families, int pixels) {
    families.push_back(installedMonospaceFamily(pixels));
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// Where Consolas is missing (Linux), Inconsolata takes its place: its glyphs are no wider
// than Consolas's, so that the lines the form was laid out for (the results pane's error
// line, 46 characters in 306 pixels) still fit, where the substitutes that other systems
// pick (DejaVu Sans Mono) are wider by a tenth and wrap them.
QFont textPaneFont() {
    return monospaceFont({QStringLiteral("Consolas"), QStringLiteral("Inconsolata"),
                          QStringLiteral("Lucida Console")},
                         fontPixels);
}

QFont readingsFont() {
    return monospaceFont({QStringLiteral("Lucida Console"), QStringLiteral("Consolas"),
                          QStringLiteral("Inconsolata")},
                         fontPixels);
}

}  // namespace fifo::window
