#include "core/receivehistory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zarnel {

namespace {

// A record starts with two unsigned LEB128 numbers: the block's length
// shifted left by one with the direction in the low bit, then the time
// step from the record before, zigzag-coded (a wall clock may go back).
// Blocks read at line speed are short and close together, so a record
// head is two or three bytes where a fixed one would take sixteen.
constexpr std::size_t kMaxHeader = ReceiveHistory::kLongestHead;

std::size_t PutVarint(std::uint64_t value, std::uint8_t* out) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(value);
    return n;
}

std::uint64_t ZigZag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t UnZigZag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Reads one varint through next(), which gives the following byte.
template <typename Next>
std::uint64_t GetVarint(Next&& next) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = next();
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return value;
}

std::size_t EncodeHeader(ByteDirection direction, std::uint64_t length, std::int64_t step,
                         std::uint8_t* out) {
    const std::uint64_t lengthAndWay = length << 1 | (direction == ByteDirection::Sent ? 1 : 0);
    std::size_t n = PutVarint(lengthAndWay, out);
    n += PutVarint(ZigZag(step), out + n);
    return n;
}

// A ring too small for a record head and a byte would hold nothing.
std::uint64_t UsableCapacity(std::uint64_t bound) {
    return std::max<std::uint64_t>(bound, 4 * kMaxHeader);
}

}  // namespace

ReceiveHistory::ReceiveHistory(std::uint64_t bound)
    : capacity_(UsableCapacity(bound)), ring_(new std::uint8_t[capacity_]) {}

ReceiveHistory::Header ReceiveHistory::ReadHeader(std::uint64_t pos) const {
    std::uint64_t at = pos;
    auto next = [&] { return ring_[at++ % capacity_]; };
    Header header;
    const std::uint64_t lengthAndWay = GetVarint(next);
    header.step = UnZigZag(GetVarint(next));
    header.dataLength = lengthAndWay >> 1;
    header.received = (lengthAndWay & 1) == 0;
    header.recordSize = at - pos + header.dataLength;
    return header;
}

void ReceiveHistory::DropOldest() {
    const Header oldest = ReadHeader(begin_);
    begin_ += oldest.recordSize;
    dataBytes_ -= oldest.dataLength;
    if (oldest.received) {
        beginReceived_ += oldest.dataLength;
    }
    if (begin_ < end_) {
        // The next record becomes the first: its step from the dropped one
        // gives its own time.
        beginTimeUs_ += ReadHeader(begin_).step;
    }
    while (marksCount_ > 0 && marks_[marksHead_].pos < begin_) {
        marksHead_ = (marksHead_ + 1) % marks_.size();
        --marksCount_;
    }
}

void ReceiveHistory::ForgetAll() {
    ++forgotten_;
    begin_ = end_;
    dataBytes_ = 0;
    beginReceived_ = receivedTotal_;
    marksCount_ = 0;
}

void ReceiveHistory::CopyIn(std::uint64_t pos, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const std::size_t at = static_cast<std::size_t>(pos % capacity_);
        const std::size_t n = std::min<std::size_t>(length, capacity_ - at);
        std::memcpy(ring_.get() + at, data, n);
        pos += n;
        data += n;
        length -= n;
    }
}

void ReceiveHistory::CopyOut(std::uint64_t pos, std::uint8_t* out, std::size_t length) const {
    while (length > 0) {
        const std::size_t at = static_cast<std::size_t>(pos % capacity_);
        const std::size_t n = std::min<std::size_t>(length, capacity_ - at);
        std::memcpy(out, ring_.get() + at, n);
        pos += n;
        out += n;
        length -= n;
    }
}

void ReceiveHistory::Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                            std::int64_t timeUs) {
    if (length == 0) {
        return;
    }
    std::lock_guard lock(ringLock);
    RecordLocked(direction, data, length, timeUs);
}

void ReceiveHistory::RecordLocked(ByteDirection direction, const std::uint8_t* data,
                                  std::size_t length, std::int64_t timeUs) {
    // A block larger than the whole ring keeps its newest bytes.
    const std::uint64_t room = capacity_ - kMaxHeader;
    if (length > room) {
        data += length - room;
        length = static_cast<std::size_t>(room);
    }
    std::array<std::uint8_t, kMaxHeader> header{};
    const std::int64_t step = begin_ == end_ ? 0 : timeUs - lastTimeUs_;
    const std::size_t headerSize = EncodeHeader(direction, length, step, header.data());
    while (begin_ < end_ && end_ + headerSize + length - begin_ > capacity_) {
        DropOldest();
    }
    if (begin_ == end_) {
        beginTimeUs_ = timeUs;
    }
    const std::uint64_t spacing = capacity_ / kMarks;
    if (marksCount_ == 0 || end_ - marks_[(marksHead_ + marksCount_ - 1) % kMarks].pos >= spacing) {
        if (marksCount_ == kMarks) {
            marksHead_ = (marksHead_ + 1) % kMarks;
            --marksCount_;
        }
        marks_[(marksHead_ + marksCount_) % kMarks] = Mark{end_, timeUs, receivedTotal_};
        ++marksCount_;
    }
    CopyIn(end_, header.data(), headerSize);
    CopyIn(end_ + headerSize, data, length);
    end_ += headerSize + length;
    lastTimeUs_ = timeUs;
    dataBytes_ += length;
    if (direction == ByteDirection::Received) {
        receivedTotal_ += length;
    }
}

