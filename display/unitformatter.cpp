#include "display/unitformatter.h"

#include <algorithm>
#include <span>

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

void UnitFormatter::AddBytes(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    // The display settings are read once a block: a change applies from the
    // next block on, and a block is rendered in one set of them.
    const std::size_t unitLength = UnitLength(settings.unitLengthIndex);
    const std::int32_t formatIndex = settings.formatIndex;
    const std::int32_t columns = ColumnsShown(formatIndex, settings.columns);
    const std::size_t rows = RowsKept(settings.rows);
    const bool reverse = settings.reverseBytes != 0;
    const UnitRenderer render = RendererFor(formatIndex);
    const std::int32_t breakByte = breakByte_.load(std::memory_order_relaxed);
    const std::size_t dumpWidth =
        charColumn_.load(std::memory_order_relaxed) ? DumpUnitWidth(formatIndex, unitLength) : 0;

    // A shorter unit length set while a unit was half built leaves at most
    // three bytes stored; the next byte then completes the unit at once.
    std::int32_t filled = fillCount.load(std::memory_order_relaxed);
    filled = std::min<std::int32_t>(filled, static_cast<std::int32_t>(unitBytes.size()) - 1);

    bool repaintAll = false;
    bool anyUnit = false;
    Rect lastLine;
    {
        std::lock_guard lock(linesLock);
        for (std::size_t at = 0; at < length; ++at) {
            if (filled == 0) {
                framer_.NoteUnitStart();
            }
            const std::uint8_t byte = data[at];
            unitBytes[static_cast<std::size_t>(filled)] = byte;
            if (static_cast<std::size_t>(++filled) < unitLength) {
                continue;
            }
            filled = 0;
            anyUnit = true;
            const std::span<const std::uint8_t> bytes(unitBytes.data(), unitLength);
            const Unit unit{bytes, UnitValue(bytes, reverse), byte, columns};
            if (framer_.DropsAfterEnd(breakByte >= 0 && LineFramer::Holds(bytes, breakByte) &&
                                      ShowsNothing(render, unit))) {
                continue;
            }
            const LineStep step = framer_.BeginUnit(columns);
            if (step == LineStep::EndAndStart) {
                lines.MakeRoom(rows);
            }
            if (step != LineStep::Continue) {
                std::string& line = lines.PushBack();
                PrefixTime(line);
                if (dumpWidth != 0) {
                    dump_.Open(line, dumpWidth, columns);
                } else {
                    dump_.Close();
                }
                repaintAll = true;
            }
            bool formatEnded = false;
            if (dump_.IsOpen()) {
                unitText_.clear();
                formatEnded = render(unit, unitText_) == LineAction::End;
                dump_.Add(lines.back(), unitText_, bytes);
            } else {
                formatEnded = render(unit, lines.back()) == LineAction::End;
            }
            if (framer_.EndUnit(formatEnded, unit.bytes, breakByte)) {
                repaintAll = true;
                lines.MakeRoom(rows);
            }
        }
        fillCount.store(filled, std::memory_order_relaxed);
        lastLine = lastLineRect;
    }

    // One request a block that completed a unit: the whole view when a line
    // was started, dropped or ended, else the last line and the status
    // line's counters above it (the coalescer keeps their union anyway).
    if (repaintAll) {
        sink.RequestRepaint();
    } else if (anyUnit) {
        sink.RequestRepaint(Rect{0, 0, lastLine.right, lastLine.bottom});
    }
}

void UnitFormatter::BreakUnit() {
    fillCount.store(0, std::memory_order_relaxed);
    bool started = false;
    {
        std::lock_guard lock(linesLock);
        if (framer_.Break()) {
            // The next unit starts a line, so room is made for it as a
            // filled line would have made it.
            const std::size_t rows = RowsKept(settings.rows);
            lines.MakeRoom(rows);
            started = true;
        }
    }
    if (started) {
        sink.RequestRepaint();
    }
}

void UnitFormatter::Reset() {
    std::lock_guard lock(linesLock);
    framer_.Break();
    fillCount.store(0, std::memory_order_relaxed);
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
}

LineFraming UnitFormatter::Framing() const {
    return LineFraming{
        showTimestamps_.load(std::memory_order_relaxed), silenceMs_.load(std::memory_order_relaxed),
        breakByte_.load(std::memory_order_relaxed), charColumn_.load(std::memory_order_relaxed)};
}

void UnitFormatter::NoteBlockTime(std::int64_t timeUs) {
    const std::int64_t silenceUs =
        static_cast<std::int64_t>(silenceMs_.load(std::memory_order_relaxed)) * 1000;
    framer_.NoteBlock(timeUs, silenceUs);
}

// Called with linesLock held, once per line.
void UnitFormatter::PrefixTime(std::string& line) {
    if (showTimestamps_.load(std::memory_order_relaxed)) {
        line.append(stamp_.Of(framer_.LineTimeUs()));
    }
}

void UnitFormatter::TakeStateOf(UnitFormatter& rendered) {
    {
        std::scoped_lock lock(linesLock, rendered.linesLock);
        lines.Clear();
        lines.TakeAll(rendered.lines);
        framer_ = rendered.framer_;
        dump_ = rendered.dump_;
    }
    unitBytes = rendered.unitBytes;
    fillCount.store(rendered.fillCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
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

void UnitFormatter::EchoSent(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    const std::size_t unitLength = UnitLength(settings.unitLengthIndex);
    const bool reverse = settings.reverseBytes != 0;
    const std::int32_t formatIndex = settings.formatIndex;
    const std::int32_t columns = ColumnsShown(formatIndex, settings.columns);
    const std::size_t rows = RowsKept(settings.rows);
    const UnitRenderer render = RendererFor(formatIndex);
    const std::size_t dumpWidth =
        charColumn_.load(std::memory_order_relaxed) ? DumpUnitWidth(formatIndex, unitLength) : 0;

    DumpLine dump;
    bool lineOpen = false;
    std::int32_t unitsOnLine = 0;
    std::size_t at = 0;
    while (at < length) {
        std::lock_guard lock(linesLock);
        // A clear between two holds took the echo line along.
        lineOpen = lineOpen && !lines.empty();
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
                std::string& line = StartEchoLine(rows);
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
        // Received bytes go on below, on a line of their own, with room
        // made for it as after any finished line.
        lines.MakeRoom(rows);
        framer_.Break();
    }
    sink.RequestRepaint();
}

}  // namespace zarnel
