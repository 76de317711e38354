/*
 * Measures text lines piece by piece and answers how wide they are and which bytes of one fall in
 * a horizontal band. Collect and Apply take turns on the same Work: Collect copies what is new,
 * Apply measures it and moves settled_ forward, and the next Collect starts from there. The
 * queries answer from what the last Apply stored, so text that arrived since then does not count
 * yet.
 */
#include "display/linewidths.h"

#include <algorithm>

#include "display/linebuffer.h"
#include "display/textdecode.h"

namespace zarnel {

void LineWidths::Collect(const LineBuffer& lines, Work& work) const {
    work.firstSerial = lines.FirstSerial();
    work.count = lines.size();
    std::size_t used = 0;
    const std::uint64_t from = std::max(settled_, work.firstSerial);
    for (std::uint64_t serial = from; serial < work.firstSerial + work.count; ++serial) {
        const std::string& text = lines[static_cast<std::size_t>(serial - work.firstSerial)];
        const Line* known = Find(serial);
        const std::size_t offset = known != nullptr ? known->marks.back().offset : 0;
        // An equal size counts as unchanged, so text replaced by just as many bytes is noticed
        // only after Forget or Reset.
        if (known != nullptr && known->measured == text.size()) {
            continue;
        }
        if (used == work.tails.size()) {
            work.tails.emplace_back();
        }
        Tail& tail = work.tails[used++];
        tail.serial = serial;
        tail.offset = offset;
        // assign throws when its start lies past the end, as it would for a line replaced by
        // shorter text, so the start is held to the size.
        tail.bytes.assign(text, std::min(offset, text.size()));
    }
    work.tails.resize(used);
}

void LineWidths::Apply(Work& work, TextEncoding encoding, const Measure& measure) {
    // A range that starts before the kept lines, or after a gap behind them, cannot be reached by
    // dropping lines from the front, so the list starts over.
    if (lines_.empty() || work.firstSerial < firstSerial_ ||
        work.firstSerial > firstSerial_ + lines_.size()) {
        lines_.clear();
        firstSerial_ = work.firstSerial;
    }
    while (firstSerial_ < work.firstSerial) {
        lines_.pop_front();
        ++firstSerial_;
    }
    while (!widest_.empty() && widest_.front().serial < work.firstSerial) {
        widest_.pop_front();
    }
    lines_.resize(work.count);
    for (Tail& tail : work.tails) {
        Line& line = lines_[static_cast<std::size_t>(tail.serial - firstSerial_)];
        // Forget may have run between the two steps. A tail from offset 0 holds the whole line and
        // is measured now; a later one lacks the start, so the line waits for the next Collect.
        if (line.marks.back().offset != tail.offset) {
            line = Line{};  // the line was replaced since Collect
            if (tail.offset != 0) {
                continue;
            }
        }
        const std::string_view bytes = tail.bytes;
        std::size_t at = 0;
        std::int64_t x = line.marks.back().x;
        // A mark needs the byte after it to be known, so that it never cuts
        // a character that is still arriving.
        while (bytes.size() - at > kStride + 3) {
            // At least 260 bytes are left here, so cut, at most at + 259, stays inside them. A
            // tail of 600 one-byte characters from offset 0 gets marks at 256 and 512, and the
            // next Collect copies from 512.
            std::size_t cut = at + kStride;
            for (int i = 0; i < 3 && !IsCharacterStart(bytes, cut, encoding); ++i) {
                ++cut;
            }
            x += measure(bytes.substr(at, cut - at));
            line.marks.push_back(Mark{tail.offset + cut, x});
            at = cut;
        }
        line.width = x + measure(bytes.substr(at));
        line.measured = tail.offset + bytes.size();
    }
    // Every line but the newest is finished: its width is final.
    const std::uint64_t last = work.firstSerial + work.count;
    // With first serial 10 and three lines, 10 and 11 settle and 12 stays open. Finished widths
    // 50, 80, 60 leave 80 and 60: the 50 goes before the 80 does, so it can never be the widest
    // again.
    for (settled_ = std::max(settled_, work.firstSerial); settled_ + 1 < last; ++settled_) {
        const std::int64_t width = lines_[static_cast<std::size_t>(settled_ - firstSerial_)].width;
        while (!widest_.empty() && widest_.back().width <= width) {
            widest_.pop_back();
        }
        widest_.push_back(Finished{settled_, width});
    }
}

void LineWidths::Forget(std::uint64_t serial) {
    if (serial >= firstSerial_ && serial - firstSerial_ < lines_.size()) {
        lines_[static_cast<std::size_t>(serial - firstSerial_)] = Line{};
    }
}

// settled_ goes back to 0 too, or Collect would skip the finished lines and they would never be
// measured in the new font.
void LineWidths::Reset() {
    lines_.clear();
    widest_.clear();
    settled_ = 0;
    firstSerial_ = 0;
}

const LineWidths::Line* LineWidths::Find(std::uint64_t serial) const {
    if (serial < firstSerial_ || serial - firstSerial_ >= lines_.size()) {
        return nullptr;
    }
    return &lines_[static_cast<std::size_t>(serial - firstSerial_)];
}

// The newest line is not in widest_ yet, so its width is compared separately.
std::int64_t LineWidths::Widest() const {
    std::int64_t widest = widest_.empty() ? 0 : widest_.front().width;
    if (!lines_.empty()) {
        widest = std::max(widest, lines_.back().width);
    }
    return widest;
}

std::int64_t LineWidths::Width(std::uint64_t serial) const {
    const Line* line = Find(serial);
    return line != nullptr ? line->width : 0;
}

LineWidths::Slice LineWidths::SliceFor(std::uint64_t serial, std::size_t size, std::int64_t left,
                                       std::int64_t right) const {
    const Line* line = Find(serial);
    if (line == nullptr) {
        return Slice{};  // drawn once measured, by the repaint that measures it
    }
    const auto& marks = line->marks;
    // The last mark at or left of the band, and the first one past it.
    auto first = std::upper_bound(marks.begin(), marks.end(), left,
                                  [](std::int64_t x, const Mark& m) { return x < m.x; });
    // With marks at x 0, 1792 and 3584 and a band from 2000 to 3000, the search stops at 3584 and
    // steps back to 1792, so the slice runs between those two marks.
    if (first != marks.begin()) {
        --first;
    }
    const auto past = std::upper_bound(first, marks.end(), right,
                                       [](std::int64_t x, const Mark& m) { return x < m.x; });
    Slice slice;
    slice.begin = std::min(first->offset, size);
    slice.x = first->x;
    // Bytes that arrived after the measuring are left to the repaint that
    // measures them: nothing is drawn right of the measured width.
    slice.end = past != marks.end() ? past->offset : line->measured;
    slice.end = std::clamp(slice.end, slice.begin, std::min(size, line->measured));
    return slice;
}

}  // namespace zarnel
