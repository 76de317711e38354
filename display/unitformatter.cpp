#include "display/unitformatter.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "display/formats/displayformats.h"

namespace zarnel {

namespace {

// At least one line is always kept, so dropping lines never empties more
// than the buffer holds.
std::size_t RowsKept(std::int32_t rows) {
    return static_cast<std::size_t>(std::max<std::int32_t>(rows, 1));
}

}  // namespace

UnitFormatter::UnitFormatter(const MonitorSettings& settings, ByteCounter& bytesRead,
                             ByteCounter& bytesWritten, RepaintSink& sink)
    : settings(settings), bytesRead(bytesRead), bytesWritten(bytesWritten), sink(sink) {}

void UnitFormatter::AddByte(std::uint8_t byte) {
    AddBytes(&byte, 1);
}

void UnitFormatter::AddBlock(const std::uint8_t* data, std::size_t length, std::int64_t timeUs) {
    NoteBlockTime(timeUs);
    AddBytes(data, length);
}

LineRules UnitFormatter::RulesNow() const {
    return LineRules::Of(settings, Framing());
}

std::string& UnitFormatter::ViewLines::StartLine(std::int64_t /*timeUs*/) {
    lines_.MakeRoom(rows);
    return lines_.PushBack();
}

void UnitFormatter::ViewLines::EndLine(LineEnd why) {
    // A full line, or one a silence ended, stays as the last line until the
    // next one starts; one its unit ended makes room for the next now.
    if (why == LineEnd::ByItsUnit || (why == LineEnd::Cut && roomAtCut)) {
        lines_.MakeRoom(rows);
    }
}

void UnitFormatter::AddBytes(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    // The display settings are read once a block: a change applies from the
    // next block on, and a block is rendered in one set of them.
    const LineRules rules = RulesNow();
    LinePipeline::Fed fed;
    Rect lastLine;
    {
        std::lock_guard lock(linesLock);
        viewLines_.rows = RowsKept(settings.rows);
        fed = pipeline_.Feed(rules, data, length, blockTimeUs_, viewLines_);
        lastLine = lastLineRect;
    }

    // One request a block that completed a unit: the whole view when a line
    // was started, dropped or ended, else the last line and the status
    // line's counters above it (the coalescer keeps their union anyway).
    if (fed.linesChanged) {
        sink.RequestRepaint();
    } else if (fed.anyUnit) {
        sink.RequestRepaint(Rect{0, 0, lastLine.right, lastLine.bottom});
    }
}

void UnitFormatter::BreakUnit() {
    bool started = false;
    {
        std::lock_guard lock(linesLock);
        viewLines_.rows = RowsKept(settings.rows);
        started = pipeline_.Break(viewLines_);
    }
    if (started) {
        sink.RequestRepaint();
    }
}

void UnitFormatter::PortOpened(std::int64_t openedUs) {
    bool started = false;
    {
        std::lock_guard lock(linesLock);
        viewLines_.rows = RowsKept(settings.rows);
        started = pipeline_.Reopened(viewLines_, openedUs);
    }
    if (started) {
        sink.RequestRepaint();
    }
}

void UnitFormatter::SetOpenedUs(std::int64_t openedUs) {
    std::lock_guard lock(linesLock);
    pipeline_.SetOpenedUs(openedUs);
}

void UnitFormatter::EndLoadedLine() {
    std::lock_guard lock(linesLock);
    viewLines_.roomAtCut = false;
    static_cast<void>(pipeline_.Break(viewLines_));
    viewLines_.roomAtCut = true;
}

void UnitFormatter::Reset() {
    std::lock_guard lock(linesLock);
    pipeline_.Forget();
    lines.Clear();
    bytesRead.store(0, std::memory_order_relaxed);
    bytesWritten.store(0, std::memory_order_relaxed);
}

// --- Line framing ---

void UnitFormatter::SetFraming(const LineFraming& framing) {
    showTimestamps_.store(framing.timestamps, std::memory_order_relaxed);
    silenceMs_.store(framing.SilenceMsApplied(), std::memory_order_relaxed);
    breakByte_.store(framing.BreakByteApplied(), std::memory_order_relaxed);
    charColumn_.store(framing.charColumn, std::memory_order_relaxed);
    floatShortest_.store(framing.floatShortest, std::memory_order_relaxed);
    timestampMode_.store(framing.timestampMode, std::memory_order_relaxed);
    ansiColours_.store(framing.ansiColours, std::memory_order_relaxed);
}

LineFraming UnitFormatter::Framing() const {
    LineFraming framing{
        showTimestamps_.load(std::memory_order_relaxed), silenceMs_.load(std::memory_order_relaxed),
        breakByte_.load(std::memory_order_relaxed), charColumn_.load(std::memory_order_relaxed),
        floatShortest_.load(std::memory_order_relaxed),
        timestampMode_.load(std::memory_order_relaxed)};
    framing.ansiColours = ansiColours_.load(std::memory_order_relaxed);
    return framing;
}

void UnitFormatter::NoteBlockTime(std::int64_t timeUs) {
    blockTimeUs_ = timeUs;
}

void UnitFormatter::TakeStateOf(UnitFormatter& rendered) {
    std::scoped_lock lock(linesLock, rendered.linesLock);
    lines.Clear();
    lines.TakeAll(rendered.lines);
    // Lines to come count from the open of the port they come from, not
    // from whatever the rendered bytes came after.
    const std::optional<std::int64_t> opened = pipeline_.OpenedUs();
    pipeline_ = rendered.pipeline_;
    if (opened) {
        pipeline_.SetOpenedUs(*opened);
    }
}

namespace {

// What starts every line of sent bytes, so they never pass for received ones.
constexpr std::string_view kEchoMark = ">> ";

// An echo of a large pass gives the lock back now and then, so that the
// window can paint meanwhile.
constexpr std::size_t kEchoUnitsPerLock = 256;

}  // namespace

std::string& UnitFormatter::StartEchoLine(std::size_t rows) {
    lines.MakeRoom(rows);
    std::string& line = lines.PushBack();
    line.append(kEchoMark);
    return line;
}

std::string& UnitFormatter::StartEchoLineInPlace() {
    std::string& line = lines.back();
    line.assign(kEchoMark);
    return line;
}

std::optional<std::uint64_t> UnitFormatter::TakeRewrittenLine() {
    return std::exchange(rewrittenLine_, std::nullopt);
}

void UnitFormatter::EchoSent(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    const std::size_t unitLength = UnitLength(settings.unitLengthIndex);
    const bool reverse = settings.reverseBytes != 0;
    const std::int32_t formatIndex = settings.formatIndex;
    const std::int32_t columns = ColumnsShown(formatIndex, settings.columns);
    const std::size_t rows = RowsKept(settings.rows);
    const UnitRenderer render =
        RendererFor(formatIndex, floatShortest_.load(std::memory_order_relaxed));
    const std::size_t dumpWidth =
        charColumn_.load(std::memory_order_relaxed) ? DumpUnitWidth(formatIndex, unitLength) : 0;

    DumpLine dump;
    bool lineOpen = false;
    std::int32_t unitsOnLine = 0;
    std::size_t at = 0;
    // A received line still open moves below the echo, whole, and goes on
    // there: the echo's lines take its place, as a log capture writes the
    // sent lines before the received line they came in the middle of.
    std::optional<std::string> received;
    std::vector<StyleRun> receivedRuns;
    bool firstEchoLine = true;
    while (at < length) {
        std::lock_guard lock(linesLock);
        // A clear between two holds took the echo line and the received
        // one along.
        if (lines.empty()) {
            lineOpen = false;
            received.reset();
            receivedRuns.clear();
        }
        for (std::size_t n = 0; n < kEchoUnitsPerLock && at < length; ++n) {
            const std::size_t size = std::min(unitLength, length - at);
            const std::span<const std::uint8_t> bytes(data + at, size);
            at += size;
            echoUnitText.clear();
            const LineAction action = render(
                Unit{bytes, UnitValue(bytes, reverse), bytes[size - 1], columns}, echoUnitText);
            if (echoUnitText.empty() && action == LineAction::Continue) {
                continue;  // a line feed in TEXT shows nothing, not even a line
            }
            if (!lineOpen || (columns != 0 && unitsOnLine >= columns)) {
                const bool inPlace = std::exchange(firstEchoLine, false) &&
                                     pipeline_.LineOpen() && !lines.empty();
                if (inPlace) {
                    received = std::move(lines.back());
                    receivedRuns = lines.TakeBackRuns();
                    rewrittenLine_ = lines.FirstSerial() + lines.size() - 1;
                }
                std::string& line = inPlace ? StartEchoLineInPlace() : StartEchoLine(rows);
                if (dumpWidth != 0) {
                    dump.Open(line, dumpWidth, columns);
                }
                lineOpen = true;
                unitsOnLine = 0;
            }
            if (dump.IsOpen()) {
                dump.Add(lines.back(), echoUnitText, bytes);
            } else {
                lines.back().append(echoUnitText);
            }
            ++unitsOnLine;
            if (action == LineAction::End) {
                lineOpen = false;
            }
        }
    }
    {
        std::lock_guard lock(linesLock);
        lines.MakeRoom(rows);
        viewLines_.rows = rows;
        if (received && pipeline_.LineOpen() && !lines.empty()) {
            // The received line goes on below the echo, in its style.
            lines.PushBack() = std::move(*received);
            if (!receivedRuns.empty()) {
                lines.BackRuns() = std::move(receivedRuns);
            }
        } else {
            // Received bytes go on below, on a line of their own, with
            // room made for it as after any finished line.
            pipeline_.EndLineHere(viewLines_);
        }
    }
    sink.RequestRepaint();
}

}  // namespace zarnel
