#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace zarnel {

// The measured width of every kept line and the widest of them, kept up to
// date at the cost of the lines that changed: each finished line is
// measured once, the current (newest) line whenever its length changed.
// The widest is a sliding-window maximum, so dropping old lines costs
// nothing either. Used on the window's thread with the lines locked.
class LineWidths {
  public:
    // Measures line `index` (0 = the oldest kept line).
    using Measure = std::function<int(std::size_t index)>;

    // Brings the widths up to the lines as they are now: the oldest has
    // serial firstSerial, there are count lines, and the newest is
    // lastLength bytes long.
    void Update(std::uint64_t firstSerial, std::size_t count, std::size_t lastLength,
                const Measure& measure);

    [[nodiscard]] int Widest() const;

  private:
    struct Entry {
        std::uint64_t serial;
        int width;
    };
    // Finished lines, serials rising, widths falling: the front is the widest.
    std::deque<Entry> window_;
    std::uint64_t nextSerial_ = 0;  // the first line not finished yet
    bool hasLast_ = false;
    std::uint64_t lastSerial_ = 0;
    std::size_t lastLength_ = 0;
    int lastWidth_ = 0;
};

}  // namespace zarnel
