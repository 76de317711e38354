#include "display/viewhighlight.h"

#include <QMetaObject>
#include <QWidget>

#include <QColor>
#include <algorithm>

#include "display/viewlayout.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

QColor ColorOf(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

}  // namespace

void ViewHighlight::Set(std::shared_ptr<const Highlighter> highlighter) {
    highlighter_ = std::move(highlighter);
    cache_.clear();
    stoppedRules_.clear();
    taken_ = 0;
}

void ViewHighlight::Take(std::size_t n, std::uint64_t serial, std::string_view text,
                         std::size_t begin, std::size_t end, qreal x, int top,
                         TextEncoding encoding) {
    if (!Active()) {
        return;
    }
    if (n >= lines_.size()) {
        lines_.resize(n + 1);
    }
    Line& line = lines_[n];
    const Highlighter::Window window = Highlighter::ScanWindow(text, begin, end, encoding);
    line.serial = serial;
    line.window.assign(text, window.begin, window.end - window.begin);
    line.windowBegin = window.begin;
    line.lineSize = text.size();
    line.begin = begin;
    line.end = end;
    line.x = x;
    line.top = top;
    line.encoding = encoding;
    line.result = nullptr;
    taken_ = n + 1;
}

qreal ViewHighlight::Xs::At(std::size_t offset) {
    // The window starts at or before the drawn part (ScanWindow).
    const std::size_t end = line_.windowBegin + line_.window.size();
    offset = std::min(offset, end);
    if (offset > at_) {
        width_ += owner_.measure_(
            std::string_view(line_.window).substr(at_ - line_.windowBegin, offset - at_));
        at_ = offset;
    }
    return line_.x + static_cast<qreal>(width_) / viewlayout::kSubPixels;
}

void ViewHighlight::PaintBackgrounds(QPainter& painter, std::size_t used, int width, int step) {
    if (!Active()) {
        return;
    }
    used = std::min(used, taken_);
    for (std::size_t n = 0; n < used; ++n) {
        Line& line = lines_[n];
        auto cached = cache_.find(line.serial);
        if (cached == cache_.end() || cached->second.windowBegin != line.windowBegin ||
            cached->second.lineSize != line.lineSize ||
            cached->second.encoding != line.encoding || cached->second.window != line.window) {
            Cached fresh{line.window, line.windowBegin, line.lineSize, line.encoding,
                         highlighter_->Match(line.window, line.windowBegin, line.lineSize,
                                             line.encoding)};
            for (const std::size_t rule : fresh.result.stopped) {
                if (std::find(stoppedRules_.begin(), stoppedRules_.end(), rule) ==
                    stoppedRules_.end()) {
                    stoppedRules_.push_back(rule);
                    stopped_(rule);
                }
            }
            cached = cache_.insert_or_assign(line.serial, std::move(fresh)).first;
        }
        line.result = &cached->second.result;
        const LineHighlight& result = *line.result;
        if (result.rowBackground) {
            painter.fillRect(QRect(0, line.top, width, step), ColorOf(*result.rowBackground));
        }
        Xs xs(*this, line);
        for (const StyleRun& run : result.runs) {
            const std::size_t b = std::max(run.begin, line.begin);
            const std::size_t e = std::min(run.end, line.end);
            if (!run.style.background || e <= b) {
                continue;
            }
            // Whole pixels: a fraction would blend with what is under it.
            const int left = qRound(xs.At(b));
            painter.fillRect(QRect(left, line.top, qRound(xs.At(e)) - left, step),
                             ColorOf(*run.style.background));
        }
    }
    // Lines no longer painted give their results up, as the view's shapes.
    if (cache_.size() > 4 * std::max<std::size_t>(used, 64)) {
        std::unordered_map<std::uint64_t, Cached> kept;
        for (std::size_t n = 0; n < used; ++n) {
            const auto it = cache_.find(lines_[n].serial);
            if (it != cache_.end()) {
                kept.insert(std::move(*it));
            }
        }
        cache_ = std::move(kept);
        for (std::size_t n = 0; n < used; ++n) {
            const auto it = cache_.find(lines_[n].serial);
            lines_[n].result = it != cache_.end() ? &it->second.result : nullptr;
        }
    }
}

void ViewHighlight::DrawText(QPainter& painter, std::size_t n, int step, int baseline,
                             const std::function<void()>& draw) {
    const Line* line = Active() && n < taken_ ? &lines_[n] : nullptr;
    if (line == nullptr || line->result == nullptr) {
        draw();
        return;
    }
    const auto coloured = [&](const StyleRun& run) {
        return run.style.foreground && std::max(run.begin, line->begin) < std::min(run.end, line->end);
    };
    const std::vector<StyleRun>& runs = line->result->runs;
    if (std::none_of(runs.begin(), runs.end(), coloured)) {
        draw();
        return;
    }
    const std::size_t windowEnd = line->windowBegin + line->window.size();
    if (windowEnd < line->end) {
        // A drawn part wider than a rule looks at: each run's glyphs drawn
        // again over the line, clipped to it.
        draw();
        Xs xs(*this, *line);
        for (const StyleRun& run : runs) {
            if (!coloured(run)) {
                continue;
            }
            const qreal left = xs.At(std::max(run.begin, line->begin));
            painter.save();
            painter.setClipRect(
                QRectF(left, line->top, xs.At(std::min(run.end, line->end)) - left, step),
                Qt::IntersectClip);
            painter.setPen(ColorOf(*run.style.foreground));
            draw();
            painter.restore();
        }
        return;
    }
    // Piece by piece, each glyph drawn once, in the pen's colour or its run's.
    const std::string_view bytes(line->window);
    const qreal y = line->top + baseline;
    Xs xs(*this, *line);
    const auto piece = [&](std::size_t from, std::size_t to) {
        if (to > from) {
            drawPiece_(painter, QPointF(xs.At(from), y),
                       bytes.substr(from - line->windowBegin, to - from));
        }
    };
    std::size_t at = line->begin;
    for (const StyleRun& run : runs) {
        if (!coloured(run)) {
            continue;
        }
        const std::size_t b = std::max(run.begin, line->begin);
        const std::size_t e = std::min(run.end, line->end);
        piece(at, b);
        const QPen pen = painter.pen();
        painter.setPen(ColorOf(*run.style.foreground));
        piece(b, e);
        painter.setPen(pen);
        at = e;
    }
    piece(at, line->end);
}

void CZarnelView::SetHighlighter(std::shared_ptr<const Highlighter> highlighter) {
    highlight_.Set(std::move(highlighter));
    viewport()->update();
}

void CZarnelView::TellHighlightStopped(std::size_t rule) {
    // Found while painting: the status bar hears of it once the paint is done.
    QMetaObject::invokeMethod(
        this,
        [this, rule] {
            emit told(QStringLiteral("Highlight rule %1 stopped at its limit on a line")
                          .arg(rule + 1));
        },
        Qt::QueuedConnection);
}

}  // namespace zarnel
