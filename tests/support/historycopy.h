#pragma once

// A test's whole copy of a ReceiveHistory, read through the same walk the
// program reads it with (HistoryWalk), so that tests can compare what was
// recorded with what is kept in a line.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/historywalk.h"
#include "core/receivehistory.h"

namespace zarnel::testing {

class HistoryCopy {
  public:
    struct Block {
        std::int64_t timeUs = 0;
        ByteDirection direction = ByteDirection::Received;
        std::vector<std::uint8_t> bytes;
    };

    // Walks the blocks oldest first, as HistoryBlock (valid inside the
    // call only).
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const Block& b : blocks_) {
            visit(HistoryBlock{b.timeUs, b.direction, b.bytes});
        }
    }
    [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }
    [[nodiscard]] bool empty() const { return blocks_.empty(); }
    // The bytes of every block, both ways.
    [[nodiscard]] std::uint64_t DataBytes() const {
        std::uint64_t n = 0;
        for (const Block& b : blocks_) {
            n += b.bytes.size();
        }
        return n;
    }
    // Received bytes the history kept before the copy's first block (0
    // for a copy of everything).
    [[nodiscard]] std::uint64_t ReceivedBefore() const { return keptBefore_; }
    // Where the history ended when the copy was taken.
    [[nodiscard]] const HistoryPlace& End() const { return end_; }
    [[nodiscard]] std::uint64_t EndPos() const { return end_.pos; }

    // The blocks from `from` to `to`, or nothing when the history gave
    // them up (or was cleared or replaced) before the walk got there.
    static std::optional<HistoryCopy> Walk(const ReceiveHistory& history,
                                           const HistoryPlace& from, const HistoryPlace& to) {
        HistoryCopy copy;
        copy.end_ = to;
        HistoryWalk walk(history, from, to);
        std::uint64_t record = ~std::uint64_t{0};
        HistoryWalk::Step step = HistoryWalk::Step::More;
        while (step == HistoryWalk::Step::More) {
            step = walk.Next([&](const HistoryPiece& piece) {
                if (piece.record.pos != record) {
                    record = piece.record.pos;
                    copy.blocks_.push_back({piece.block.timeUs, piece.block.direction, {}});
                }
                auto& bytes = copy.blocks_.back().bytes;
                bytes.insert(bytes.end(), piece.block.bytes.begin(), piece.block.bytes.end());
            });
        }
        if (step == HistoryWalk::Step::Lost) {
            return std::nullopt;
        }
        return copy;
    }

  private:
    friend HistoryCopy CopyOf(const ReceiveHistory&, std::uint64_t);

    std::vector<Block> blocks_;
    std::uint64_t keptBefore_ = 0;
    HistoryPlace end_;
};

// Every block kept now; with newestReceived above 0, from the tail mark
// that holds at least that many received bytes. A walk that the history's
// writer overtakes starts again from the history's new span.
inline HistoryCopy CopyOf(const ReceiveHistory& history, std::uint64_t newestReceived = 0) {
    for (;;) {
        const HistorySpan span = history.Span(newestReceived);
        if (auto copy = HistoryCopy::Walk(history, span.tail, span.end)) {
            copy->keptBefore_ = span.tail.receivedBefore - span.begin.receivedBefore;
            return std::move(*copy);
        }
    }
}

// The blocks recorded after earlier ended, or nothing when they are no
// longer all kept (or the history was cleared or replaced since).
inline std::optional<HistoryCopy> CopySince(const ReceiveHistory& history,
                                            const HistoryCopy& earlier) {
    const HistorySpan span = history.Span();
    if (span.end.generation != earlier.End().generation || earlier.EndPos() < span.begin.pos) {
        return std::nullopt;
    }
    return HistoryCopy::Walk(history, earlier.End(), span.end);
}

}  // namespace zarnel::testing
