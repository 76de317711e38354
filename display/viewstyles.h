#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "display/textstyle.h"

namespace zarnel {

// What a style paints with over the user's own text and background
// colours: its colours (the user's where it sets none; faint halfway to
// the background; reverse swaps the two), whether it fills its background
// and whether its glyphs are hidden (conceal).
struct StyleColours {
    QColor text;
    QColor back;
    bool fillsBack = false;
    bool hidden = false;
};
[[nodiscard]] StyleColours ColoursOf(const TextStyle& style, const QColor& text,
                                     const QColor& back);

// The view's font with the style's bold, italic, underline and strike; the
// same family and size, so a monospaced font keeps its advances.
[[nodiscard]] bool ChangesFont(std::uint8_t flags);
[[nodiscard]] QFont FontOf(const QFont& font, std::uint8_t flags);

// How the view measures and draws a line's bytes; the styles only choose
// colours and fonts and leave the places to these.
struct StyledLineDraw {
    // The width of bytes in 1/64 pixel (viewlayout::kSubPixels), as the
    // plain text is measured for hit-testing and selection.
    std::function<std::int64_t(std::string_view)> measure;
    // Draws bytes with the left end of their baseline at origin, in the
    // painter's pen, in font or (null) the view's own font as it draws
    // plain text.
    std::function<void(QPointF origin, std::string_view bytes, const QFont* font)> draw;
    QColor text;  // the user's text and background colours
    QColor back;
    QFont font;  // the view's font
};

// One painted line's bytes: the bytes of the line from offset begin, drawn
// from x. runs are the line's (in the line's offsets, in order, without
// overlaps; highlight runs may be laid over them with OverlayRuns first).
struct StyledBytes {
    std::string_view bytes;
    std::size_t begin = 0;
    qreal x = 0;
};

// Fills the background of every run that has one, over the row from top,
// height high.
void PaintRunBackgrounds(QPainter& painter, const std::vector<StyleRun>& runs,
                         const StyledBytes& line, qreal top, qreal height,
                         const StyledLineDraw& how);

// Draws the bytes in their runs' styles on the baseline at y; the bytes
// outside every run in the painter's pen and the view's font. With over,
// every glyph is drawn in that colour, hidden ones too (the selection).
void PaintRunText(QPainter& painter, const std::vector<StyleRun>& runs, const StyledBytes& line,
                  qreal baseline, const StyledLineDraw& how,
                  const std::optional<QColor>& over = std::nullopt);

}  // namespace zarnel
