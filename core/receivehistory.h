#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/bytetap.h"

namespace zarnel {

// One block of the history as a reader sees it.
struct HistoryBlock {
    std::int64_t timeUs = 0;
    ByteDirection direction = ByteDirection::Received;
    std::span<const std::uint8_t> bytes;
};

// A record boundary of the history, with what a reader needs to take up
// there: the time of the record before it (a record's time is that plus
// its step, except for the oldest record kept, whose time the history
// knows) and the received bytes recorded before it, counted since the
// history was made.
struct HistoryPlace {
    std::uint64_t pos = 0;
    std::int64_t timeBeforeUs = 0;
    std::uint64_t receivedBefore = 0;
    // The history's count of clears and replacements: a place is of no use
    // after another one.
    std::uint64_t generation = 0;
    bool operator==(const HistoryPlace&) const = default;
};

// Where the history started and ended at one moment, and where a reader
// that needs only the newest received bytes may start.
struct HistorySpan {
    HistoryPlace begin;
    HistoryPlace end;
    HistoryPlace tail;  // begin unless asked for a tail
};

// What a copy of records got: whether they were still kept, and when the
// copy started at the oldest record kept, that record's time.
struct RecordsCopy {
    bool kept = false;
    bool fromBegin = false;
    std::int64_t beginTimeUs = 0;
};

// The record of what went over the line: every block read from the port
// and every send pass, in order, each with its wall-clock time and
// direction, as a ring of at most `bound` bytes that gives its oldest
// blocks up first (a block larger than the whole ring keeps its end).
//
// Each block is stored as a record of a few bytes (its length, direction
// and the time since the block before) followed by its bytes, inside the
// ring: the memory is the bound plus this object, whatever the block sizes.
// The ring's pages are touched only as it fills.
//
// Record runs on the port worker's thread, everything else on the window
// thread. The one lock, ringLock, is held only to copy a block in or a
// slice of at most kCopySlice bytes out, so the worker never waits longer
// than such a copy.
class ReceiveHistory final : public ByteTap {
  public:
    static constexpr std::uint64_t kDefaultBound = 64ull << 20;
    // The largest single copy a reader makes while holding the lock.
    static constexpr std::size_t kCopySlice = 1 << 20;

    explicit ReceiveHistory(std::uint64_t bound = kDefaultBound);
    ReceiveHistory(const ReceiveHistory&) = delete;
    ReceiveHistory& operator=(const ReceiveHistory&) = delete;

    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override;

    // Forgets every block.
    void Clear();
    // Forgets every block and keeps data as received at timeUs, in blocks
    // of kLoadBlock bytes; the ring keeps the end of what does not fit.
    // Returns how many of data's bytes it kept.
    std::uint64_t Replace(std::span<const std::uint8_t> data, std::int64_t timeUs);
    static constexpr std::size_t kLoadBlock = 64 << 10;

    // Where the history ends now: it moves with every block recorded, so
    // an unchanged end means nothing was recorded in between.
    [[nodiscard]] std::uint64_t EndPos() const;

    // --- Reading in slices (HistoryWalk), without a copy of the whole ---

    // Where the history starts and ends now; with newestReceived above 0,
    // tail is the newest mark that leaves at least that many received
    // bytes after it (begin when there are fewer). Marks are record starts
    // about bound / kMarks apart, so a reader of the tail walks at most
    // that many bytes more than it asked for, whatever the history holds.
    [[nodiscard]] HistorySpan Span(std::uint64_t newestReceived = 0) const;
    static constexpr std::size_t kMarks = 64;
    // Copies the stored records [from, from + out.size()) in one hold of
    // ringLock, at most kCopySlice bytes, provided that they are still kept
    // and the history was not cleared or replaced since generation (else
    // kept is false and out is left as it is). from + out.size() must not
    // pass the end of a span taken before.
    [[nodiscard]] RecordsCopy CopyRecords(std::uint64_t generation, std::uint64_t from,
                                          std::span<std::uint8_t> out) const;
    // Whether the history ends exactly at end now: nothing was recorded,
    // cleared or replaced since end was taken.
    [[nodiscard]] bool EndsAt(const HistoryPlace& end) const;
    // The longest record head; a slice shorter than this may not hold one.
    static constexpr std::size_t kLongestHead = 20;

    // --- Replacing the whole ---

    // Takes the blocks of loaded, a history of the same bound that no one
    // else uses, in place of its own, in O(1) under ringLock, as Replace
    // would; loaded is left empty, holding this history's former storage,
    // which goes with it (so the caller chooses the thread that frees it).
    // Positions go on growing, so an end taken before never matches after.
    // False, with nothing changed, when the bounds differ.
    [[nodiscard]] bool Adopt(ReceiveHistory& loaded);

    // The bytes of the blocks kept, without their records.
    [[nodiscard]] std::uint64_t DataBytes() const;
    [[nodiscard]] std::uint64_t bound() const { return capacity_; }

  private:
    struct Header {
        std::uint64_t recordSize = 0;
        std::uint64_t dataLength = 0;
        std::int64_t step = 0;  // from the record before
        bool received = true;
    };
    // Where a copy may start: a record, its time and the received bytes
    // recorded before it.
    struct Mark {
        std::uint64_t pos = 0;
        std::int64_t timeUs = 0;
        std::uint64_t received = 0;
    };
    // The head of the record at pos. Called with ringLock held.
    [[nodiscard]] Header ReadHeader(std::uint64_t pos) const;
    void ForgetAll();
    void RecordLocked(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                      std::int64_t timeUs);
    void DropOldest();
    void CopyIn(std::uint64_t pos, const std::uint8_t* data, std::size_t length);
    void CopyOut(std::uint64_t pos, std::uint8_t* out, std::size_t length) const;

    const std::uint64_t capacity_;

    mutable std::mutex ringLock;  // guards everything below and the ring's bytes
    // Left uninitialised on purpose: untouched pages cost no memory.
    std::unique_ptr<std::uint8_t[]> ring_;
    // Positions count every byte ever stored; the ring holds [begin_, end_).
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    std::int64_t beginTimeUs_ = 0;  // time of the record at begin_
    std::int64_t lastTimeUs_ = 0;   // time of the newest record
    std::uint64_t dataBytes_ = 0;
    // Counts every Clear and Replace, so that a copy taken before one is
    // never continued after it.
    std::uint64_t forgotten_ = 0;
    // Received bytes ever recorded, and those of them gone before begin_.
    std::uint64_t receivedTotal_ = 0;
    std::uint64_t beginReceived_ = 0;
    // Record starts about bound / kMarks apart, oldest at marksHead_, all
    // at or after begin_: a tail copy starts at one of them.
    std::array<Mark, kMarks> marks_{};
    std::size_t marksHead_ = 0;
    std::size_t marksCount_ = 0;
};

}  // namespace zarnel
