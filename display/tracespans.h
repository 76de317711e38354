#pragma once

#include <cstddef>
#include <vector>

#include "display/plotstore.h"

namespace zarnel {

// One pixel column's run of a trace: rows top to bottom, both included.
struct PixelSpan {
    int x;
    int top;
    int bottom;
};

// The pixels a trace may cover: columns left to right - 1, rows top to
// bottom - 1.
struct PixelBox {
    int left;
    int top;
    int right;
    int bottom;
};

// The pixels of a 1-pixel line through points (in pixels, x to the right,
// y down), without antialiasing, as one upright run per pixel column a
// segment crosses: each column gets the rows the segment passes through
// within it, so a steep segment is a solid run and a shallow one a step of
// single pixels, and consecutive columns touch. Consecutive segments in one
// column make one run. A dense trace (a low and a high for each column)
// thus costs one short run per column, where a general line drawer pays
// for each segment. Only what lies in box is given; points that are not
// finite break the line. out is replaced.
void TraceSpans(const std::vector<PlotPoint>& points, PixelBox box, std::vector<PixelSpan>& out);

}  // namespace zarnel
