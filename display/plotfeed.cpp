#include "display/plotfeed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "core/formats.h"
#include "display/formats/displayformats.h"

namespace zarnel {

PlotFeed::PlotFeed(const MonitorSettings& settings, std::size_t intakeBound)
    : settings_(settings), intakeBound_(intakeBound) {}

void PlotFeed::SetFraming(const LineFraming& framing) {
    silenceMs_.store(framing.SilenceMsApplied(), std::memory_order_relaxed);
    breakByte_.store(framing.BreakByteApplied(), std::memory_order_relaxed);
}

void PlotFeed::SetSource(PlotSource source) {
    source_.store(static_cast<std::int32_t>(source), std::memory_order_relaxed);
}

PlotSource PlotFeed::Source() const {
    return static_cast<PlotSource>(source_.load(std::memory_order_relaxed));
}

void PlotFeed::Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                      std::int64_t timeUs) {
    if (direction != ByteDirection::Received || length == 0) {
        return;
    }
    const std::int32_t formatIndex = settings_.formatIndex;
    const PlotSource source = Source();
    const bool text = source == PlotSource::TextFields ||
                      (source == PlotSource::Automatic && formatIndex == kFormatText);
    if (text != textMode_) {
        // Half a line of the other reading means nothing in this one.
        Break();
        textMode_ = text;
    }
    blockTimeUs_ = timeUs;
    framer_.NoteBlock(timeUs,
                      static_cast<std::int64_t>(silenceMs_.load(std::memory_order_relaxed)) * 1000);
    const std::int32_t breakByte = breakByte_.load(std::memory_order_relaxed);
    if (text) {
        // The view's TEXT lines; in another format its column count counts
        // units of that format, so text lines end only by CR, the break
        // byte or a silence.
        const std::int32_t columns =
            formatIndex == kFormatText ? ColumnsShown(kFormatText, settings_.columns) : 0;
        FeedText(data, length, columns, breakByte);
    } else {
        FeedUnits(data, length, formatIndex);
    }
    Publish();
}

void PlotFeed::FeedText(const std::uint8_t* data, std::size_t length, std::int32_t columns,
                        std::int32_t breakByte) {
    // Bytes the format shows as themselves (but the break byte) just go on
    // the open line.
    const auto plain = [columns, breakByte](std::uint8_t byte) {
        return static_cast<std::int32_t>(byte) != breakByte && TextShowsAsItself(byte, columns);
    };
    for (std::size_t i = 0; i < length; ++i) {
        // Most bytes of a line take the path below one by one to the same
        // end: a run of them goes on the open line at once.
        if (lineOpen_) {
            const auto room = static_cast<std::size_t>(framer_.RoomOnOpenLine(columns));
            std::size_t run = 0;
            while (run < room && i + run < length && plain(data[i + run])) {
                ++run;
            }
            if (run != 0) {
                const std::size_t kept =
                    line_.size() < kMaxLineChars ? std::min(run, kMaxLineChars - line_.size()) : 0;
                line_.append(reinterpret_cast<const char*>(data + i), kept);
                framer_.TakeOnOpenLine(static_cast<std::int32_t>(run));
                if (framer_.LineFull(columns)) {
                    EndTextLine();
                }
                i += run;
                if (i == length) {
                    break;
                }
            }
        }
        const std::uint8_t byte = data[i];
        const std::span<const std::uint8_t> bytes(&data[i], 1);
        const Unit unit{bytes, byte, byte, columns};
        framer_.NoteUnitStart();
        if (framer_.DropsAfterEnd(byte == breakByte && ShowsNothing(RenderText, unit))) {
            continue;
        }
        if (framer_.BeginUnit(columns) != LineStep::Continue) {
            if (lineOpen_) {
                EndTextLine();
            }
            line_.clear();
            lineOpen_ = true;
        }
        bool ends = false;
        if (line_.size() < kMaxLineChars) {
            ends = RenderText(unit, line_) == LineAction::End;
        } else {
            std::string rest;
            ends = RenderText(unit, rest) == LineAction::End;
        }
        if (framer_.EndUnit(ends, bytes, breakByte) || framer_.LineFull(columns)) {
            EndTextLine();
        }
    }
}

