#include "display/plotpacer.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace zarnel {

void PlotPacer::Drawn(std::int64_t costUs) {
    const double cost = static_cast<double>(std::max<std::int64_t>(costUs, 0));
    // One dear frame (the first with a new series, a resize) moves the pace
    // a quarter of the way, so a single outlier does not stall the trace.
    frameUs_ = any_ ? frameUs_ + (cost - frameUs_) * 0.25 : cost;
    any_ = true;
}

int PlotPacer::IntervalMs() const {
    const double ms = frameUs_ / 1000.0 / budget_;
    if (!(ms < kSlowestMs)) {
        return kSlowestMs;
    }
    return std::max(kFastestMs, static_cast<int>(std::ceil(ms)));
}

std::int64_t ThreadCpuUs() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return 0;  // no clock: frames look free and the pace stays at its fastest
    }
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace zarnel
