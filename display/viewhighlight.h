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
// follows what is painted and new text. The rules' runs are laid over the
// line's own (its ANSI colours) and painted with them by the view's one
// run painter (display/viewstyles.h); only a whole-line rule's row
// background is filled here. Window thread.
class ViewHighlight {
  public:
    // Rule number (from 0) that stopped at its limit on a line.
    using Stopped = std::function<void(std::size_t)>;

    explicit ViewHighlight(Stopped stopped) : stopped_(std::move(stopped)) {}

    // The rules to paint with; null or none enabled paints none. Each
    // rule's stop is told once per highlighter.
    void Set(std::shared_ptr<const Highlighter> highlighter);
    [[nodiscard]] const std::shared_ptr<const Highlighter>& highlighter() const {
        return highlighter_;
    }
    [[nodiscard]] bool Active() const { return highlighter_ != nullptr && highlighter_->Active(); }
    [[nodiscard]] bool FillsRows() const { return Active() && highlighter_->FillsRows(); }
    // The rules that have stopped at their limit on some line since Set.
    [[nodiscard]] const std::vector<std::size_t>& StoppedRules() const { return stoppedRules_; }

    // With the lines locked, for the n-th line a paint draws: line serial,
    // its text, the part [begin, end) of it drawn, and its row's top.
    void Take(std::size_t n, std::uint64_t serial, std::string_view text, std::size_t begin,
              std::size_t end, int top, TextEncoding encoding);
    // After the lock, for the first used lines taken: searches the lines
    // whose text is new.
    void Match(std::size_t used);
    // Line n's result since Match; null when no rule is on.
    [[nodiscard]] const LineHighlight* ResultOf(std::size_t n) const {
        return Active() && n < taken_ ? lines_[n].result : nullptr;
    }
    // Fills the rows of whole-line rules across width, before the text.
    void PaintRowBackgrounds(QPainter& painter, std::size_t used, int width, int step) const;

  private:
    struct Line {
        std::uint64_t serial = 0;
        std::string window;  // the bytes a rule looks at
        std::size_t windowBegin = 0;
        std::size_t lineSize = 0;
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

    Stopped stopped_;
    std::shared_ptr<const Highlighter> highlighter_;
    std::vector<Line> lines_;
    std::size_t taken_ = 0;
    std::unordered_map<std::uint64_t, Cached> cache_;  // by line serial
    std::vector<std::size_t> stoppedRules_;
};

}  // namespace zarnel
