#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/plotfeed.h"

namespace zarnel {

// One series' newest samples, at most a bound of them: the oldest goes
// when a new one comes to a full series. Each sample keeps its number, the
// count of samples the series had before it (dropped ones included), so
// the plot against sample number does not shift as the oldest go.
class PlotSeries {
  public:
    explicit PlotSeries(std::size_t bound) : bound_(bound == 0 ? 1 : bound) {}

    void Append(std::int64_t timeUs, double value);

    [[nodiscard]] std::size_t Size() const { return size_; }
    // i: 0 = the oldest kept.
    [[nodiscard]] std::int64_t TimeAt(std::size_t i) const { return times_[Slot(i)]; }
    [[nodiscard]] double ValueAt(std::size_t i) const { return values_[Slot(i)]; }
    [[nodiscard]] std::uint64_t NumberAt(std::size_t i) const { return firstNumber_ + i; }
    // The first kept sample at or after timeUs (Size() when none).
    [[nodiscard]] std::size_t FirstAtOrAfter(std::int64_t timeUs) const;

  private:
    [[nodiscard]] std::size_t Slot(std::size_t i) const {
        const std::size_t slot = start_ + i;
        return slot < times_.size() ? slot : slot - times_.size();
    }

    std::size_t bound_;
    // A ring once full; until then it grows, so a short series costs little.
    std::vector<std::int64_t> times_;
    std::vector<double> values_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
    std::uint64_t firstNumber_ = 0;
};

// The plot's samples, by series, on the window thread: what it takes from
// the feed goes here, and drawing, export and the pointer's read-out read
// it. Plain data, one thread.
class PlotStore {
  public:
    static constexpr std::size_t kDefaultBound = 1000000;

    explicit PlotStore(std::size_t boundPerSeries = kDefaultBound) : bound_(boundPerSeries) {}

    // Takes what the feed handed over.
    void Apply(const PlotIntake& intake);
    // Forgets every series, its name and samples, and the counts.
    void Clear();
    // A new bound applies to series made from now on and, after a Clear, to all.
    void SetBound(std::size_t boundPerSeries);

    [[nodiscard]] std::size_t SeriesCount() const { return series_.size(); }
    [[nodiscard]] const std::string& Name(std::size_t i) const { return names_[i]; }
    [[nodiscard]] const PlotSeries& Series(std::size_t i) const { return series_[i]; }
    [[nodiscard]] std::uint64_t SamplesTaken() const { return samplesTaken_; }
    [[nodiscard]] std::uint64_t SkippedLines() const { return skippedLines_; }
    [[nodiscard]] std::uint64_t Dropped() const { return dropped_; }
    [[nodiscard]] std::uint64_t LongLines() const { return longLines_; }
    [[nodiscard]] std::uint64_t PastSeries() const { return pastSeries_; }

  private:
    std::size_t bound_;
    std::vector<std::string> names_;
    std::vector<PlotSeries> series_;
    std::uint64_t samplesTaken_ = 0;
    std::uint64_t skippedLines_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t longLines_ = 0;
    std::uint64_t pastSeries_ = 0;
};

// What the plot's x axis counts.
enum class PlotAxis : std::int32_t {
    Time = 0,    // seconds since the epoch, as received
    Number = 1,  // the sample's number in its series
};

struct PlotPoint {
    double x;
    double y;
};

// The x of sample i of series on axis.
[[nodiscard]] double PlotX(const PlotSeries& series, std::size_t i, PlotAxis axis);

// Up to this many samples a pixel column on average, every sample is drawn.
inline constexpr std::size_t kEverySampleUpTo = 4;

// The samples of series to draw between x0 and x1, as [first, end): those
// in the range and one each side of it, so that the line reaches the edges.
[[nodiscard]] std::pair<std::size_t, std::size_t> SamplesToDraw(const PlotSeries& series,
                                                                PlotAxis axis, double x0,
                                                                double x1);

// The sample of series nearest to x, or -1 when it has none.
[[nodiscard]] std::ptrdiff_t NearestSample(const PlotSeries& series, PlotAxis axis, double x);

}  // namespace zarnel
