/*
 * Decodes stored records, each a head of two variable-length numbers followed by its bytes. Next
 * has Fill copy a slice, StartRecord decode a head and EndRecord move place_ on once the record's
 * bytes are used up. A record may span slices, remaining_ carrying the rest over, and times add up
 * from record to record.
 */
#include "core/historywalk.h"

#include <algorithm>

namespace zarnel {

namespace {

// One unsigned LEB128 number of a record head (see receivehistory.cpp);
// false when the slice ends inside it.
bool ReadVarint(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t& value) {
    value = 0;
    // Seven bits a byte, lowest first: AC 02 gives 44 + (2 << 7) = 300.
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const std::uint8_t b = bytes[at++];
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

std::int64_t UnZigZag(std::uint64_t value) {
    // 0, 1, 2, 3 become 0, -1, 1, -2.
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace

// A to before from gives an empty walk. A slice holds at least the longest head, so one cut off by
// a slice's end fits whole in the next.
HistoryWalk::HistoryWalk(const ReceiveHistory& history, const HistoryPlace& from,
                         const HistoryPlace& to, std::size_t sliceBytes)
    : history_(history),
      from_(from.pos),
      to_(std::max(from.pos, to.pos)),
      sliceBytes_(std::clamp(sliceBytes, ReceiveHistory::kLongestHead, ReceiveHistory::kCopySlice)),
      pos_(from.pos),
      place_(from) {}

bool HistoryWalk::Fill() {
    slice_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(sliceBytes_, to_ - pos_)));
    const RecordsCopy copy = history_.CopyRecords(place_.generation, pos_, slice_);
    fromBegin_ = copy.fromBegin;
    beginTimeUs_ = copy.beginTimeUs;
    return copy.kept;
}

bool HistoryWalk::StartRecord(std::size_t& at) {
    std::size_t next = at;
    std::uint64_t lengthAndWay = 0;
    std::uint64_t step = 0;
    if (!ReadVarint(slice_, next, lengthAndWay) || !ReadVarint(slice_, next, step)) {
        // at has not moved, so the next slice starts with this same head.
        return false;
    }
    // The oldest record's step is from a record given up; its time is the
    // history's.
    const bool oldest = at == 0 && fromBegin_;
    piece_.record = place_;
    piece_.record.pos = pos_ + at;
    piece_.offset = 0;
    piece_.block.timeUs = oldest ? beginTimeUs_ : place_.timeBeforeUs + UnZigZag(step);
    // The low bit is the way, the rest the length: 11 is 5 bytes sent.
    piece_.block.direction =
        (lengthAndWay & 1) != 0 ? ByteDirection::Sent : ByteDirection::Received;
    recordLength_ = lengthAndWay >> 1;
    remaining_ = recordLength_;
    at = next;
    return true;
}

void HistoryWalk::EndRecord(std::size_t at) {
    place_.pos = pos_ + at;
    place_.timeBeforeUs = piece_.block.timeUs;
    if (piece_.block.direction == ByteDirection::Received) {
        place_.receivedBefore = piece_.record.receivedBefore + recordLength_;
    }
}

}  // namespace zarnel
