#include "display/historyreplay.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/formats.h"
#include "display/formats/displayformats.h"
#include "display/lineframer.h"

namespace zarnel {

namespace {

// The formatter's line rules (LineFramer), without rendering: they give the
// received-byte index at which each line starts. Of the display formats'
// own line ends it needs only TEXT's, at a CR without a column count.
class LineStarts {
  public:
    LineStarts(const MonitorSettings& settings, const LineFraming& framing)
        : unitLength_(UnitLength(settings.unitLengthIndex)),
          rows_(static_cast<std::size_t>(std::max<std::int32_t>(settings.rows, 1))),
          silenceUs_(static_cast<std::int64_t>(framing.SilenceMsApplied()) * 1000),
          breakByte_(framing.BreakByteApplied()) {
        const std::int32_t format = settings.formatIndex;
        columns_ = ColumnsShown(format, settings.columns);
        // Only TEXT without a column count ends a line by itself, at a CR.
        endsAtCr_ = format == kFormatText && columns_ == 0;
        ring_.resize(rows_);
    }

    // Whether the line ends depend on anything but the byte count.
    [[nodiscard]] bool CountOnly() const {
        return !endsAtCr_ && silenceUs_ <= 0 && breakByte_ < 0 && columns_ > 0;
    }

    // Where the kept lines start when CountOnly(), for received bytes in all.
    [[nodiscard]] std::uint64_t CountedStart(std::uint64_t received) const {
        const std::uint64_t units = received / unitLength_;
        const auto columns = static_cast<std::uint64_t>(columns_);
        const std::uint64_t made = (units + columns - 1) / columns;
        const std::uint64_t kept = std::min<std::uint64_t>(made, rows_);
        return (made - kept) * columns * unitLength_;
    }

    // The newest received bytes that hold the kept lines when CountOnly():
    // rows whole lines and a partial one.
    [[nodiscard]] std::uint64_t TailNeeded() const {
        const std::uint64_t line = static_cast<std::uint64_t>(columns_) * unitLength_;
        return (rows_ + 1) * line;
    }

    void Block(const HistoryBlock& block) {
        framer_.NoteBlock(block.timeUs, silenceUs_);
        for (const std::uint8_t byte : block.bytes) {
            if (fill_ == 0) {
                unitStart_ = index_;
                framer_.NoteUnitStart();
            }
            unit_[fill_] = byte;
            ++index_;
            if (++fill_ < unitLength_) {
                continue;
            }
            fill_ = 0;
            Unit(byte);
        }
    }

    // The received-byte index of the oldest line kept.
    [[nodiscard]] std::uint64_t FirstKept() const { return size_ == 0 ? index_ : ring_[head_]; }

  private:
    void Unit(std::uint8_t lastByte) {
        const LineStep step = framer_.BeginUnit(columns_);
        if (step == LineStep::EndAndStart) {
            MakeRoom();
        }
        if (step != LineStep::Continue) {
            ring_[(head_ + size_) % rows_] = unitStart_;
            ++size_;
        }
        const std::span<const std::uint8_t> unit(unit_.data(), unitLength_);
        if (framer_.EndUnit(endsAtCr_ && lastByte == 13, unit, breakByte_)) {
            MakeRoom();
        }
    }
    void MakeRoom() {
        while (size_ >= rows_) {
            Pop();
        }
    }
    void Pop() {
        head_ = (head_ + 1) % rows_;
        --size_;
    }

    std::size_t unitLength_;
    std::size_t rows_;
    std::int64_t silenceUs_;
    std::int32_t breakByte_;
    std::int32_t columns_ = 0;
    bool endsAtCr_ = false;

    std::vector<std::uint64_t> ring_;  // line starts, oldest at head_
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t unitStart_ = 0;
    std::size_t fill_ = 0;
    std::array<std::uint8_t, 4> unit_{};
    LineFramer framer_;
};

}  // namespace

std::uint64_t ReceivedBytesNeeded(const MonitorSettings& settings, const LineFraming& framing) {
    const LineStarts starts(settings, framing);
    return starts.CountOnly() ? starts.TailNeeded() : 0;
}

void RenderHistory(const ReceiveHistory& history, const MonitorSettings& settings,
                   UnitFormatter& fresh) {
    const std::uint64_t needed = ReceivedBytesNeeded(settings, fresh.Framing());
    RenderHistory(needed > 0 ? history.TailSnapshot(needed) : history.Snapshot(), settings, fresh);
}

void RenderHistory(const HistorySnapshot& snapshot, const MonitorSettings& settings,
                   UnitFormatter& fresh) {
    LineStarts starts(settings, fresh.Framing());
    std::uint64_t from = 0;
    if (starts.CountOnly()) {
        // A tail copy stands ReceivedBefore() bytes into the history; the
        // lines start at the same places as in the whole.
        std::uint64_t received = snapshot.ReceivedBefore();
        snapshot.ForEach([&](const HistoryBlock& block) {
            if (block.direction == ByteDirection::Received) {
                received += block.bytes.size();
            }
        });
        const std::uint64_t start = starts.CountedStart(received);
        from = start > snapshot.ReceivedBefore() ? start - snapshot.ReceivedBefore() : 0;
    } else {
        snapshot.ForEach([&](const HistoryBlock& block) {
            if (block.direction == ByteDirection::Received) {
                starts.Block(block);
            }
        });
        from = starts.FirstKept();
    }

    std::uint64_t index = 0;
    snapshot.ForEach([&](const HistoryBlock& block) {
        if (block.direction != ByteDirection::Received) {
            return;
        }
        const std::uint64_t end = index + block.bytes.size();
        if (end > from) {
            const std::size_t skip = from > index ? static_cast<std::size_t>(from - index) : 0;
            const auto bytes = block.bytes.subspan(skip);
            fresh.AddBlock(bytes.data(), bytes.size(), block.timeUs);
        }
        index = end;
    });
}

void FeedReceived(const HistorySnapshot& snapshot, UnitFormatter& formatter) {
    snapshot.ForEach([&](const HistoryBlock& block) {
        if (block.direction != ByteDirection::Received) {
            return;
        }
        formatter.AddBlock(block.bytes.data(), block.bytes.size(), block.timeUs);
    });
}

}  // namespace zarnel
