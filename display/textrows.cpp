#include "display/textrows.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace zarnel {

TextRows MeasureTextRows(const QFont& font) {
    const QFontMetrics metrics(font);
    const int ascent = std::max(metrics.ascent(), 0);
    const int descent = std::max(metrics.descent(), 0);
    // Room for glyphs that reach a whole font height past the metrics in
    // any direction; an image of width 0 cannot be painted.
    const int cell = std::max(ascent + descent, 1);
    const int width = 3 * std::max(metrics.maxWidth(), 1);
    QImage image(width, 4 * cell, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int baseline = 2 * cell;
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Space and the no-break space have no ink; the soft hyphen is
        // not drawn inside a line.
        for (char16_t c = 0x21; c <= 0xFF; ++c) {
            if (c < 0x7F || (c > 0xA0 && c != 0xAD)) {
                painter.drawText(QPointF(width / 3, baseline), QString(QChar(c)));
            }
        }
    }
    int top = baseline - ascent;
    int bottom = baseline + descent;  // one past the lowest row
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(row, row + width, [](QRgb pixel) { return qAlpha(pixel) != 0; })) {
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    return TextRows{baseline - top, bottom - top};
}

}  // namespace zarnel
