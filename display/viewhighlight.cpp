/*
 * Finds and caches what the highlight rules give for the lines being painted, and fills the row
 * backgrounds they ask for. A paint first calls Take for its lines with the lines locked, which
 * copies the bytes the rules need. Match then works on those copies without the lock and points
 * each line at its result in the cache. PaintRowBackgrounds and ResultOf read those pointers, so
 * they come after Match.
 */
#include "display/viewhighlight.h"

#include <QMetaObject>
#include <QWidget>

#include <QColor>
#include <algorithm>

#include "display/zarnelview.h"

namespace zarnel {

namespace {

// Takes 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor ColorOf(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

}  // namespace

// Cached results belong to the old rules, so they go. Zeroing taken_ keeps ResultOf from following
// pointers into the emptied cache.
void ViewHighlight::Set(std::shared_ptr<const Highlighter> highlighter) {
    highlighter_ = std::move(highlighter);
    cache_.clear();
    stoppedRules_.clear();
    taken_ = 0;
}

void ViewHighlight::Take(std::size_t n, std::uint64_t serial, std::string_view text,
                         std::size_t begin, std::size_t end, int top, TextEncoding encoding) {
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
    line.top = top;
    line.encoding = encoding;
    line.result = nullptr;
    // The last call sets the count, so a paint takes its lines in ascending order from 0.
    taken_ = n + 1;
}

void ViewHighlight::Match(std::size_t used) {
    if (!Active()) {
        return;
    }
    used = std::min(used, taken_);
    for (std::size_t n = 0; n < used; ++n) {
        Line& line = lines_[n];
        auto cached = cache_.find(line.serial);
        // The serial alone is not enough: a line can grow or be rewritten under the same serial.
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
        // Later insertions leave this pointer valid, since an unordered_map does not move its
        // elements when it rehashes.
        line.result = &cached->second.result;
    }
    // Lines no longer painted give their results up, as the view's shapes.
    if (cache_.size() > 4 * std::max<std::size_t>(used, 64)) {
        // With 50 lines used the limit is 4 * 64 = 256 entries; the 257th cuts the cache down to
        // the lines of this paint.
        std::unordered_map<std::uint64_t, Cached> kept;
        for (std::size_t n = 0; n < used; ++n) {
            const auto it = cache_.find(lines_[n].serial);
            if (it != cache_.end()) {
                kept.insert(std::move(*it));
            }
        }
        cache_ = std::move(kept);
        // The entries were moved into new nodes, so the pointers set above must be looked up
        // again.
        for (std::size_t n = 0; n < used; ++n) {
            const auto it = cache_.find(lines_[n].serial);
            lines_[n].result = it != cache_.end() ? &it->second.result : nullptr;
        }
    }
}

void ViewHighlight::PaintRowBackgrounds(QPainter& painter, std::size_t used, int width,
                                        int step) const {
    if (!Active()) {
        return;
    }
    used = std::min(used, taken_);
    for (std::size_t n = 0; n < used; ++n) {
        const Line& line = lines_[n];
        if (line.result != nullptr && line.result->rowBackground) {
            painter.fillRect(QRect(0, line.top, width, step), ColorOf(*line.result->rowBackground));
        }
    }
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
            // Rules count from 0 in the code and from 1 in the message.
            emit told(QStringLiteral("Highlight rule %1 stopped at its limit on a line")
                          .arg(rule + 1));
        },
        Qt::QueuedConnection);
}

}  // namespace zarnel