void ReceiveHistory::Clear() {
    std::lock_guard lock(ringLock);
    ForgetAll();
}

std::uint64_t ReceiveHistory::Replace(std::span<const std::uint8_t> data, std::int64_t timeUs) {
    std::lock_guard lock(ringLock);
    ForgetAll();
    // Only what fits beside its record heads is copied, so that no whole
    // block is pushed out again at once.
    const std::uint64_t budget = capacity_ - (capacity_ / kLoadBlock + 2) * kMaxHeader;
    if (data.size() > budget) {
        data = data.last(static_cast<std::size_t>(budget));
    }
    for (std::size_t at = 0; at < data.size(); at += kLoadBlock) {
        const std::size_t n = std::min(kLoadBlock, data.size() - at);
        RecordLocked(ByteDirection::Received, data.data() + at, n, timeUs);
    }
    return dataBytes_;
}

std::uint64_t ReceiveHistory::DataBytes() const {
    std::lock_guard lock(ringLock);
    return dataBytes_;
}

std::uint64_t ReceiveHistory::EndPos() const {
    std::lock_guard lock(ringLock);
    return end_;
}

HistorySpan ReceiveHistory::Span(std::uint64_t newestReceived) const {
    std::lock_guard lock(ringLock);
    HistorySpan span;
    // The oldest record's time is beginTimeUs_ whatever its step says; the
    // walk takes it from CopyRecords.
    span.begin = HistoryPlace{begin_, beginTimeUs_, beginReceived_, forgotten_};
    span.end = HistoryPlace{end_, lastTimeUs_, receivedTotal_, forgotten_};
    span.tail = span.begin;
    if (newestReceived > 0 && receivedTotal_ - beginReceived_ > newestReceived) {
        const std::uint64_t wanted = receivedTotal_ - newestReceived;
        for (std::size_t i = marksCount_; i-- > 0;) {
            const Mark& mark = marks_[(marksHead_ + i) % kMarks];
            if (mark.received <= wanted) {
                // Marks stand at record starts after begin_, whose steps
                // hold: the time before is the mark's less its step.
                const std::int64_t before = mark.timeUs - ReadHeader(mark.pos).step;
                span.tail = HistoryPlace{mark.pos, before, mark.received, forgotten_};
                break;
            }
        }
    }
    return span;
}

RecordsCopy ReceiveHistory::CopyRecords(std::uint64_t generation, std::uint64_t from,
                                        std::span<std::uint8_t> out) const {
    RecordsCopy copy;
    const std::size_t length = std::min(out.size(), kCopySlice);
    std::lock_guard lock(ringLock);
    // Records at or after begin_ are never written again until they are
    // given up, so a range that starts there and ends before end_ is whole.
    if (generation != forgotten_ || from < begin_ || from + length > end_) {
        return copy;
    }
    CopyOut(from, out.data(), length);
    copy.kept = true;
    copy.fromBegin = from == begin_;
    copy.beginTimeUs = beginTimeUs_;
    return copy;
}

bool ReceiveHistory::EndsAt(const HistoryPlace& end) const {
    std::lock_guard lock(ringLock);
    return end.generation == forgotten_ && end.pos == end_;
}

bool ReceiveHistory::Adopt(ReceiveHistory& loaded) {
    if (loaded.capacity_ != capacity_ || &loaded == this) {
        return false;
    }
    std::scoped_lock both(ringLock, loaded.ringLock);
    // A multiple of the capacity keeps every byte where it is in the ring
    // and puts every position after those of this history so far.
    const std::uint64_t shift = (end_ + capacity_ - 1) / capacity_ * capacity_;
    const std::uint64_t receivedBase = receivedTotal_;
    std::swap(ring_, loaded.ring_);
    ++forgotten_;
    begin_ = loaded.begin_ + shift;
    end_ = loaded.end_ + shift;
    beginTimeUs_ = loaded.beginTimeUs_;
    lastTimeUs_ = loaded.lastTimeUs_;
    dataBytes_ = loaded.dataBytes_;
    receivedTotal_ = receivedBase + loaded.receivedTotal_;
    beginReceived_ = receivedBase + loaded.beginReceived_;
    marksHead_ = 0;
    marksCount_ = loaded.marksCount_;
    for (std::size_t i = 0; i < marksCount_; ++i) {
        Mark mark = loaded.marks_[(loaded.marksHead_ + i) % kMarks];
        mark.pos += shift;
        mark.received += receivedBase;
        marks_[i] = mark;
    }
    // loaded now holds storage whose records it does not know: empty.
    loaded.ForgetAll();
    return true;
}

}  // namespace zarnel
