#include "display/repaintcoalescer.h"

#include <algorithm>
#include <utility>

namespace zarnel {

RepaintCoalescer::RepaintCoalescer(std::function<void()> announce)
    : announce_(std::move(announce)) {}

void RepaintCoalescer::RequestRepaint() {
    Merge(true, Rect{});
}

void RepaintCoalescer::RequestRepaint(const Rect& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return;  // nothing to paint
    }
    Merge(false, rect);
}

void RepaintCoalescer::Merge(bool whole, const Rect& rect) {
    if (wholePending_.load(std::memory_order_acquire)) {
        return;
    }
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        announce = !pending_.any && !held_;
        if (whole) {
            pending_.whole = true;
            wholePending_.store(true, std::memory_order_release);
        } else if (!pending_.any || pending_.whole) {
            pending_.area = rect;
        } else {
            Rect& a = pending_.area;
            a = Rect{std::min(a.left, rect.left), std::min(a.top, rect.top),
                     std::max(a.right, rect.right), std::max(a.bottom, rect.bottom)};
        }
        pending_.any = true;
    }
    if (announce) {
        announce_();
    }
}

RepaintCoalescer::Pending RepaintCoalescer::Take() {
    return TakeHolding(false);
}

RepaintCoalescer::Pending RepaintCoalescer::TakeAndHold() {
    return TakeHolding(true);
}

bool RepaintCoalescer::HoldPending() {
    std::lock_guard lock(mutex_);
    held_ = pending_.any;
    return held_;
}

// Taking and deciding whether to hold under one lock: a request that
// finds nothing pending either comes before the take (and is taken) or
// after it (and announces unless something was taken).
RepaintCoalescer::Pending RepaintCoalescer::TakeHolding(bool hold) {
    std::lock_guard lock(mutex_);
    wholePending_.store(false, std::memory_order_release);
    held_ = hold && pending_.any;
    return std::exchange(pending_, Pending{});
}

}  // namespace zarnel
