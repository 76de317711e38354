#include "display/tracespans.h"

#include <algorithm>
#include <cmath>

namespace zarnel {

namespace {

// floor for a value known to lie within an int (std::floor is a call into
// the maths library on the baseline instruction set, and this runs for
// every point of every trace).
int FloorInt(double v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<double>(i) ? 1 : 0);
}

// Walks the line column by column, keeping the rows the line covers in the
// column it is in, and gives that column's run when the line leaves it.
// Consecutive segments meet at their shared point, so what one column
// gets from several of them is one run, written once.
class ColumnWalker {
  public:
    ColumnWalker(PixelBox box, std::vector<PixelSpan>& out) : box_(box), out_(out) {}

    void Point(PlotPoint p) {
        if (!(std::isfinite(p.x) && std::isfinite(p.y))) {
            End();
            return;
        }
        if (!havePrevious_) {
            havePrevious_ = true;
            alone_ = true;
            previous_ = p;
            return;
        }
        alone_ = false;
        Segment(previous_, p);
        previous_ = p;
    }

    // The line ends (or breaks): a point that had no neighbour is a dot.
    void End() {
        if (havePrevious_ && alone_ && previous_.x >= left_ && previous_.x < right_) {
            Cover(FloorInt(previous_.x), previous_.y, previous_.y);
        }
        havePrevious_ = false;
        Close();
    }

  private:
    void Close() {
        if (!open_) {
            return;
        }
        open_ = false;
        const int top = std::max(RowOf(low_), box_.top);
        const int bottom = std::min(RowOf(high_), box_.bottom - 1);
        if (top <= bottom) {
            out_.push_back({column_, top, bottom});
        }
    }

    // The row of y, held to just outside the box, so that a far point casts
    // no number that overflows an int.
    int RowOf(double y) const {
        return FloorInt(
            std::clamp(y, static_cast<double>(box_.top) - 1, static_cast<double>(box_.bottom)));
    }

    void Cover(int column, double y0, double y1) {
        if (open_ && column == column_) {
            low_ = std::min({low_, y0, y1});
            high_ = std::max({high_, y0, y1});
            return;
        }
        Close();
        open_ = true;
        column_ = column;
        low_ = std::min(y0, y1);
        high_ = std::max(y0, y1);
    }

    void Segment(PlotPoint a, PlotPoint b) {
        if (b.x < a.x) {
            std::swap(a, b);
        }
        if (b.x < left_ || a.x >= right_) {
            return;
        }
        // From here a.x < right and b.x >= left, so what is floored fits an int.
        const bool inside = a.x >= left_ && b.x < right_;
        const int first = a.x < left_ ? box_.left : FloorInt(a.x);
        const int last = b.x >= right_ ? box_.right - 1 : FloorInt(b.x);
        if (first == last && inside) {
            Cover(first, a.y, b.y);  // the usual case in a dense trace
            return;
        }
        const double slope = (b.y - a.y) / (b.x - a.x);
        if (last == first + 1 && inside) {
            const double crossing = a.y + (static_cast<double>(last) - a.x) * slope;
            Cover(first, a.y, crossing);
            Cover(last, crossing, b.y);
            return;
        }
        for (int column = first; column <= last; ++column) {
            const double from = std::max(a.x, static_cast<double>(column));
            const double to = std::min(b.x, static_cast<double>(column) + 1);
            Cover(column, a.y + (from - a.x) * slope, a.y + (to - a.x) * slope);
        }
    }

    const PixelBox box_;
    const double left_ = static_cast<double>(box_.left);
    const double right_ = static_cast<double>(box_.right);
    std::vector<PixelSpan>& out_;
    bool havePrevious_ = false;
    bool alone_ = false;  // previous_ has no segment yet
    PlotPoint previous_{0, 0};
    bool open_ = false;
    int column_ = 0;
    double low_ = 0;
    double high_ = 0;
};

}  // namespace

void TraceSpans(const std::vector<PlotPoint>& points, PixelBox box, std::vector<PixelSpan>& out) {
    out.clear();
    if (box.right <= box.left || box.bottom <= box.top) {
        return;
    }
    ColumnWalker walker(box, out);
    for (const PlotPoint& point : points) {
        walker.Point(point);
    }
    walker.End();
}

}  // namespace zarnel
