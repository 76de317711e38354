// The plot's drawing without a display: the decimation that keeps each
// pixel column's extremes from frame to frame, and the runs of pixels a
// dense trace is drawn with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "display/plotdecimator.h"
#include "display/plotstore.h"
#include "display/tracespans.h"

namespace zarnel {
namespace {

constexpr std::int64_t kStartUs = 1'800'000'000'000'000;  // a time of the 2020s, as received

// A value that jumps about (a fixed pseudo-random walk with spikes), so
// that a column's lowest and highest sample can be anywhere in it.
double Noise(std::uint64_t n) {
    std::uint64_t x = n * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<double>(x % 2001) - 1000.0;
}

void Append(PlotStore& store, std::uint64_t from, std::uint64_t count) {
    PlotIntake intake;
    if (store.SeriesCount() == 0) {
        intake.newSeries = {"s"};
    }
    for (std::uint64_t n = from; n < from + count; ++n) {
        intake.samples.push_back(
            {0, kStartUs + static_cast<std::int64_t>(n) * 1000, Noise(n)});  // 1 ms apart
    }
    store.Apply(intake);
}

// Points by the column of the grid they fall in.
using Columns = std::map<std::int64_t, std::vector<PlotPoint>>;

Columns ByColumn(const std::vector<PlotPoint>& points, double width) {
    Columns columns;
    for (const PlotPoint& point : points) {
        columns[static_cast<std::int64_t>(std::floor(point.x / width))].push_back(point);
    }
    return columns;
}

// What decimating samples [begin, end) of series on a grid of width gives,
// read the slow way: each column's lowest and highest sample, in order.
Columns EveryColumn(const PlotSeries& series, PlotAxis axis, std::size_t begin, std::size_t end,
                    double width) {
    std::map<std::int64_t, std::pair<std::size_t, std::size_t>> extremes;
    for (std::size_t i = begin; i < end; ++i) {
        const auto column = static_cast<std::int64_t>(std::floor(PlotX(series, i, axis) / width));
        auto [it, added] = extremes.try_emplace(column, i, i);
        if (!added) {
            if (series.ValueAt(i) < series.ValueAt(it->second.first)) {
                it->second.first = i;
            }
            if (series.ValueAt(i) > series.ValueAt(it->second.second)) {
                it->second.second = i;
            }
        }
    }
    Columns columns;
    for (const auto& [column, lowHigh] : extremes) {
        const std::size_t a = std::min(lowHigh.first, lowHigh.second);
        const std::size_t b = std::max(lowHigh.first, lowHigh.second);
        columns[column].push_back({PlotX(series, a, axis), series.ValueAt(a)});
        if (b != a) {
            columns[column].push_back({PlotX(series, b, axis), series.ValueAt(b)});
        }
    }
    return columns;
}

// The columns of got and wanted agree, but for the first: a column kept
// from earlier frames also holds samples left of the view's first one.
void ExpectSameColumnsButTheFirst(Columns got, Columns wanted, const char* what) {
    ASSERT_FALSE(got.empty()) << what;
    ASSERT_FALSE(wanted.empty()) << what;
    EXPECT_EQ(got.begin()->first, wanted.begin()->first) << what;
    got.erase(got.begin());
    wanted.erase(wanted.begin());
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (auto g = got.begin(), w = wanted.begin(); g != got.end(); ++g, ++w) {
        ASSERT_EQ(g->first, w->first) << what;
        ASSERT_EQ(g->second.size(), w->second.size()) << what << ", column " << g->first;
        for (std::size_t i = 0; i < g->second.size(); ++i) {
            EXPECT_EQ(g->second[i].x, w->second[i].x) << what << ", column " << g->first;
            EXPECT_EQ(g->second[i].y, w->second[i].y) << what << ", column " << g->first;
        }
    }
}

// A plot following a stream, 250 samples a frame over a 3 s (3000-sample)
// window on 200 pixels: each frame reads only what came since the last,
// and still gives every column's extremes, also when the store's bound
// drops samples that are in view.
TEST(PlotDecimator, FollowingReadsOnlyTheNewSamplesAndKeepsEveryColumnsExtremes) {
    struct Case {
        const char* name;
        PlotAxis axis;
        std::size_t bound;
    };
    const Case cases[] = {
        {"time", PlotAxis::Time, 1000000},
        {"sample number", PlotAxis::Number, 1000000},
        {"time, bound under the window", PlotAxis::Time, 2000},
    };
    constexpr std::uint64_t kChunk = 250;
    constexpr int kPixels = 200;
    for (const Case& c : cases) {
        PlotStore store(c.bound);
        PlotDecimator decimator;
        std::vector<PlotPoint> points;
        const double window = c.axis == PlotAxis::Time ? 3.0 : 3000.0;
        std::uint64_t next = 0;
        for (int frame = 0; frame < 40; ++frame) {
            Append(store, next, kChunk);
            next += kChunk;
            const PlotSeries& series = store.Series(0);
            const double x1 = PlotX(series, series.Size() - 1, c.axis);
            const double x0 = x1 - window;
            const bool decimated = decimator.Decimate(series, c.axis, x0, x1, kPixels, points);
            const auto [begin, end] = SamplesToDraw(series, c.axis, x0, x1);
            if (end - begin <= kEverySampleUpTo * kPixels) {
                EXPECT_FALSE(decimated) << c.name;
                EXPECT_EQ(points.size(), end - begin) << c.name;
                continue;
            }
            ASSERT_TRUE(decimated) << c.name << ", frame " << frame;
            if (c.bound > next && frame > 12) {
                // The window was full and the view only slid on.
                EXPECT_LE(decimator.LastRead(), kChunk) << c.name << ", frame " << frame;
            }
            // Nothing drawn is a sample the bound has dropped.
            EXPECT_GE(points.front().x, PlotX(series, 0, c.axis)) << c.name << ", frame " << frame;
            const double width = decimator.ColumnWidth();
            EXPECT_NEAR(width, window / kPixels, window / kPixels * 1e-6) << c.name;
            ExpectSameColumnsButTheFirst(ByColumn(points, width),
                                         EveryColumn(series, c.axis, begin, end, width), c.name);
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// Zoomed, panned back, cleared: what was kept is not used where it would
// give other columns than a decimator starting afresh.
TEST(PlotDecimator, AViewThatMovesElsewhereIsReadAfresh) {
    PlotStore store;
    Append(store, 0, 20000);
    const PlotSeries& series = store.Series(0);
    constexpr PlotAxis kAxis = PlotAxis::Number;
    struct Step {
        const char* name;
        double x0;
        double x1;
        int pixels;
    };
    const Step steps[] = {
        {"the last 6000", 14000, 20000, 300},
        {"on by 1000, as following does", 15000, 21000, 300},
        {"zoomed in", 18000, 19500, 300},
        {"panned back", 10000, 11500, 300},
        {"the plot widened", 10000, 11500, 250},
        {"panned on", 10500, 12000, 250},
    };
    PlotDecimator decimator;
    std::vector<PlotPoint> points;
    std::vector<PlotPoint> fresh;
    for (const Step& step : steps) {
        ASSERT_TRUE(decimator.Decimate(series, kAxis, step.x0, step.x1, step.pixels, points))
            << step.name;
        PlotDecimator afresh;
        ASSERT_TRUE(afresh.Decimate(series, kAxis, step.x0, step.x1, step.pixels, fresh));
        ASSERT_EQ(decimator.ColumnWidth(), afresh.ColumnWidth()) << step.name;
        ExpectSameColumnsButTheFirst(ByColumn(points, afresh.ColumnWidth()),
                                     ByColumn(fresh, afresh.ColumnWidth()), step.name);
    }

    // Cleared and filled again with other values: the numbers start again
    // from 0, so only the reset the window makes keeps old columns out.
    store.Clear();
    PlotIntake intake;
    intake.newSeries = {"s"};
    for (std::int64_t n = 0; n < 20000; ++n) {
        intake.samples.push_back({0, kStartUs + n * 1000, 5000.0 + static_cast<double>(n % 7)});
    }
    store.Apply(intake);
    decimator.Reset();
    ASSERT_TRUE(decimator.Decimate(store.Series(0), kAxis, 15000, 21000, 300, points));
    for (const PlotPoint& point : points) {
        ASSERT_GE(point.y, 5000.0);
    }
}

// Many samples of one time (the units of one block), zoomed in as far as
// the time's precision goes on a very wide plot: x over the column width
// leaves what an int64 holds. The samples still draw, as one column.
TEST(PlotDecimator, SamplesOfOneTimeZoomedInFarDrawAsOneColumn) {
    PlotStore store;
    PlotIntake intake;
    intake.newSeries = {"s"};
    for (int n = 0; n < 50000; ++n) {
        intake.samples.push_back({0, kStartUs, static_cast<double>(n % 10)});
    }
    store.Apply(intake);
    const PlotSeries& series = store.Series(0);
    const double x = PlotX(series, 0, PlotAxis::Time);
    const double before = std::nextafter(std::nextafter(x, 0.0), 0.0);
    const double after = std::nextafter(std::nextafter(x, 1e300), 1e300);
    ASSERT_GT(x / ((after - before) / 10000), 9.3e18);  // beyond an int64
    PlotDecimator decimator;
    std::vector<PlotPoint> points;
    ASSERT_TRUE(decimator.Decimate(series, PlotAxis::Time, before, after, 10000, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].y, 0);
    EXPECT_EQ(points[1].y, 9);
}

using Spans = std::vector<std::tuple<int, int, int>>;  // x, top, bottom

Spans SpansOf(const std::vector<PlotPoint>& points, PixelBox box) {
    std::vector<PixelSpan> out;
    TraceSpans(points, box, out);
    Spans spans;
    for (const PixelSpan& span : out) {
        spans.emplace_back(span.x, span.top, span.bottom);
    }
    return spans;
}

// The pixels of a line, as runs per column, in a 10 x 10 box.
TEST(TraceSpans, TableOfLines) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kHuge = 1e300;
    const PixelBox box{0, 0, 10, 10};
    Spans rowFive;  // row 5 across the box
    for (int x = 0; x < 10; ++x) {
        rowFive.emplace_back(x, 5, 5);
    }
    struct Case {
        const char* name;
        std::vector<PlotPoint> points;
        Spans expected;
    };
    const Case cases[] = {
        {"level", {{0.5, 5.5}, {9.5, 5.5}}, rowFive},
        {"upright, within one column", {{3.2, 1.0}, {3.7, 8.0}}, {{3, 1, 8}}},
        {"steep: a solid run in each column", {{0, 0}, {2, 8}}, {{0, 0, 4}, {1, 4, 8}, {2, 8, 8}}},
        {"shallow: one row per column",
         {{0.5, 1.5}, {4.5, 3.5}},
         {{0, 1, 1}, {1, 1, 2}, {2, 2, 2}, {3, 2, 3}, {4, 3, 3}}},
        {"right to left as left to right", {{2, 8}, {0, 0}}, {{0, 0, 4}, {1, 4, 8}, {2, 8, 8}}},
        {"several segments in a column make one run", {{1.1, 2}, {1.5, 6}, {1.9, 3}}, {{1, 2, 6}}},
        {"a dense trace: one run a column",
         {{0.2, 4}, {0.6, 6}, {1.3, 5}, {1.8, 7}, {2.1, 2}, {2.9, 3}},
         {{0, 4, 6}, {1, 3, 7}, {2, 2, 3}}},
        {"clipped at the box's sides", {{-100, 5}, {100, 5}}, rowFive},
        {"far beyond the top and the bottom", {{5.5, -kHuge}, {5.5, kHuge}}, {{5, 0, 9}}},
        {"far off to the left, into the box", {{-kHuge, 5}, {0.5, 5}}, {{0, 5, 5}}},
        {"above the box", {{0, -3}, {9, -3}}, {}},
        {"right of the box", {{10, 0}, {20, 9}}, {}},
        {"a lone point is a dot", {{4.5, 4.5}}, {{4, 4, 4}}},
        {"a NaN breaks the line", {{0.5, 1.5}, {kNaN, 3}, {5.5, 1.5}}, {{0, 1, 1}, {5, 1, 1}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpansOf(c.points, box), c.expected) << c.name;
    }
    EXPECT_EQ(SpansOf({{0, 0}, {9, 9}}, PixelBox{5, 5, 5, 9}), Spans{}) << "an empty box";
    EXPECT_EQ(SpansOf({{0.5, 0.5}, {0.5, 9.5}}, PixelBox{0, 2, 10, 4}), (Spans{{0, 2, 3}}))
        << "rows outside the box";
}

}  // namespace
}  // namespace zarnel
