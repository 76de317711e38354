#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "display/plotstore.h"

namespace zarnel {

// Decimates one series for drawing: the lowest and the highest sample of
// each pixel column, so that a line through them covers what one through
// every sample would and the cost follows the width. It keeps what it found
// for each column: a live plot that follows the newest samples then looks,
// each frame, only at the samples that came since the last one, rather
// than at every sample in the window.
//
// For that the columns lie on a grid fixed in x (whole multiples of the
// column width), not on the view's left edge, so they stay the same
// columns as the view slides. What is kept is thrown away when the column
// width changes (a zoom, a new window length or plot width), when the view
// moves back before what is kept, or when samples that it names were
// dropped; the next frame then reads the window's samples once again.
// Plain data, one thread.
class PlotDecimator {
  public:
    // The points of series to draw between x0 and x1 on a plot pixels wide:
    // every sample when they are few, otherwise the lowest and the highest
    // of each column of the grid, in the order they came, with the columns
    // of the one sample each side of the range. out is replaced. Returns
    // whether the samples were decimated (false: out holds every one).
    bool Decimate(const PlotSeries& series, PlotAxis axis, double x0, double x1, int pixels,
                  std::vector<PlotPoint>& out);
    // Forgets what is kept: the series was cleared or replaced.
    void Reset();

    // The samples the last Decimate read, and the width of its columns in x
    // (for tests and benchmarks).
    [[nodiscard]] std::size_t LastRead() const { return lastRead_; }
    [[nodiscard]] double ColumnWidth() const { return width_; }

  private:
    // A column's lowest and highest sample are kept whole, so that drawing
    // reads the columns alone and not the series (whose samples lie far
    // apart in memory).
    struct Column {
        std::int64_t index;   // x / width, rounded down
        std::uint64_t first;  // sample numbers
        std::uint64_t low;
        std::uint64_t high;
        PlotPoint lowPoint;
        PlotPoint highPoint;
    };

    std::deque<Column> columns_;
    double width_ = 0;
    PlotAxis axis_ = PlotAxis::Time;
    std::uint64_t next_ = 0;  // the number of the first sample not yet in a column
    std::size_t lastRead_ = 0;
};

}  // namespace zarnel
