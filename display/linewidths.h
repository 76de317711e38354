#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extrasettings.h"

namespace zarnel {

class LineBuffer;

// The width of every kept line, measured as the line grows, and marks
// along each line (a byte offset and its x position about every kStride
// bytes) so that painting can start at the first visible character of a
// line of any length. Nothing is measured twice: a line's bytes before its
// last mark never change, and only the bytes after it are measured again.
//
// Measuring runs in two steps so that the lines stay locked only for a
// copy: Collect, with linesLock held, copies the bytes each changed line
// has after its last mark; Apply, with the lock released, measures them.
// Window thread only.
class LineWidths {
  public:
    static constexpr std::size_t kStride = 256;

    // The width of a run of bytes that starts at a character boundary.
    using Measure = std::function<std::int64_t(std::string_view bytes)>;

    struct Tail {
        std::uint64_t serial;
        std::size_t offset;  // where bytes start in the line
        std::string bytes;
    };
    struct Work {
        std::uint64_t firstSerial = 0;
        std::size_t count = 0;
        std::vector<Tail> tails;
    };

    // The part of a line to draw for a band of x positions: bytes
    // [begin, end), the first of them drawn at x.
    struct Slice {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::int64_t x = 0;
    };

    // With the lines locked: what Apply needs. Reuses work's storage.
    void Collect(const LineBuffer& lines, Work& work) const;
    // With the lines unlocked. A change of encoding or font calls Reset
    // first, as the marks then no longer hold.
    void Apply(Work& work, TextEncoding encoding, const Measure& measure);
    void Reset();
    // Line serial's text was replaced, not extended: it is measured afresh.
    // Only for the newest line, whose width is not final yet.
    void Forget(std::uint64_t serial);

    [[nodiscard]] std::int64_t Widest() const;
    // Width of line serial as last measured (0 when unknown).
    [[nodiscard]] std::int64_t Width(std::uint64_t serial) const;
    // With the lines locked (for size): the measured bytes of line serial
    // that cover x in [left, right); none for a line not measured yet.
    [[nodiscard]] Slice SliceFor(std::uint64_t serial, std::size_t size, std::int64_t left,
                                 std::int64_t right) const;

  private:
    struct Mark {
        std::size_t offset;
        std::int64_t x;
    };
    struct Line {
        std::vector<Mark> marks{Mark{0, 0}};  // rising; the first at the start
        std::size_t measured = 0;             // bytes covered by width
        std::int64_t width = 0;
    };
    struct Finished {
        std::uint64_t serial;
        std::int64_t width;
    };

    const Line* Find(std::uint64_t serial) const;

    std::deque<Line> lines_;
    std::uint64_t firstSerial_ = 0;  // serial of lines_.front()
    // Lines before this one are finished and fully measured.
    std::uint64_t settled_ = 0;
    // Finished lines, serials rising, widths falling: the front is the
    // widest, and dropping old lines costs nothing.
    std::deque<Finished> widest_;
};

}  // namespace zarnel
