#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/receivehistory.h"

namespace zarnel {

// One piece of a block as a walk hands it out: a block that runs past the
// end of a slice comes in several pieces, each with the block's time.
struct HistoryPiece {
    HistoryBlock block;        // its bytes are valid inside the visit only
    HistoryPlace record;       // where the piece's record starts
    std::uint64_t offset = 0;  // of the piece's first byte in its block
};

// Reads the records of a history between two places in slices: each slice
// is copied in one hold of ringLock (ReceiveHistory::CopyRecords) and
// decoded outside it, so a walk over gigabytes costs the worker no wait
// longer than one slice's copy and the reader no memory beyond one slice.
// One thread's object.
class HistoryWalk {
  public:
    enum class Step {
        More,  // slices are left
        Done,  // the walk reached its end
        Lost,  // the history gave the next records up, or was cleared or
               // replaced: nothing was visited
    };

    // from and to are places of the same span (to at or after from);
    // sliceBytes is raised to a record head's length.
    HistoryWalk(const ReceiveHistory& history, const HistoryPlace& from, const HistoryPlace& to,
                std::size_t sliceBytes = ReceiveHistory::kCopySlice);

    // Copies the next slice and calls visit(const HistoryPiece&) for each
    // piece in it, oldest first.
    template <typename Visit>
    Step Next(Visit&& visit) {
        if (pos_ >= to_) {
            return Step::Done;
        }
        if (!Fill()) {
            return Step::Lost;
        }
        std::size_t at = 0;
        while (at < slice_.size()) {
            if (remaining_ == 0 && !StartRecord(at)) {
                break;  // the head runs on into the next slice
            }
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, slice_.size() - at));
            if (take > 0) {
                piece_.block.bytes = std::span<const std::uint8_t>(slice_.data() + at, take);
                visit(static_cast<const HistoryPiece&>(piece_));
                piece_.offset += take;
                remaining_ -= take;
                at += take;
            }
            if (remaining_ == 0) {
                EndRecord(at);
            }
        }
        if (at == 0) {
            return Step::Lost;  // no head fits a whole slice: not records
        }
        pos_ += at;
        return pos_ >= to_ ? Step::Done : Step::More;
    }

    // The record start the walk has reached: after the last whole record.
    [[nodiscard]] const HistoryPlace& Place() const { return place_; }
    // Stored bytes walked, and in all, for progress.
    [[nodiscard]] std::uint64_t Walked() const { return pos_ - from_; }
    [[nodiscard]] std::uint64_t Length() const { return to_ - from_; }

  private:
    // Copies the next slice; false when its records are gone.
    bool Fill();
    // Decodes the head at slice_[at] and moves at past it; false when it
    // does not end inside the slice.
    bool StartRecord(std::size_t& at);
    // The record just walked ends at slice_[at].
    void EndRecord(std::size_t at);

    const ReceiveHistory& history_;
    const std::uint64_t from_;
    const std::uint64_t to_;
    const std::size_t sliceBytes_;
    std::uint64_t pos_;       // where the next slice starts
    HistoryPlace place_;      // the next record start
    bool fromBegin_ = false;  // the slice starts at the history's oldest record
    std::int64_t beginTimeUs_ = 0;
    std::uint64_t remaining_ = 0;  // bytes of the current record not walked yet
    std::uint64_t recordLength_ = 0;
    HistoryPiece piece_;
    std::vector<std::uint8_t> slice_;
};

}  // namespace zarnel
