/*
 * Keeps each series' samples in a bounded ring and finds which of them lie at or near an x of the
 * plot. Apply fills the rings; the free functions read them by index, 0 being the oldest kept.
 * Lookups by time are binary searches, so they need times that never go back within a series,
 * which Append does not check.
 */
#include "display/plotstore.h"

#include <cmath>
#include <limits>

namespace zarnel {

void PlotSeries::Append(std::int64_t timeUs, double value) {
    if (times_.size() < bound_) {
        times_.push_back(timeUs);
        values_.push_back(value);
        ++size_;
        return;
    }
    // With a bound of 3, the fourth sample overwrites slot 0, start_ and firstNumber_ become 1,
    // and the kept numbers are 1 to 3.
    times_[start_] = timeUs;
    values_[start_] = value;
    start_ = start_ + 1 == bound_ ? 0 : start_ + 1;
    ++firstNumber_;
}

std::size_t PlotSeries::FirstAtOrAfter(std::int64_t timeUs) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (TimeAt(mid) < timeUs) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void PlotStore::Apply(const PlotIntake& intake) {
    // Names go first: samples of the same intake may already index the series they add.
    for (const std::string& name : intake.newSeries) {
        names_.push_back(name);
        series_.emplace_back(bound_);
    }
    for (const PlotSample& sample : intake.samples) {
        if (sample.series < series_.size()) {
            series_[sample.series].Append(sample.timeUs, sample.value);
        }
    }
    samplesTaken_ += intake.samples.size();
    skippedLines_ += intake.skippedLines;
    dropped_ += intake.dropped;
    longLines_ += intake.longLines;
    pastSeries_ += intake.pastSeries;
}

// The feed numbers the series, so its ForgetSeries must go with this; otherwise later samples
// carry old indexes and are left out or land in another series.
void PlotStore::Clear() {
    names_.clear();
    series_.clear();
    samplesTaken_ = 0;
    skippedLines_ = 0;
    dropped_ = 0;
    longLines_ = 0;
    pastSeries_ = 0;
}

void PlotStore::SetBound(std::size_t boundPerSeries) {
    bound_ = boundPerSeries;
}

double PlotX(const PlotSeries& series, std::size_t i, PlotAxis axis) {
    return axis == PlotAxis::Time ? static_cast<double>(series.TimeAt(i)) / 1e6
                                  : static_cast<double>(series.NumberAt(i));
}

namespace {

// The first sample whose x is at or after x.
std::size_t FirstAtOrAfterX(const PlotSeries& series, PlotAxis axis, double x) {
    if (axis == PlotAxis::Time) {
        const double us = std::ceil(x * 1e6);
        // Both limits are tested before the cast, since converting a double outside the int64
        // range is undefined.
        if (us <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
            return 0;
        }
        if (us >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
            return series.Size();
        }
        return series.FirstAtOrAfter(static_cast<std::int64_t>(us));
    }
    if (series.Size() == 0) {
        return 0;
    }
    const double first = static_cast<double>(series.NumberAt(0));
    if (x <= first) {
        return 0;
    }
    // Numbers run without gaps, so subtraction gives the index: with first 100 and x 102.3 the
    // offset is 3, sample number 103.
    const double offset = std::ceil(x - first);
    return offset >= static_cast<double>(series.Size()) ? series.Size()
                                                        : static_cast<std::size_t>(offset);
}

}  // namespace

std::pair<std::size_t, std::size_t> SamplesToDraw(const PlotSeries& series, PlotAxis axis,
                                                  double x0, double x1) {
    const std::size_t size = series.Size();
    std::size_t begin = FirstAtOrAfterX(series, axis, x0);
    std::size_t end = FirstAtOrAfterX(series, axis, x1);
    // The lookup stops at the first sample at x1; this takes in the others that share that x.
    while (end < size && PlotX(series, end, axis) <= x1) {
        ++end;
    }
    // One beyond each edge, so the line runs out of the window.
    begin = begin > 0 ? begin - 1 : 0;
    end = end < size ? end + 1 : size;
    return {begin, end};
}

std::ptrdiff_t NearestSample(const PlotSeries& series, PlotAxis axis, double x) {
    const std::size_t size = series.Size();
    if (size == 0) {
        return -1;
    }
    const std::size_t after = FirstAtOrAfterX(series, axis, x);
    if (after == 0) {
        return 0;
    }
    if (after >= size) {
        return static_cast<std::ptrdiff_t>(size - 1);
    }
    const double before = x - PlotX(series, after - 1, axis);
    const double past = PlotX(series, after, axis) - x;
    // A tie goes to the earlier sample.
    return static_cast<std::ptrdiff_t>(past < before ? after : after - 1);
}

}  // namespace zarnel
