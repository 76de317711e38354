#include "display/plotfeed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/formats.h"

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
    if (forget_.load(std::memory_order_relaxed)) {
        std::lock_guard hold(intakeLock_);
        if (forget_.exchange(false, std::memory_order_relaxed)) {
            seriesIndex_.clear();
        }
    }
    // Acquire: pairs with the window's store before it joined the bus.
    if (const std::int32_t restart = restart_.exchange(0, std::memory_order_acquire)) {
        pipeline_.Forget();
        skipLine_ = restart == 2;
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
    LineFraming framing;
    framing.silenceMs = silenceMs_.load(std::memory_order_relaxed);
    framing.breakByte = breakByte_.load(std::memory_order_relaxed);
    // A coloured log's escapes are no part of its fields' names or values.
    framing.ansiColours = text;
    LineRules rules = LineRules::Of(settings_, framing);
    if (text && formatIndex != kFormatText) {
        // The lines TEXT would make; another format's column count counts
        // units of that format, so such lines end only by CR, the break
        // byte or a silence.
        MonitorSettings asText = settings_;
        asText.formatIndex = kFormatText;
        asText.columns = 0;
        rules = LineRules::Of(asText, framing);
    }
    // Text is read a byte at a time, and a value needs its format's whole
    // unit (FLOAT's four bytes), whatever a damaged settings file says.
    const FormatInfo* format = FindFormat(rules.formatIndex);
    if (format != nullptr && format->fixedUnitLengthIndex) {
        rules.unitLength = UnitLength(*format->fixedUnitLengthIndex);
    }
    lines_.text = text;
    lines_.formatIndex = rules.formatIndex;
    lines_.wantsUnits = !text;
    // One character past the bound tells a line that was longer.
    lines_.lineLimit = text ? kMaxLineChars + 1 : 0;
    static_cast<void>(pipeline_.Feed(rules, data, length, timeUs, lines_));
    Publish();
}

std::string& PlotFeed::PlotLines::StartLine(std::int64_t timeUs) {
    line_.clear();
    lineTimeUs_ = timeUs;
    column_ = 0;
    return line_;
}

void PlotFeed::PlotLines::EndLine(LineEnd /*why*/) {
    if (std::exchange(feed_.skipLine_, false) || !text) {
        return;
    }
    std::string_view line = line_;
    if (line.size() > kMaxLineChars) {
        // Only whole fields: what follows the last separator may be a
        // number cut short.
        line = line.substr(0, kMaxLineChars);
        const std::size_t separator = line.find_last_of(",; \t");
        line = line.substr(0, separator == std::string_view::npos ? 0 : separator);
        ++feed_.blockLong_;
    }
    feed_.fields_.clear();
    if (ParsePlotFields(line, feed_.fields_) == 0) {
        ++feed_.blockSkipped_;
        return;
    }
    for (const PlotField& field : feed_.fields_) {
        feed_.Add(field.series, lineTimeUs_, field.value);
    }
}

void PlotFeed::PlotLines::UnitTaken(std::span<const std::uint8_t> bytes, std::uint32_t raw,
                                    std::int64_t timeUs) {
    if (feed_.skipLine_) {
        return;
    }
    double value = 0;
    if (formatIndex == kFormatDec) {
        const unsigned bits = 8 * static_cast<unsigned>(bytes.size());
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
        feed_.Add(std::to_string(column_ + 1), timeUs, value);
    }
    ++column_;
}

void PlotFeed::Add(const std::string& series, std::int64_t timeUs, double value) {
    auto it = seriesIndex_.find(series);
    if (it == seriesIndex_.end()) {
        if (seriesIndex_.size() >= kMaxSeries) {
            ++blockPast_;
            return;
        }
        it = seriesIndex_.emplace(series, static_cast<std::uint32_t>(seriesIndex_.size())).first;
        blockNames_.push_back(series);
    }
    blockSamples_.push_back({it->second, timeUs, value});
}

void PlotFeed::Break() {
    // A line cut by the port's reopening still counts as a line, as the
    // view shows it.
    static_cast<void>(pipeline_.Break(lines_));
}

void PlotFeed::PortReopened(std::int64_t /*openedUs*/) {
    Break();
    Publish();
}

void PlotFeed::Publish() {
    if (blockSamples_.empty() && blockNames_.empty() && blockSkipped_ == 0 && blockLong_ == 0 &&
        blockPast_ == 0) {
        return;
    }
    {
        std::lock_guard hold(intakeLock_);
        if (forget_.exchange(false, std::memory_order_relaxed)) {
            // This block's samples were numbered before the series went.
            seriesIndex_.clear();
            blockSamples_.clear();
            blockNames_.clear();
            blockSkipped_ = 0;
            blockLong_ = 0;
            blockPast_ = 0;
            return;
        }
        samplesMade_.fetch_add(blockSamples_.size(), std::memory_order_relaxed);
        for (std::string& name : blockNames_) {
            intake_.newSeries.push_back(std::move(name));
        }
        intake_.skippedLines += blockSkipped_;
        intake_.longLines += blockLong_;
        intake_.pastSeries += blockPast_;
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
    blockLong_ = 0;
    blockPast_ = 0;
}

void PlotFeed::ForgetSeries() {
    std::lock_guard hold(intakeLock_);
    intake_.Clear();
    forget_.store(true, std::memory_order_relaxed);
}

void PlotFeed::Restart(bool midStream) {
    restart_.store(midStream ? 2 : 1, std::memory_order_release);
}

void PlotFeed::Take(PlotIntake& into) {
    into.Clear();
    std::lock_guard hold(intakeLock_);
    std::swap(into, intake_);
}

}  // namespace zarnel
