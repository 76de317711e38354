#include "display/historyreplay.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/formats.h"
#include "core/historywalk.h"
#include "display/formats/displayformats.h"
#include "display/linepipeline.h"

namespace zarnel {

namespace {

// Where a line starts: its received-byte index, and the record that holds
// its first byte (for a walk of the history that renders from there).
struct LineStart {
    std::uint64_t index = 0;
    HistoryPlace record;
};

// The received-byte index at which each of the kept lines starts, as the
// view's line pipeline cuts them (its text is thrown away as it comes),
// and of the line before them: rendered from there, the first kept line's
// time since the previous line is the live one's (the line before drops
// out of the rendering's rows as it does out of the view's).
class LineStarts final : LineOutput {
  public:
    LineStarts(const MonitorSettings& settings, const LineFraming& framing)
        : rules_(LineRules::Of(settings, framing)),
          rows_(static_cast<std::size_t>(std::max<std::int32_t>(settings.rows, 1)) + 1) {
        rules_.stamps = false;
        lineLimit = 0;
        ring_.resize(rows_);
    }

    // Whether the line ends depend on anything but the byte count: only
    // TEXT without a column count ends a line by itself (a CR).
    [[nodiscard]] bool CountOnly() const {
        const bool endsByFormat = rules_.formatIndex == kFormatText && rules_.columns == 0;
        return !endsByFormat && rules_.silenceUs <= 0 && rules_.breakByte < 0 &&
               rules_.columns > 0;
    }

    // Where the kept lines start when CountOnly(), for received bytes in all.
    [[nodiscard]] std::uint64_t CountedStart(std::uint64_t received) const {
        const std::uint64_t units = received / rules_.unitLength;
        const auto columns = static_cast<std::uint64_t>(rules_.columns);
        const std::uint64_t made = (units + columns - 1) / columns;
        const std::uint64_t kept = std::min<std::uint64_t>(made, rows_);
        return (made - kept) * columns * rules_.unitLength;
    }

    // The newest received bytes that hold the kept lines when CountOnly():
    // rows whole lines and a partial one.
    [[nodiscard]] std::uint64_t TailNeeded() const {
        const std::uint64_t line = static_cast<std::uint64_t>(rules_.columns) * rules_.unitLength;
        return (rows_ + 1) * line;
    }

    // Indexes count from index on.
    void StartAt(std::uint64_t index) { base_ = index; }

    // The received block (or piece of one) whose bytes come next, and the
    // record it belongs to.
    void Block(const HistoryBlock& block, const HistoryPlace& record) {
        // A unit spans at most four pieces: the record of its first byte is
        // among the last four.
        pieces_[piecesSeen_ % pieces_.size()] = Piece{fed_, record};
        ++piecesSeen_;
        static_cast<void>(
            pipeline_.Feed(rules_, block.bytes.data(), block.bytes.size(), block.timeUs, *this));
        fed_ += block.bytes.size();
    }

    // Where the oldest line kept starts; with no line, where a unit half
    // built starts, else the end (at end).
    [[nodiscard]] LineStart FirstKept(const HistoryPlace& end) const {
        if (size_ > 0) {
            return ring_[head_];
        }
        return pipeline_.UnitPending() ? UnitStart() : LineStart{base_ + fed_, end};
    }

  private:
    struct Piece {
        std::uint64_t start = 0;  // the index of its first byte, from base_
        HistoryPlace record;
    };

    [[nodiscard]] LineStart UnitStart() const {
        const std::uint64_t index = pipeline_.UnitStartIndex();
        HistoryPlace record;
        const std::size_t known = std::min(piecesSeen_, pieces_.size());
        for (std::size_t back = 1; back <= known; ++back) {
            const Piece& piece = pieces_[(piecesSeen_ - back) % pieces_.size()];
            if (piece.start <= index) {
                record = piece.record;
                break;
            }
        }
        return LineStart{base_ + index, record};
    }

    std::string& StartLine(std::int64_t /*timeUs*/) override {
        while (size_ >= rows_) {
            Pop();
        }
        ring_[(head_ + size_) % rows_] = UnitStart();
        ++size_;
        scratch_.clear();
        return scratch_;
    }
    std::string& OpenLine() override { return scratch_; }
    void EndLine(LineEnd why) override {
        // As the view: room is made for the next line at once when a unit
        // ended the line, else when the next one starts.
        if (why == LineEnd::ByItsUnit || why == LineEnd::Cut) {
            while (size_ >= rows_) {
                Pop();
            }
        }
    }
    void Pop() {
        head_ = (head_ + 1) % rows_;
        --size_;
    }

    LineRules rules_;
    std::size_t rows_;
    LinePipeline pipeline_;
    std::string scratch_;
    std::vector<LineStart> ring_;  // line starts, oldest at head_
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t fed_ = 0;
    std::array<Piece, 4> pieces_{};
    std::size_t piecesSeen_ = 0;
};

}  // namespace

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
    if (openedUs_) {
        formatter_->SetOpenedUs(*openedUs_);
    }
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
