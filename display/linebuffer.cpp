/*
 * Keeps lines of text in a ring of reused strings, with the colour runs of the styled lines in a
 * separate queue. A line's serial is firstSerial_ plus its index; it stays the same while older
 * lines drop out, and it ties a queue entry to its line. The caller makes room, starts a line with
 * PushBack and fills it through the returned reference. A hold lets lines pile up beyond the asked
 * rows until its bounds are passed or Release trims them.
 */
#include "display/linebuffer.h"

#include <algorithm>
#include <utility>

namespace zarnel {

std::string& LineBuffer::PushBack() {
    // The last line may still grow, so textBytes_ counts a line only once the next one starts.
    if (size_ != 0) {
        textBytes_ += back().size();
    }
    if (size_ == slots_.size()) {
        Grow();
    }
    roomMade_ = false;
    std::string& line = slots_[(head_ + size_) % slots_.size()];
    line.clear();
    ++size_;
    return line;
}

void LineBuffer::PopFront() {
    // The last line was never counted. With lines of 10, 20 and 5 bytes textBytes_ is 30; popping
    // them leaves 20, 0 and 0.
    if (size_ > 1) {
        textBytes_ -= slots_[head_].size();
    }
    slots_[head_].clear();
    head_ = (head_ + 1) % slots_.size();
    --size_;
    ++firstSerial_;
    if (!styled_.empty()) {
        DropStyledBefore(firstSerial_);
    }
}

void LineBuffer::DropStyledBefore(std::uint64_t serial) {
    while (!styled_.empty() && styled_.front().serial < serial) {
        // Kept for a later styled line: under a flood a line's runs then
        // cost no allocation.
        if (spareRuns_.size() < kSpareRuns) {
            spareRuns_.push_back(std::move(styled_.front().runs));
            spareRuns_.back().clear();
        }
        styled_.pop_front();
    }
}

const std::vector<StyleRun>& LineBuffer::RunsOf(std::size_t i) const {
    static const std::vector<StyleRun> kNone;
    if (styled_.empty()) {
        return kNone;
    }
    const std::uint64_t serial = firstSerial_ + i;
    // Entries are only added for the last line, so serials ascend and a binary search works.
    const auto at = std::lower_bound(
        styled_.begin(), styled_.end(), serial,
        [](const StyledLine& line, std::uint64_t s) { return line.serial < s; });
    return at != styled_.end() && at->serial == serial ? at->runs : kNone;
}

// Needs at least one line. A second call for the same line returns the runs it already has.
std::vector<StyleRun>& LineBuffer::BackRuns() {
    const std::uint64_t serial = firstSerial_ + size_ - 1;
    if (styled_.empty() || styled_.back().serial != serial) {
        styled_.push_back(StyledLine{serial, {}});
        if (!spareRuns_.empty()) {
            styled_.back().runs = std::move(spareRuns_.back());
            spareRuns_.pop_back();
        }
    }
    return styled_.back().runs;
}

std::vector<StyleRun> LineBuffer::TakeBackRuns() {
    const std::uint64_t serial = firstSerial_ + size_ - 1;
    if (size_ == 0 || styled_.empty() || styled_.back().serial != serial) {
        return {};
    }
    std::vector<StyleRun> runs = std::move(styled_.back().runs);
    styled_.pop_back();
    return runs;
}

void LineBuffer::MakeRoom(std::size_t rows) {
    roomRows_ = rows;
    roomMade_ = true;
    // With rows 3 and 3 lines, one goes, so the line started next is the third again.
    while (size_ >= rows && size_ != 0 && !KeepsFront(rows)) {
        PopFront();
    }
}

// A front line older than the held serial still goes, as does one when either bound is exceeded.
bool LineBuffer::KeepsFront(std::size_t rows) const {
    // size_ >= rows here: the line started next would be the
    // (size_ + 1 - rows)th beyond rows.
    return holding_ && firstSerial_ >= holdSerial_ && size_ + 1 - rows <= bounds_.lines &&
           textBytes_ <= bounds_.textBytes;
}

void LineBuffer::Hold(std::uint64_t serial, HoldBounds bounds) {
    holding_ = true;
    holdSerial_ = serial;
    bounds_ = bounds;
}

void LineBuffer::Hold(std::uint64_t serial) {
    Hold(serial, HoldBounds{});
}

void LineBuffer::Release() {
    holding_ = false;
    if (roomRows_ == 0) {
        return;  // never asked for room: nothing beyond rows
    }
    // Room made and no line started since: the next line makes rows.
    const std::size_t keep = roomMade_ ? roomRows_ - 1 : roomRows_;
    while (size_ > keep) {
        PopFront();
    }
    // Shrinks only a ring less than an eighth full, leaving twice the lines' number of slots, so
    // that it doesn't have to grow again at once.
    if (slots_.size() > kRingKeptSlots && size_ * 8 < slots_.size()) {
        std::vector<std::string> kept(std::max(size_ * 2, kReservedSlots));
        for (std::size_t i = 0; i < size_; ++i) {
            kept[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        }
        slots_ = std::move(kept);
        head_ = 0;
    }
}

void LineBuffer::TakeAll(LineBuffer& other) {
    auto styled = other.styled_.begin();
    for (std::size_t i = 0; i < other.size_; ++i) {
        PushBack() = std::move(other.slots_[(other.head_ + i) % other.slots_.size()]);
        // Both sequences ascend by serial, so one pass pairs them. BackRuns files the runs under
        // this buffer's own serial.
        if (styled != other.styled_.end() && styled->serial == other.firstSerial_ + i) {
            BackRuns() = std::move(styled->runs);
            ++styled;
        }
    }
    other.Clear();
}

void LineBuffer::Clear() {
    if (slots_.size() > kReservedSlots) {
        std::vector<std::string>(kReservedSlots).swap(slots_);
    }
    for (std::string& slot : slots_) {
        // Swapping with an empty string gives up the storage, which clear() may keep.
        std::string().swap(slot);
    }
    std::deque<StyledLine>().swap(styled_);
    spareRuns_.clear();
    head_ = 0;
    // Serials go on after the dropped lines, so an old serial never names a new line.
    firstSerial_ += size_;
    size_ = 0;
    textBytes_ = 0;
    holding_ = false;
}

std::size_t LineBuffer::StorageBytes() const {
    // Short lines live inside the string object itself.
    const std::size_t inPlace = std::string().capacity();
    std::size_t bytes = slots_.capacity() * sizeof(std::string);
    for (const std::string& slot : slots_) {
        if (slot.capacity() > inPlace) {
            bytes += slot.capacity() + 1;
        }
    }
    for (const StyledLine& line : styled_) {
        bytes += sizeof line + line.runs.capacity() * sizeof(StyleRun);
    }
    return bytes;
}

// Doubles the ring, moving the lines to the front of the new one in order.
void LineBuffer::Grow() {
    std::vector<std::string> grown(slots_.empty() ? 8 : slots_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) {
        // The modulus is the old ring's size, so the lines must move before slots_ is replaced.
        grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(grown);
    head_ = 0;
}

}  // namespace zarnel
