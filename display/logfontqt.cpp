#include "display/logfontqt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <cstdlib>

namespace zarnel {

QFont FontFromLogFont(const LogFont& lf) {
    const QString face = QString::fromLocal8Bit(lf.lfFaceName().c_str());
    QFont font = !face.isEmpty() && QFontDatabase::families().contains(face)
                     ? QFont(face)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(lf.DrawnHeight());
    const std::int32_t weight = lf.lfWeight();
    if (weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    }
    font.setItalic(lf.lfItalic() != 0);
    font.setUnderline(lf.lfUnderline() != 0);
    font.setStrikeOut(lf.lfStrikeOut() != 0);
    return font;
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
