#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarnel {

class LineBuffer;

// A place in the view's text: a line by its serial (LineBuffer::FirstSerial
// counts on) and a byte offset in it. Offsets at or past a line's end mean
// its end; a line one past the newest stands for the break after it.
struct TextPoint {
    std::uint64_t line = 0;
    std::size_t offset = 0;

    auto operator<=>(const TextPoint&) const = default;
};

// The bytes [begin, end) of one line that a selection covers, and whether
// it covers the line break after them too.
struct SelectedBytes {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool lineBreak = false;

    [[nodiscard]] bool any() const { return begin < end || lineBreak; }
};

// The user's selection in the view: an anchor where it began and a cursor
// that extends it, both kept by line serial and byte offset. New lines do
// not move it, so it stays on the same text while data streams; lines
// dropped at the head cut it down to what is still kept. Window thread.
class Selection {
  public:
    // Whether a place was clicked or selected (possibly an empty range).
    [[nodiscard]] bool active() const { return active_; }
    // Whether it covers anything.
    [[nodiscard]] bool empty() const { return !active_ || anchor_ == cursor_; }
    [[nodiscard]] TextPoint anchor() const { return anchor_; }
    [[nodiscard]] TextPoint cursor() const { return cursor_; }
    // The two ends in text order.
    [[nodiscard]] TextPoint start() const { return std::min(anchor_, cursor_); }
    [[nodiscard]] TextPoint end() const { return std::max(anchor_, cursor_); }

    // A click: anchor and cursor at at, nothing covered.
    void Place(TextPoint at);
    // Moves the cursor, keeping the anchor (from at itself if none).
    void ExtendTo(TextPoint at);
    void Select(TextPoint anchor, TextPoint cursor);
    void Clear();

    // Lines before firstKept were dropped: an end in them moves to the
    // start of the first kept line; a selection wholly in them goes.
    void Keep(std::uint64_t firstKept);

    // What is covered of line serial, which holds size bytes.
    [[nodiscard]] SelectedBytes On(std::uint64_t serial, std::size_t size) const;

    // The covered bytes of lines, a CR LF for each line break covered
    // (as Copy All ends lines). Lines not kept contribute nothing.
    void AppendBytes(const LineBuffer& lines, std::string& out) const;
    // The same from line serial from on, whole lines until out has grown
    // by at least budget bytes; returns the serial of the next line to
    // append (past the selection's last when all are in).
    std::uint64_t AppendBytes(const LineBuffer& lines, std::uint64_t from, std::size_t budget,
                              std::string& out) const;
    // What AppendBytes would append.
    [[nodiscard]] std::uint64_t ByteCount(const LineBuffer& lines) const;
    // The serial past the last line the selection covers any of.
    [[nodiscard]] std::uint64_t LineEnd() const { return end().line + 1; }

  private:
    TextPoint anchor_;
    TextPoint cursor_;
    bool active_ = false;
};

}  // namespace zarnel
