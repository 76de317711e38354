/*
 * Holds two points in the text and turns them into byte ranges of single lines. On clips the
 * selection to one line, and both AppendBytes and ByteCount walk the kept lines through it, so the
 * count matches what is copied. Lines are addressed by serial, and subtracting the buffer's first
 * serial gives the index.
 */
#include "display/selection.h"

#include <algorithm>

#include "display/linebuffer.h"

namespace zarnel {

void Selection::Place(TextPoint at) {
    Select(at, at);
}

void Selection::ExtendTo(TextPoint at) {
    if (!active_) {
        anchor_ = at;
    }
    cursor_ = at;
    active_ = true;
}

void Selection::Select(TextPoint anchor, TextPoint cursor) {
    anchor_ = anchor;
    cursor_ = cursor;
    active_ = true;
}

void Selection::Clear() {
    active_ = false;
    anchor_ = cursor_ = TextPoint{};
}

void Selection::Keep(std::uint64_t firstKept) {
    if (!active_) {
        return;
    }
    const TextPoint first{firstKept, 0};
    anchor_ = std::max(anchor_, first);
    cursor_ = std::max(cursor_, first);
    if (anchor_ == first && cursor_ == first) {
        Clear();  // nothing of it is left
    }
}

SelectedBytes Selection::On(std::uint64_t serial, std::size_t size) const {
    if (empty()) {
        return {};
    }
    const TextPoint from = start();
    const TextPoint to = end();
    if (serial < from.line || serial > to.line) {
        return {};
    }
    SelectedBytes bytes;
    bytes.begin = serial == from.line ? std::min(from.offset, size) : 0;
    bytes.end = serial == to.line ? std::min(to.offset, size) : size;
    bytes.end = std::max(bytes.end, bytes.begin);
    bytes.lineBreak = serial < to.line;
    return bytes;
}

void Selection::AppendBytes(const LineBuffer& lines, std::string& out) const {
    if (!empty()) {
        static_cast<void>(AppendBytes(lines, start().line, std::string::npos, out));
    }
}

std::uint64_t Selection::AppendBytes(const LineBuffer& lines, std::uint64_t from,
                                     std::size_t budget, std::string& out) const {
    if (empty()) {
        return LineEnd();
    }
    const std::uint64_t first = lines.FirstSerial();
    const std::uint64_t kept = first + lines.size();
    // A line past the newest stands only for the break before it.
    const std::uint64_t stop = std::min(LineEnd(), kept);
    const std::size_t before = out.size();
    std::uint64_t serial = std::max({from, start().line, first});
    // The budget is tested before a line, not within it, so the last line may overshoot; a budget
    // of 0 appends nothing.
    for (; serial < stop && out.size() - before < budget; ++serial) {
        const std::string& text = lines[static_cast<std::size_t>(serial - first)];
        const SelectedBytes bytes = On(serial, text.size());
        out.append(text, bytes.begin, bytes.end - bytes.begin);
        if (bytes.lineBreak) {
            out += "\r\n";
        }
    }
    // Running out of kept lines also returns LineEnd, so a caller that continues until it gets
    // there finishes.
    return serial < stop ? serial : LineEnd();
}

std::uint64_t Selection::ByteCount(const LineBuffer& lines) const {
    if (empty()) {
        return 0;
    }
    const std::uint64_t first = lines.FirstSerial();
    const std::uint64_t stop = std::min(LineEnd(), first + lines.size());
    std::uint64_t count = 0;
    for (std::uint64_t serial = std::max(start().line, first); serial < stop; ++serial) {
        const SelectedBytes bytes =
            On(serial, lines[static_cast<std::size_t>(serial - first)].size());
        count += bytes.end - bytes.begin + (bytes.lineBreak ? 2 : 0);
    }
    return count;
}

}  // namespace zarnel
