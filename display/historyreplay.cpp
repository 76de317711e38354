#include "display/historyreplay.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/formats.h"
#include "core/historywalk.h"
#include "display/formats/displayformats.h"
#include "display/lineframer.h"

namespace zarnel {

namespace {

// Where a line starts: its received-byte index, and the record that holds
// its first byte (for a walk of the history that renders from there).
struct LineStart {
    std::uint64_t index = 0;
    HistoryPlace record;
};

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

    // Indexes count from index on.
    void StartAt(std::uint64_t index) { index_ = index; }

    // The received block (or piece of one) whose bytes come next, and the
    // record it belongs to.
    void Block(const HistoryBlock& block, const HistoryPlace& record = {}) {
        framer_.NoteBlock(block.timeUs, silenceUs_);
        for (const std::uint8_t byte : block.bytes) {
            if (fill_ == 0) {
                unitStart_ = LineStart{index_, record};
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

    // Where the oldest line kept starts; with no line, where a unit half
    // built starts, else the end (at end).
    [[nodiscard]] LineStart FirstKept(const HistoryPlace& end = {}) const {
        if (size_ > 0) {
            return ring_[head_];
        }
        return fill_ > 0 ? unitStart_ : LineStart{index_, end};
    }

  private:
    void Unit(std::uint8_t lastByte) {
        const std::span<const std::uint8_t> unit(unit_.data(), unitLength_);
        // The line feed TEXT shows nothing of, as the format decides it.
        if (framer_.DropsAfterEnd(endsAtCr_ && lastByte == 10 &&
                                  LineFramer::Holds(unit, breakByte_))) {
            return;
        }
        const LineStep step = framer_.BeginUnit(columns_);
        if (step == LineStep::EndAndStart) {
            MakeRoom();
        }
        if (step != LineStep::Continue) {
            ring_[(head_ + size_) % rows_] = unitStart_;
            ++size_;
        }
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

    std::vector<LineStart> ring_;  // line starts, oldest at head_
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t index_ = 0;
    LineStart unitStart_;
    std::size_t fill_ = 0;
    std::array<std::uint8_t, 4> unit_{};
    LineFramer framer_;
};

}  // namespace

std::uint64_t ReceivedBytesNeeded(const MonitorSettings& settings, const LineFraming& framing) {
    const LineStarts starts(settings, framing);
    return starts.CountOnly() ? starts.TailNeeded() : 0;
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
        from = starts.FirstKept().index;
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

// The settings, framing and counters a rendering's formatter refers to.
struct HistoryRendering::Parts {
    Parts(const MonitorSettings& shown, const LineFraming& lineFraming)
        : settings(shown), framing(lineFraming) {}
    struct : RepaintSink {
        void RequestRepaint() override {}
        void RequestRepaint(const Rect&) override {}
    } nowhere;
    MonitorSettings settings;
    LineFraming framing;
    ByteCounter noRead{0};
    ByteCounter noWritten{0};
};

HistoryRendering::HistoryRendering(const MonitorSettings& shown, const LineFraming& framing,
                                   std::size_t sliceBytes)
    : sliceBytes_(sliceBytes), parts_(std::make_unique<Parts>(shown, framing)) {}

HistoryRendering::~HistoryRendering() = default;

bool HistoryRendering::Render(const ReceiveHistory& history, JobControl* control) {
    for (;;) {
        switch (RenderOnce(history, control)) {
            case Try::Done:
                return true;
            case Try::Stopped:
                return false;
            case Try::Again:
                break;
        }
    }
}

HistoryRendering::Try HistoryRendering::RenderOnce(const ReceiveHistory& history,
                                                   JobControl* control) {
    const auto stopped = [control] { return control != nullptr && control->Cancelled(); };
    if (stopped()) {
        return Try::Stopped;
    }
    formatter_ = std::make_unique<UnitFormatter>(parts_->settings, parts_->noRead,
                                                 parts_->noWritten, parts_->nowhere);
    formatter_->SetFraming(parts_->framing);
    LineStarts starts(parts_->settings, parts_->framing);
    const HistorySpan span = history.Span(starts.CountOnly() ? starts.TailNeeded() : 0);
    const HistoryPlace& end = span.end;
    // The first walk's length and the second's, for progress.
    std::uint64_t firstLength = 0;
    LineStart from;
    if (starts.CountOnly()) {
        const std::uint64_t received = end.receivedBefore - span.begin.receivedBefore;
        from = LineStart{span.begin.receivedBefore + starts.CountedStart(received), span.tail};
    } else {
        firstLength = end.pos - span.begin.pos;
        std::optional<HistoryWalk> walk(std::in_place, history, span.begin, end, sliceBytes_);
        starts.StartAt(span.begin.receivedBefore);
        for (;;) {
            const HistoryWalk::Step step = walk->Next([&](const HistoryPiece& piece) {
                if (piece.block.direction == ByteDirection::Received) {
                    starts.Block(piece.block, piece.record);
                }
            });
            if (step == HistoryWalk::Step::Done) {
                break;
            }
            if (stopped()) {
                return Try::Stopped;
            }
            if (step == HistoryWalk::Step::Lost) {
                // The worker gave up the oldest records: the lines start
                // anew where the history now starts, unless it has given up
                // everything up to the end or was cleared or replaced.
                const HistorySpan now = history.Span();
                if (now.begin.generation != end.generation || now.begin.pos > end.pos) {
                    return Try::Again;
                }
                starts = LineStarts(parts_->settings, parts_->framing);
                starts.StartAt(now.begin.receivedBefore);
                walk.emplace(history, now.begin, end, sliceBytes_);
                continue;
            }
            if (control != nullptr) {
                control->SetProgress(walk->Walked(), 2 * firstLength);
            }
        }
        from = starts.FirstKept(end);
    }

    HistoryWalk walk(history, from.record, end, sliceBytes_);
    for (;;) {
        const HistoryWalk::Step step = walk.Next([&](const HistoryPiece& piece) {
            if (piece.block.direction != ByteDirection::Received) {
                return;
            }
            const std::uint64_t index = piece.record.receivedBefore + piece.offset;
            const std::span<const std::uint8_t> bytes = piece.block.bytes;
            if (index + bytes.size() > from.index) {
                const std::size_t skip =
                    from.index > index ? static_cast<std::size_t>(from.index - index) : 0;
                formatter_->AddBlock(bytes.data() + skip, bytes.size() - skip, piece.block.timeUs);
            }
        });
        if (step == HistoryWalk::Step::Done) {
            break;
        }
        if (step == HistoryWalk::Step::Lost) {
            return Try::Again;
        }
        if (stopped()) {
            return Try::Stopped;
        }
        if (control != nullptr) {
            control->SetProgress(firstLength + walk.Walked(), firstLength + walk.Length());
        }
    }
    end_ = end;
    if (control != nullptr) {
        control->SetProgress(1, 1);
    }
    return Try::Done;
}

bool HistoryRendering::CatchUp(const ReceiveHistory& history, JobControl* control) {
    const HistoryPlace now = history.Span().end;
    if (now == end_) {
        return true;
    }
    if (now.generation != end_.generation || formatter_ == nullptr) {
        return false;
    }
    HistoryWalk walk(history, end_, now, sliceBytes_);
    for (;;) {
        const HistoryWalk::Step step = walk.Next([&](const HistoryPiece& piece) {
            if (piece.block.direction == ByteDirection::Received) {
                formatter_->AddBlock(piece.block.bytes.data(), piece.block.bytes.size(),
                                     piece.block.timeUs);
            }
        });
        if (step == HistoryWalk::Step::Done) {
            end_ = now;
            return true;
        }
        if (step == HistoryWalk::Step::Lost || (control != nullptr && control->Cancelled())) {
            return false;
        }
    }
}

void RenderHistory(const ReceiveHistory& history, const MonitorSettings& settings,
                   UnitFormatter& fresh, std::size_t sliceBytes) {
    HistoryRendering rendering(settings, fresh.Framing(), sliceBytes);
    static_cast<void>(rendering.Render(history));
    fresh.TakeStateOf(rendering.formatter());
}

}  // namespace zarnel
