/*
 * Turns a line's style runs into filled rectangles and glyphs. Both paint functions share one
 * walk: ForEachPiece cuts the painted bytes at the run edges, ColoursOf settles a run's colours,
 * and Xs turns byte offsets into positions through the caller's measure callback. Glyphs go out
 * through the caller's draw callback, so the code here picks pens and fonts but lays out no text.
 * Backgrounds have to be painted before the text, as a fill would cover glyphs already there.
 * Nothing is kept between calls.
 */
#include "display/viewstyles.h"

#include <algorithm>
#include <utility>

#include "display/viewlayout.h"

namespace zarnel {

namespace {

QColor FromRgb(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

// Rounds down: 255 and 0 give 127. The result is opaque, as alpha is not carried over.
QColor Halfway(const QColor& from, const QColor& to) {
    return QColor((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                  (from.blue() + to.blue()) / 2);
}

// Calls piece(from, to, style) for every stretch of [begin, end) in order,
// style null where no run lies.
template <typename Piece>
void ForEachPiece(const std::vector<StyleRun>& runs, std::size_t begin, std::size_t end,
                  Piece&& piece) {
    // Everything before this offset has been reported. For [10, 20) with runs [5, 12) and [15,
    // 30), the pieces are 10-12 styled, 12-15 null and 15-20 styled.
    std::size_t at = begin;
    for (const StyleRun& run : runs) {
        const std::size_t from = std::clamp(run.begin, at, end);
        const std::size_t to = std::clamp(run.end, from, end);
        if (to <= from) {
            // Runs are in order, so none after this one can reach the range; an empty run or one
            // before the range is merely skipped.
            if (run.begin >= end) {
                break;
            }
            continue;
        }
        if (at < from) {
            piece(at, from, static_cast<const TextStyle*>(nullptr));
        }
        piece(from, to, &run.style);
        at = to;
    }
    if (at < end) {
        piece(at, end, static_cast<const TextStyle*>(nullptr));
    }
}

// The x of offsets of a line, asked in rising order: each is measured on
// from the last, so a line of many runs costs its length once.
class Xs {
  public:
    Xs(const StyledBytes& line, const StyledLineDraw& how)
        : line_(line), how_(how), at_(line.begin) {}
    qreal At(std::size_t offset) {
        // An offset behind the last one restarts from the line's left end, which is correct but
        // measures those bytes again.
        if (offset < at_) {
            at_ = line_.begin;
            width_ = 0;
        }
        width_ += how_.measure(line_.bytes.substr(at_ - line_.begin, offset - at_));
        at_ = offset;
        return line_.x + static_cast<qreal>(width_) / viewlayout::kSubPixels;
    }

  private:
    const StyledBytes& line_;
    const StyledLineDraw& how_;
    std::size_t at_;
    std::int64_t width_ = 0;
};

}  // namespace

StyleColours ColoursOf(const TextStyle& style, const QColor& text, const QColor& back) {
    StyleColours colours{style.foreground ? FromRgb(*style.foreground) : text,
                         style.background ? FromRgb(*style.background) : back,
                         style.background.has_value(), (style.flags & TextStyle::kConceal) != 0};
    // Faint comes before reverse, so the faded colour is the one that ends up behind the text:
    // white on black with both gives black on grey 127. Reverse then has to fill, even where the
    // style sets no background.
    if ((style.flags & TextStyle::kFaint) != 0) {
        colours.text = Halfway(colours.text, colours.back);
    }
    if ((style.flags & TextStyle::kReverse) != 0) {
        std::swap(colours.text, colours.back);
        colours.fillsBack = true;
    }
    return colours;
}

// Faint, reverse and conceal are left out since they alter colours alone; such runs can still be
// drawn through the view's plain text path.
bool ChangesFont(std::uint8_t flags) {
    return (flags & (TextStyle::kBold | TextStyle::kItalic | TextStyle::kUnderline |
                     TextStyle::kStrike)) != 0;
}

// Attributes are only switched on, so a view font that is already bold stays bold.
QFont FontOf(const QFont& font, std::uint8_t flags) {
    QFont styled = font;
    if ((flags & TextStyle::kBold) != 0) {
        styled.setBold(true);
    }
    if ((flags & TextStyle::kItalic) != 0) {
        styled.setItalic(true);
    }
    if ((flags & TextStyle::kUnderline) != 0) {
        styled.setUnderline(true);
    }
    if ((flags & TextStyle::kStrike) != 0) {
        styled.setStrikeOut(true);
    }
    return styled;
}

void PaintRunBackgrounds(QPainter& painter, const std::vector<StyleRun>& runs,
                         const StyledBytes& line, qreal top, qreal height,
                         const StyledLineDraw& how) {
    const std::size_t end = line.begin + line.bytes.size();
    Xs xs(line, how);
    ForEachPiece(
        runs, line.begin, end, [&](std::size_t from, std::size_t to, const TextStyle* style) {
            if (style == nullptr) {
                return;
            }
            const StyleColours colours = ColoursOf(*style, how.text, how.back);
            if (!colours.fillsBack) {
                return;
            }
            // Taken before the right edge, because Xs is cheap only for rising offsets.
            const qreal left = xs.At(from);
            painter.fillRect(QRectF(left, top, xs.At(to) - left, height), colours.back);
        });
}

void PaintRunText(QPainter& painter, const std::vector<StyleRun>& runs, const StyledBytes& line,
                  qreal baseline, const StyledLineDraw& how, const std::optional<QColor>& over) {
    const std::size_t end = line.begin + line.bytes.size();
    // Unstyled pieces are drawn in this pen, so it is put back after each styled one.
    const QPen pen = painter.pen();
    Xs xs(line, how);
    ForEachPiece(runs, line.begin, end,
                 [&](std::size_t from, std::size_t to, const TextStyle* style) {
                     const std::string_view bytes = line.bytes.substr(from - line.begin, to - from);
                     const QPointF origin(xs.At(from), baseline);
                     if (style == nullptr) {
                         how.draw(origin, bytes, nullptr);
                         return;
                     }
                     const StyleColours colours = ColoursOf(*style, how.text, how.back);
                     // Concealed text leaves its cells blank here, while PaintRunBackgrounds still
                     // fills behind it.
                     if (colours.hidden && !over) {
                         return;
                     }
                     painter.setPen(over ? *over : colours.text);
                     if (ChangesFont(style->flags)) {
                         const QFont font = FontOf(how.font, style->flags);
                         how.draw(origin, bytes, &font);
                     } else {
                         how.draw(origin, bytes, nullptr);
                     }
                     painter.setPen(pen);
                 });
}

}  // namespace zarnel
