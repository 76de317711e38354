// The monitor view's selecting: the mouse and the keys that select, and
// the places they pick, measured as the lines are drawn.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "display/textdecode.h"
#include "display/viewlayout.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

using viewlayout::kLineLeft;
using viewlayout::kSubPixels;

// Space and tab are the only separators, so punctuation belongs to a word: a double click on the
// dot in "a.b c" takes "a.b".
bool IsSpace(char byte) {
    return byte == ' ' || byte == '\t';
}

}  // namespace

// Finds the text place at a viewport position. Rows are equally high, so a division gives the
// line; the byte comes from a slice copied under the lock and measured in BoundaryAt after its
// release. Above the lines it gives the start of the oldest, below them the end of the newest.
TextPoint CZarnelView::PointAt(QPoint pos, Hit hit) {
    const std::int64_t step = LineStep();
    // In content pixels. With a step of 20, y 45 gives 45 / 20 - 1 = row 1, whose top is at 40; y
    // 0 to 19 lies above the first line and gives row -1.
    const std::int64_t y = static_cast<std::int64_t>(pos.y()) + verticalScrollBar()->value();
    // Line i has its top at (i + 1) * step, as the lines were placed by
    // the last geometry update (shownFirst_), which is what is drawn.
    const std::int64_t row = (y < 0 ? -1 : y / step) - 1;
    const std::int64_t x =
        (static_cast<std::int64_t>(pos.x()) + horizontalScrollBar()->value() - kLineLeft) *
        kSubPixels;
    LineWidths::Slice slice;
    std::string bytes;
    TextPoint at;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        const std::uint64_t first = lines.FirstSerial();
        // The empty check must come before the size() - 1 below. A row whose line was dropped
        // since the rows were placed falls to the oldest line kept.
        if (lines.empty() || row < 0 || shownFirst_ + static_cast<std::uint64_t>(row) < first) {
            return TextPoint{first, 0};
        }
        at.line = shownFirst_ + static_cast<std::uint64_t>(row);
        if (at.line >= first + lines.size()) {
            return TextPoint{first + lines.size() - 1, lines[lines.size() - 1].size()};
        }
        if (x <= 0) {
            return at;
        }
        // Only the bytes between the marks around x: a click costs the
        // same on a line of any length.
        const std::string& text = lines[static_cast<std::size_t>(at.line - first)];
        slice = widths_.SliceFor(at.line, text.size(), x, x);
        bytes.assign(text, slice.begin, slice.end - slice.begin);
    }
    at.offset = slice.begin + BoundaryAt(bytes, x - slice.x, hit);
    return at;
}

// Takes x in 1/64 pixel from the left edge of bytes. Whole prefixes are measured, because in a
// kerned or shaped font the widths of single characters do not add up. With boundaries at 0, 640
// and 1280 and x 1000, Under gives the second and Nearest the third, 280 away against 360; a tie
// goes right. At or past the full width both give bytes.size().
std::size_t CZarnelView::BoundaryAt(std::string_view bytes, std::int64_t x, Hit hit) const {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || IsCharacterStart(bytes, i, Encoding())) {
            starts.push_back(i);
        }
    }
    const auto width = [&](std::size_t i) { return Measure(bytes.substr(0, starts[i])); };
    if (width(starts.size() - 1) <= x) {
        return bytes.size();
    }
    // Widths rise with the prefix: the last boundary at or left of x.
    std::size_t low = 0;
    std::size_t high = starts.size() - 1;  // right of x
    // For x of 0 or more, width(low) <= x < width(high) holds throughout; the test above settled
    // the right side.
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        (width(mid) <= x ? low : high) = mid;
    }
    if (hit == Hit::Under) {
        return starts[low];
    }
    return x - width(low) < width(high) - x ? starts[low] : starts[high];
}

