#pragma once

#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/highlighter.h"

namespace zarnel {

// The highlight rules in the view's paint: the lines a paint draws are
// searched (the part a rule looks at, copied with the lines), each line's
// result kept by its serial while its bytes stay the same, so the cost
// follows what is painted and new text; then each line's backgrounds are
// filled behind the find marks and its text is drawn in the rules'
// colours. Window thread.
class ViewHighlight {
  public:
    // Of bytes drawn from the start of the drawn part: their width in
    // 1/64 pixel, as the view measures it.
    using Measure = std::function<std::int64_t(std::string_view)>;
    // Rule number (from 0) that stopped at its limit on a line.
    using Stopped = std::function<void(std::size_t)>;

    // Draws bytes (whole characters) with the baseline starting at a
    // point, as the view draws a line.
    using DrawPiece = std::function<void(QPainter&, QPointF, std::string_view)>;

    ViewHighlight(Measure measure, DrawPiece drawPiece, Stopped stopped)
        : measure_(std::move(measure)),
          drawPiece_(std::move(drawPiece)),
          stopped_(std::move(stopped)) {}

    // The rules to paint with; null or none enabled paints none. Each
    // rule's stop is told once per highlighter.
    void Set(std::shared_ptr<const Highlighter> highlighter);
    [[nodiscard]] const std::shared_ptr<const Highlighter>& highlighter() const {
        return highlighter_;
    }
    [[nodiscard]] bool Active() const { return highlighter_ != nullptr && highlighter_->Active(); }
    // The rules that have stopped at their limit on some line since Set.
    [[nodiscard]] const std::vector<std::size_t>& StoppedRules() const { return stoppedRules_; }

    // With the lines locked, for the n-th line a paint draws: line serial,
    // its text, the part [begin, end) of it drawn with its left edge at x
    // and its row's top at top.
    void Take(std::size_t n, std::uint64_t serial, std::string_view text, std::size_t begin,
              std::size_t end, qreal x, int top, TextEncoding encoding);
    // After the lock, before the find marks, for the first used lines
    // taken: searches the lines whose text is new and fills their
    // backgrounds; a whole-line rule's across width.
    void PaintBackgrounds(QPainter& painter, std::size_t used, int width, int step);
    // Draws line n's text: with draw where no rule gives it a foreground
    // colour, else piece by piece, each in its colour, baseline below its
    // row's top.
    void DrawText(QPainter& painter, std::size_t n, int step, int baseline,
                  const std::function<void()>& draw);

  private:
    struct Line {
        std::uint64_t serial = 0;
        std::string window;  // the bytes a rule looks at
        std::size_t windowBegin = 0;
        std::size_t lineSize = 0;
        std::size_t begin = 0;  // the drawn part
        std::size_t end = 0;
        qreal x = 0;
        int top = 0;
        TextEncoding encoding = TextEncoding::Latin1;
        const LineHighlight* result = nullptr;  // into cache_, for this paint
    };
    struct Cached {
        std::string window;
        std::size_t windowBegin = 0;
        std::size_t lineSize = 0;
        TextEncoding encoding = TextEncoding::Latin1;
        LineHighlight result;
    };
    // The x of byte offsets of a line in its drawn part, asked in rising
    // order: each measures from the last, so a line costs its length once.
    class Xs {
      public:
        Xs(const ViewHighlight& owner, const Line& line)
            : owner_(owner), line_(line), at_(line.begin) {}
        [[nodiscard]] qreal At(std::size_t offset);

      private:
        const ViewHighlight& owner_;
        const Line& line_;
        std::size_t at_;
        std::int64_t width_ = 0;
    };

    Measure measure_;
    DrawPiece drawPiece_;
    Stopped stopped_;
    std::shared_ptr<const Highlighter> highlighter_;
    std::vector<Line> lines_;
    std::size_t taken_ = 0;
    std::unordered_map<std::uint64_t, Cached> cache_;  // by line serial
    std::vector<std::size_t> stoppedRules_;
};

}  // namespace zarnel
