#include "display/linewidths.h"

#include <algorithm>

namespace zarnel {

void LineWidths::Update(std::uint64_t firstSerial, std::size_t count, std::size_t lastLength,
                        const Measure& measure) {
    while (!window_.empty() && window_.front().serial < firstSerial) {
        window_.pop_front();
    }
    nextSerial_ = std::max(nextSerial_, firstSerial);
    if (count == 0) {
        hasLast_ = false;
        return;
    }
    const std::uint64_t last = firstSerial + count - 1;
    // Lines before the newest are finished: they never change again.
    for (; nextSerial_ < last; ++nextSerial_) {
        const int width = measure(static_cast<std::size_t>(nextSerial_ - firstSerial));
        while (!window_.empty() && window_.back().width <= width) {
            window_.pop_back();
        }
        window_.push_back({nextSerial_, width});
    }
    if (!hasLast_ || lastSerial_ != last || lastLength_ != lastLength) {
        lastWidth_ = measure(count - 1);
        hasLast_ = true;
        lastSerial_ = last;
        lastLength_ = lastLength;
    }
}

int LineWidths::Widest() const {
    int widest = window_.empty() ? 0 : window_.front().width;
    if (hasLast_) {
        widest = std::max(widest, lastWidth_);
    }
    return widest;
}

}  // namespace zarnel