void PlotFeed::EndTextLine() {
    lineOpen_ = false;
    fields_.clear();
    if (ParsePlotFields(line_, fields_) == 0) {
        ++blockSkipped_;
        return;
    }
    const std::int64_t timeUs = framer_.LineTimeUs();
    for (const PlotField& field : fields_) {
        Add(field.series, timeUs, field.value);
    }
}

void PlotFeed::FeedUnits(const std::uint8_t* data, std::size_t length, std::int32_t formatIndex) {
    const FormatInfo* format = FindFormat(formatIndex);
    const std::size_t unitLength = format != nullptr && format->fixedUnitLengthIndex
                                       ? UnitLength(*format->fixedUnitLengthIndex)
                                       : UnitLength(settings_.unitLengthIndex);
    const bool reverse = settings_.reverseBytes != 0;
    const std::int32_t columns = ColumnsShown(formatIndex, settings_.columns);
    const std::int32_t breakByte = breakByte_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < length; ++i) {
        if (unitFill_ == 0) {
            framer_.NoteUnitStart();
            unitTimeUs_ = blockTimeUs_;
        }
        unit_[unitFill_++] = data[i];
        if (unitFill_ < unitLength) {
            continue;
        }
        unitFill_ = 0;
        const std::span<const std::uint8_t> bytes(unit_.data(), unitLength);
        (void)framer_.DropsAfterEnd(false);
        if (framer_.BeginUnit(columns) != LineStep::Continue) {
            column_ = 0;
        }
        const std::uint32_t raw = UnitValue(bytes, reverse);
        double value = 0;
        if (formatIndex == kFormatDec) {
            const unsigned bits = 8 * static_cast<unsigned>(unitLength);
            std::uint32_t extended = raw;
            if (bits < 32 && (raw & (1u << (bits - 1))) != 0) {
                extended |= ~((1u << bits) - 1);
            }
            value = static_cast<double>(static_cast<std::int32_t>(extended));
        } else if (formatIndex == kFormatFloat) {
            value = static_cast<double>(std::bit_cast<float>(raw));
        } else {
            value = static_cast<double>(raw);
        }
        if (std::isfinite(value)) {
            Add(std::to_string(column_ + 1), unitTimeUs_, value);
        }
        ++column_;
        (void)framer_.EndUnit(false, bytes, breakByte);
    }
}

void PlotFeed::Add(const std::string& series, std::int64_t timeUs, double value) {
    auto [it, added] =
        seriesIndex_.try_emplace(series, static_cast<std::uint32_t>(seriesIndex_.size()));
    if (added) {
        blockNames_.push_back(series);
    }
    blockSamples_.push_back({it->second, timeUs, value});
}

void PlotFeed::Break() {
    // A line cut by the port's reopening still counts as a line, as the
    // view shows it.
    if (lineOpen_) {
        EndTextLine();
    }
    line_.clear();
    lineOpen_ = false;
    unitFill_ = 0;
    column_ = 0;
    (void)framer_.Break();
}

void PlotFeed::PortReopened() {
    Break();
    Publish();
}

void PlotFeed::Publish() {
    if (blockSamples_.empty() && blockNames_.empty() && blockSkipped_ == 0) {
        return;
    }
    samplesMade_.fetch_add(blockSamples_.size(), std::memory_order_relaxed);
    {
        std::lock_guard hold(intakeLock_);
        for (std::string& name : blockNames_) {
            intake_.newSeries.push_back(std::move(name));
        }
        intake_.skippedLines += blockSkipped_;
        const std::size_t room =
            intake_.samples.size() < intakeBound_ ? intakeBound_ - intake_.samples.size() : 0;
        const std::size_t taken = std::min(room, blockSamples_.size());
        intake_.samples.insert(intake_.samples.end(), blockSamples_.begin(),
                               blockSamples_.begin() + static_cast<std::ptrdiff_t>(taken));
        intake_.dropped += blockSamples_.size() - taken;
    }
    blockSamples_.clear();
    blockNames_.clear();
    blockSkipped_ = 0;
}

void PlotFeed::Take(PlotIntake& into) {
    into.Clear();
    std::lock_guard hold(intakeLock_);
    std::swap(into, intake_);
}

}  // namespace zarnel