// Spreads from the byte at the given place over neighbours of the same kind, blank or not. In "ab
// cd" offset 3 is a blank, so begin goes to 2 and end to 4: the gap itself is selected.
void CZarnelView::SelectWordAt(TextPoint at) {
    auto lock = formatter_.LockLines();
    const LineBuffer& lines = formatter_.Lines();
    const std::uint64_t first = lines.FirstSerial();
    // PointAt has released the lock since it found this place, so the line may be gone.
    if (at.line < first || at.line >= first + lines.size()) {
        return;
    }
    const std::string& text = lines[static_cast<std::size_t>(at.line - first)];
    if (text.empty()) {
        selection_.Place(TextPoint{at.line, 0});
        return;
    }
    // Past the end: the last character's run.
    const std::size_t under = std::min(at.offset, text.size() - 1);
    const bool space = IsSpace(text[under]);
    std::size_t begin = under;
    while (begin > 0 && IsSpace(text[begin - 1]) == space) {
        --begin;
    }
    std::size_t end = under + 1;
    while (end < text.size() && IsSpace(text[end]) == space) {
        ++end;
    }
    selection_.Select(TextPoint{at.line, begin}, TextPoint{at.line, end});
}

// Works out the cursor's new place under the lock, from a clamped copy of the old one, then
// stores, scrolls to and repaints it. For Left and Right a line break counts as one step.
void CZarnelView::ExtendByKey(const QKeyEvent& event) {
    const Selection before = selection_;
    const bool toEdge = (event.modifiers() & Qt::ControlModifier) != 0;
    const TextEncoding encoding = Encoding();
    TextPoint to;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        if (lines.empty()) {
            return;
        }
        const std::uint64_t first = lines.FirstSerial();
        const std::uint64_t last = first + lines.size() - 1;
        const auto line = [&](std::uint64_t serial) -> const std::string& {
            return lines[static_cast<std::size_t>(serial - first)];
        };
        // Without a place yet, keys select back from the newest byte.
        TextPoint from =
            selection_.active() ? selection_.cursor() : TextPoint{last, line(last).size()};
        // The cursor's line may have been dropped, or not exist yet: a triple click on the newest
        // line selects up to line + 1. The line lookup needs a serial from first to last.
        if (from.line < first) {
            from = TextPoint{first, 0};
        } else if (from.line > last) {
            from = TextPoint{last, line(last).size()};
        }
        from.offset = std::min(from.offset, line(from.line).size());
        to = from;
        // Reads to.line when called, so Up and Down must change the line first. With a two-byte
        // character at bytes 1 and 2, offset 2 goes back to 1.
        const auto startOfCharacter = [&](std::size_t offset) {
            const std::string_view text = line(to.line);
            while (offset > 0 && !IsCharacterStart(text, offset, encoding)) {
                --offset;
            }
            return offset;
        };
        switch (event.key()) {
            case Qt::Key_Left:
                if (to.offset > 0) {
                    to.offset = startOfCharacter(to.offset - 1);
                } else if (to.line > first) {
                    --to.line;
                    to.offset = line(to.line).size();
                }
                break;
            case Qt::Key_Right:
                if (to.offset < line(to.line).size()) {
                    const std::string_view text = line(to.line);
                    // Moves at least one byte; the loop's end relies on IsCharacterStart being
                    // true at text.size().
                    do {
                        ++to.offset;
                    } while (!IsCharacterStart(text, to.offset, encoding));
                } else if (to.line < last) {
                    ++to.line;
                    to.offset = 0;
                }
                break;
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (event.key() == Qt::Key_Up ? to.line > first : to.line < last) {
                    to.line = event.key() == Qt::Key_Up ? to.line - 1 : to.line + 1;
                    // Keeps the byte offset, not the x, and remembers no wanted column: from
                    // offset 30 through a line of 12 bytes, the next move starts from 12.
                    to.offset = startOfCharacter(std::min(to.offset, line(to.line).size()));
                }
                break;
            case Qt::Key_Home:
                to = TextPoint{toEdge ? first : to.line, 0};
                break;
            default:  // End
                to.line = toEdge ? last : to.line;
                to.offset = line(to.line).size();
                break;
        }
        if (!selection_.active()) {
            selection_.Place(from);
        }
        selection_.ExtendTo(to);
    }
    // Outside the lock's scope, since scrolling can reach HoldIfStill through the scroll bar's
    // signal, which locks the lines again. Before the repaint, which places rows by the new scroll
    // value.
    ShowLine(to.line);
    RepaintSelection(before);
}

