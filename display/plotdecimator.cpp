#include "display/plotdecimator.h"

#include <algorithm>
#include <cmath>

namespace zarnel {

namespace {

// Widths closer than this (relative) are the same width: a view that
// follows the newest sample computes its width from x values that round
// differently each frame.
constexpr double kSameWidth = 1e-6;

// Column indexes are held within what an int64 holds.
constexpr double kLastIndex = 9e18;

}  // namespace

void PlotDecimator::Reset() {
    columns_.clear();
    width_ = 0;
    next_ = 0;
}

bool PlotDecimator::Decimate(const PlotSeries& series, PlotAxis axis, double x0, double x1,
                             int pixels, std::vector<PlotPoint>& out) {
    out.clear();
    lastRead_ = 0;
    const std::size_t size = series.Size();
    if (size == 0 || !(x1 > x0)) {
        return false;
    }
    const auto [begin, end] = SamplesToDraw(series, axis, x0, x1);
    const auto pixelColumns = static_cast<std::size_t>(std::max(pixels, 1));
    if (end - begin <= kEverySampleUpTo * pixelColumns) {
        out.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            out.push_back({PlotX(series, i, axis), series.ValueAt(i)});
        }
        lastRead_ = end - begin;
        return false;
    }

    const std::uint64_t firstKept = series.NumberAt(0);
    const std::uint64_t beginNumber = firstKept + begin;
    const std::uint64_t endNumber = firstKept + end;
    const double width = (x1 - x0) / static_cast<double>(pixelColumns);
    const bool sameWidth = std::abs(width - width_) <= width_ * kSameWidth;
    // What is kept serves only if it is for this grid, starts at or before
    // the first sample wanted, and names no sample that has gone since.
    const bool keep = !columns_.empty() && sameWidth && axis == axis_ &&
                      columns_.front().first <= beginNumber && next_ <= firstKept + size &&
                      next_ >= beginNumber;
    if (!keep) {
        columns_.clear();
        width_ = width;
        axis_ = axis;
        next_ = beginNumber;
    }
    const auto indexOf = [this](double x) {
        // Zoomed in far enough (samples of one block share a time), x over
        // the width leaves what an int64 holds; such columns merge instead.
        return static_cast<std::int64_t>(
            std::clamp(std::floor(x / width_), -kLastIndex, kLastIndex));
    };
    // Columns wholly before the first sample wanted go.
    const std::int64_t firstIndex = indexOf(PlotX(series, begin, axis));
    while (!columns_.empty() && columns_.front().index < firstIndex) {
        columns_.pop_front();
    }
    if (!columns_.empty() && std::min(columns_.front().low, columns_.front().high) < firstKept) {
        // The oldest samples went from under the first column: read it again.
        columns_.clear();
        next_ = beginNumber;
    }
    // The samples that came since the last frame (up to the end of the range).
    const std::uint64_t readTo = std::max(next_, endNumber);
    for (std::uint64_t number = next_; number < readTo && number - firstKept < size; ++number) {
        const std::size_t i = number - firstKept;
        const PlotPoint point{PlotX(series, i, axis), series.ValueAt(i)};
        const std::int64_t index = indexOf(point.x);
        // A sample whose x is before the last column's (a clock set back)
        // joins that column, so the columns stay in order.
        if (columns_.empty() || index > columns_.back().index) {
            columns_.push_back({index, number, number, number, point, point});
            continue;
        }
        Column& column = columns_.back();
        if (point.y < column.lowPoint.y) {
            column.low = number;
            column.lowPoint = point;
        }
        if (point.y > column.highPoint.y) {
            column.high = number;
            column.highPoint = point;
        }
    }
    lastRead_ = static_cast<std::size_t>(std::min<std::uint64_t>(readTo, firstKept + size) - next_);
    next_ = std::max(next_, std::min<std::uint64_t>(readTo, firstKept + size));

    // The columns from the first sample wanted to the last.
    const std::int64_t lastIndex = indexOf(PlotX(series, end - 1, axis));
    out.reserve(2 * columns_.size());
    for (const Column& column : columns_) {
        if (column.index > lastIndex) {
            break;
        }
        const bool lowFirst = column.low <= column.high;
        out.push_back(lowFirst ? column.lowPoint : column.highPoint);
        if (column.high != column.low) {
            out.push_back(lowFirst ? column.highPoint : column.lowPoint);
        }
    }
    return true;
}

}  // namespace zarnel
