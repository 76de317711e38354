#include "display/logfontqt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <cstdlib>

namespace zarnel {

namespace {

// Ascent plus descent at a pixel size: what the font itself says a line
// takes, cheap to ask for.
int MetricCellAt(QFont font, int pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

int PixelSizeForCell(const QFont& font, int cell) {
    // A font's cell grows about in proportion to its size: one guess from
    // the cell at the size of the cell, then a step or two to the largest
    // size whose ascent and descent fit (hinting rounds them at each size).
    const int full = MetricCellAt(font, std::max(cell, 1));
    int size = std::clamp(full > 0 ? cell * cell / full : cell, 1, LogFont::kMaxDrawnHeight);
    while (size < LogFont::kMaxDrawnHeight && MetricCellAt(font, size + 1) <= cell) {
        ++size;
    }
    while (size > 1 && MetricCellAt(font, size) > cell) {
        --size;
    }
    // The ink can reach a row past the metrics; it has to fit too.
    QFont sized = font;
    for (sized.setPixelSize(size); size > 1 && MeasureTextRows(sized).height > cell;) {
        sized.setPixelSize(--size);
    }
    return size;
}

QFont FontFromLogFont(const LogFont& lf) {
    const QString face = QString::fromLocal8Bit(lf.lfFaceName().c_str());
    QFont font = !face.isEmpty() && QFontDatabase::families().contains(face)
                     ? QFont(face)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const std::int32_t weight = lf.lfWeight();
    if (weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    }
    font.setItalic(lf.lfItalic() != 0);
    font.setUnderline(lf.lfUnderline() != 0);
    font.setStrikeOut(lf.lfStrikeOut() != 0);
    // Weight and slant can pick another file of the family, with other
    // metrics, so the cell is fitted to the font as it is drawn.
    font.setPixelSize(lf.HeightIsCell() ? PixelSizeForCell(font, lf.DrawnHeight())
                                        : lf.DrawnHeight());
    return font;
}

int LineStepFor(const LogFont& lf, const TextRows& rows) {
    return std::max(lf.DrawnHeight(), rows.height);
}

void StoreFontInLogFont(const QFont& font, LogFont& lf) {
    lf.setLfFaceName(font.family().toLocal8Bit().toStdString());
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    lf.setLfHeight(-std::max(pixels, 1));
    lf.setLfWeight(font.weight());
    lf.setLfItalic(font.italic() ? 1 : 0);
    lf.setLfUnderline(font.underline() ? 1 : 0);
    lf.setLfStrikeOut(font.strikeOut() ? 1 : 0);
}

QColor ColorFromColorRef(std::uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

std::uint32_t ColorRefFromColor(const QColor& color) {
    return static_cast<std::uint32_t>(color.red()) |
           static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

}  // namespace zarnel