// Scrolls no further than needed to show the line. With a step of 20, a page of 100 and value 0,
// row 9 has its top at 200; 220 > 100, so the value becomes 120. adjusting_ stays unset, so this
// scroll updates atBottom_ as the user's own would.
void CZarnelView::ShowLine(std::uint64_t serial) {
    if (serial < shownFirst_) {
        return;
    }
    const std::int64_t step = LineStep();
    const std::int64_t top = static_cast<std::int64_t>(serial - shownFirst_ + 1) * step;
    QScrollBar* v = verticalScrollBar();
    if (top < v->value()) {
        v->setValue(static_cast<int>(top));
    } else if (top + step > v->value() + viewport()->height()) {
        v->setValue(static_cast<int>(top + step - viewport()->height()));
    }
}

void CZarnelView::RepaintSelection(const Selection& before) {
    // The lines between the two cursors when only the cursor moved, else
    // every line either selection covers.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    if (before.active() && selection_.active() && before.anchor() == selection_.anchor()) {
        from = std::min(before.cursor(), selection_.cursor()).line;
        to = std::max(before.cursor(), selection_.cursor()).line;
    } else {
        bool any = false;
        for (const Selection* s : {&before, static_cast<const Selection*>(&selection_)}) {
            if (!s->empty()) {
                from = any ? std::min(from, s->start().line) : s->start().line;
                to = any ? std::max(to, s->end().line) : s->end().line;
                any = true;
            }
        }
        if (!any) {
            return;
        }
    }
    const std::int64_t step = LineStep();
    const std::int64_t dy = verticalScrollBar()->value();
    // A line older than shownFirst_ maps to row -1, the content's top, where the unsigned
    // subtraction would wrap.
    const auto rowTop = [&](std::uint64_t serial) {
        const std::int64_t row =
            serial >= shownFirst_ ? static_cast<std::int64_t>(serial - shownFirst_) : -1;
        return (row + 1) * step - dy;
    };
    const std::int64_t top = std::max<std::int64_t>(rowTop(from), 0);
    const std::int64_t bottom = std::min<std::int64_t>(rowTop(to) + step, viewport()->height());
    if (bottom > top) {
        viewport()->update(
            QRect(0, static_cast<int>(top), viewport()->width(), static_cast<int>(bottom - top)));
    }
}

// Qt delivers the third press of a triple click as a plain press, so it is told by its time and
// distance from the double click.
void CZarnelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Selection before = selection_;
    const QPoint pos = event->position().toPoint();
    const bool thirdClick =
        sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (pos - doubleClickAt_).manhattanLength() <= QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    if (thirdClick) {
        // The whole line and its break, as Copy All would give it.
        const TextPoint at = PointAt(pos, Hit::Under);
        selection_.Select(TextPoint{at.line, 0}, TextPoint{at.line + 1, 0});
        dragging_ = false;
    } else {
        const TextPoint at = PointAt(pos, Hit::Nearest);
        if ((event->modifiers() & Qt::ShiftModifier) != 0) {
            selection_.ExtendTo(at);
        } else {
            selection_.Place(at);
        }
        dragging_ = true;
        HoldIfStill();
    }
    RepaintSelection(before);
}

void CZarnelView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Dragged past the top or the bottom: the view scrolls a line a move.
    QScrollBar* v = verticalScrollBar();
    // Scrolling comes before PointAt, which reads the scroll value, so the selection reaches the
    // line just brought in.
    if (pos.y() < 0) {
        v->setValue(v->value() - LineStep());
    } else if (pos.y() >= viewport()->height()) {
        v->setValue(v->value() + LineStep());
    }
    const Selection before = selection_;
    selection_.ExtendTo(PointAt(pos, Hit::Nearest));
    RepaintSelection(before);
}

void CZarnelView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        // Cleared first, because FollowIfAtBottom does nothing while it is set.
        dragging_ = false;
        FollowIfAtBottom();
        // The lines kept while the text held still go at the next frame.
        coalescer_.RequestRepaint();
    }
    // Not tied to dragging_, which a double or triple click leaves false though it made a
    // selection.
    if (event->button() == Qt::LeftButton) {
        OfferPrimarySelection();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Qt sends this in place of the second press; the time and position kept here let mousePressEvent
// recognise a third.
void CZarnelView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Selection before = selection_;
    const QPoint pos = event->position().toPoint();
    SelectWordAt(PointAt(pos, Hit::Under));
    dragging_ = false;
    sinceDoubleClick_.start();
    doubleClickAt_ = pos;
    RepaintSelection(before);
}

}  // namespace zarnel
