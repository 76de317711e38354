#pragma once

#include <cstdint>

namespace zarnel {

// How far apart the plot's frames are. A frame of a live plot costs the
// same whether it moved the trace by a pixel or by ten, so frames are
// spaced by what they cost: at most about 30 a second while drawing is
// cheap, fewer as it gets dear, so that drawing takes at most a small share
// of the window thread's time; never fewer than 4 a second, so a live trace
// still moves. Plain data, one thread.
class PlotPacer {
  public:
    static constexpr int kFastestMs = 33;
    static constexpr int kSlowestMs = 250;
    // The share of the time frames may take. A live plot is a side view of
    // the stream: the text view and the byte path come first. At this share
    // a default-sized window following 8 dense series draws 4 to 5 frames a
    // second on a small machine (frames of about 1.7 ms).
    static constexpr double kDefaultBudget = 0.0075;

    explicit PlotPacer(double budget = kDefaultBudget) : budget_(budget > 0 ? budget : 1) {}

    // A frame was drawn and took costUs microseconds of the thread's CPU time.
    void Drawn(std::int64_t costUs);
    // The time from one frame to the next.
    [[nodiscard]] int IntervalMs() const;
    // The cost of a frame, smoothed over the last few; 0 before the first.
    [[nodiscard]] double FrameUs() const { return frameUs_; }

  private:
    double budget_;
    double frameUs_ = 0;
    bool any_ = false;
};

// The CPU time the calling thread has used, in microseconds.
[[nodiscard]] std::int64_t ThreadCpuUs();

}  // namespace zarnel
