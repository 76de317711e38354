#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "core/repaintsink.h"

namespace zarnel {

// Merges repaint requests from any thread into one pending region and
// announces it at most once until the window's thread takes it: however
// fast bytes arrive, the window has at most one repaint event queued. A
// window that spaces its repaints out can also hold the announcements
// while it will take again anyway, so that requests in between wake
// nobody.
class RepaintCoalescer final : public RepaintSink {
  public:
    // What the window's thread takes: the whole view, or the union of the
    // rectangles asked for.
    struct Pending {
        bool any = false;
        bool whole = false;
        Rect area;
    };

    // announce is called, on the requesting thread and outside any lock,
    // when a request finds nothing pending; it must only post an event.
    explicit RepaintCoalescer(std::function<void()> announce);

    void RequestRepaint() override;
    void RequestRepaint(const Rect& rect) override;

    // Takes what is pending (window's thread); the next request announces
    // again.
    Pending Take();
    // Takes what is pending, and when that was anything, announces nothing
    // until the next take: the caller promises to take again by itself (at
    // its next frame). A take that finds nothing lets requests announce.
    Pending TakeAndHold();
    // Leaves what is pending where it is and announces nothing until the
    // next take, for a window that will take it at a time of its own
    // choosing. False, and nothing held, when nothing is pending.
    bool HoldPending();

  private:
    void Merge(bool whole, const Rect& rect);
    Pending TakeHolding(bool hold);

    std::function<void()> announce_;
    // Set while a whole-view repaint is pending: further requests return
    // without taking the lock, the common case in a flood.
    std::atomic<bool> wholePending_{false};
    std::mutex mutex_;  // guards pending_ and held_
    Pending pending_;
    bool held_ = false;
};

}  // namespace zarnel
