#include "display/linepipeline.h"

#include <algorithm>
#include <cstring>

#include "core/formats.h"

namespace zarnel {

LineRules LineRules::Of(const MonitorSettings& settings, const LineFraming& framing,
                        bool stampAlways) {
    LineRules rules;
    rules.formatIndex = settings.formatIndex;
    rules.unitLength = UnitLength(settings.unitLengthIndex);
    rules.columns = ColumnsShown(settings.formatIndex, settings.columns);
    rules.reverse = settings.reverseBytes != 0;
    rules.breakByte = framing.BreakByteApplied();
    rules.silenceUs = static_cast<std::int64_t>(framing.SilenceMsApplied()) * 1000;
    rules.dumpWidth = framing.charColumn ? DumpUnitWidth(settings.formatIndex, rules.unitLength) : 0;
    rules.stamps = stampAlways || framing.timestamps;
    rules.floatShortest = framing.floatShortest;
    rules.stampMode = framing.timestampMode;
    return rules;
}

LineRules LineRules::Unframed(std::string_view lineMarker) const {
    LineRules rules = *this;
    rules.breakByte = -1;
    rules.silenceUs = 0;
    rules.marker = lineMarker;
    return rules;
}

void LinePipeline::PrepareTable(const LineRules& rules, UnitRenderer render) {
    const bool eligible = rules.unitLength == 1 && rules.dumpWidth == 0 && render != RenderUnknown;
    if (!eligible) {
        table_.clear();
        tableMade_ = false;
        return;
    }
    if (tableMade_ && tableRules_.formatIndex == rules.formatIndex &&
        tableRules_.columns == rules.columns && tableRules_.breakByte == rules.breakByte) {
        return;
    }
    table_.assign(256, RenderedByte{});
    std::string text;
    for (std::size_t value = 0; value < table_.size(); ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const Unit unit{std::span<const std::uint8_t>(&byte, 1), byte, byte, rules.columns};
        text.clear();
        const bool ends = render(unit, text) == LineAction::End;
        if (text.size() > table_[value].text.size()) {
            table_.clear();  // no format renders a byte this long; go the general way
            tableMade_ = false;
            return;
        }
        RenderedByte& rendered = table_[value];
        std::copy(text.begin(), text.end(), rendered.text.begin());
        rendered.length = static_cast<std::uint8_t>(text.size());
        rendered.formatEnds = ends;
        rendered.holdsBreak = rules.breakByte == static_cast<std::int32_t>(value);
        rendered.showsNothing = ShowsNothing(render, unit);
        rendered.plain = !rendered.formatEnds && !rendered.holdsBreak && !rendered.showsNothing;
    }
    tableRules_ = rules;
    tableMade_ = true;
}

std::string& LinePipeline::Start(const LineRules& rules, LineOutput& out) {
    const std::int64_t timeUs = framer_.LineTimeUs();
    std::string& line = out.StartLine(timeUs);
    if (rules.stamps) {
        line.append(stamp_.Of(rules.stampMode, timeUs));
    } else {
        stamp_.Pass(timeUs);
    }
    line.append(rules.marker);
    if (rules.dumpWidth != 0) {
        dump_.Open(line, rules.dumpWidth, rules.columns);
    } else {
        dump_.Close();
    }
    lineOpen_ = true;
    return line;
}

void LinePipeline::End(LineEnd why, LineOutput& out) {
    lineOpen_ = false;
    dump_.Close();
    out.EndLine(why);
}

LinePipeline::Fed LinePipeline::Feed(const LineRules& rules, const std::uint8_t* data,
                                     std::size_t length, std::int64_t timeUs, LineOutput& out) {
    Fed fed;
    if (length == 0) {
        return fed;
    }
    framer_.NoteBlock(timeUs, rules.silenceUs);
    const UnitRenderer render = RendererFor(rules.formatIndex, rules.floatShortest);
    PrepareTable(rules, render);
    if (!table_.empty() && fill_ == 0) {
        fed = FeedTable(rules, data, length, timeUs, out);
        fed_ += length;
        return fed;
    }
    // A shorter unit length set while a unit was half built leaves at most
    // three bytes stored; the next byte then completes the unit at once.
    fill_ = std::min(fill_, unit_.size() - 1);
    std::string* open = nullptr;
    const auto openLine = [&]() -> std::string& {
        if (open == nullptr) {
            open = &out.OpenLine();
        }
        return *open;
    };
    for (std::size_t at = 0; at < length; ++at) {
        if (fill_ == 0) {
            framer_.NoteUnitStart();
            unitTimeUs_ = timeUs;
            unitStart_ = fed_ + at;
        }
        const std::uint8_t byte = data[at];
        unit_[fill_] = byte;
        if (++fill_ < rules.unitLength) {
            continue;
        }
        fill_ = 0;
        fed.anyUnit = true;
        const std::span<const std::uint8_t> bytes(unit_.data(), rules.unitLength);
        const Unit unit{bytes, UnitValue(bytes, rules.reverse), byte, rules.columns};
        const bool holdsBreak = LineFramer::Holds(bytes, rules.breakByte);
        const bool nothing = ShowsNothing(render, unit);
        if (framer_.DropsAfterEnd(holdsBreak && nothing)) {
            continue;
        }
        if (nothing && !holdsBreak && framer_.StartsLine(rules.columns)) {
            framer_.SkipUnit();
            continue;
        }
        if (framer_.BeginUnit(rules.columns) != LineStep::Continue) {
            if (lineOpen_) {
                End(LineEnd::Silence, out);
            }
            open = &Start(rules, out);
            fed.linesChanged = true;
        }
        std::string& line = openLine();
        bool ends = false;
        if (dump_.IsOpen()) {
            unitText_.clear();
            ends = render(unit, unitText_) == LineAction::End;
            dump_.Add(line, unitText_, bytes);
        } else if (line.size() < out.lineLimit) {
            ends = render(unit, line) == LineAction::End;
        } else {
            unitText_.clear();
            ends = render(unit, unitText_) == LineAction::End;
        }
        if (out.wantsUnits) {
            out.UnitTaken(bytes, unit.value, unitTimeUs_);
        }
        if (framer_.EndUnitAs(ends, holdsBreak)) {
            End(LineEnd::ByItsUnit, out);
            open = nullptr;
            fed.linesChanged = true;
        } else if (framer_.LineFull(rules.columns)) {
            End(LineEnd::Full, out);
            open = nullptr;
        }
    }
    fed_ += length;
    return fed;
}

LinePipeline::Fed LinePipeline::FeedTable(const LineRules& rules, const std::uint8_t* data,
                                          std::size_t length, std::int64_t timeUs,
                                          LineOutput& out) {
    Fed fed;
    fed.anyUnit = true;
    unitTimeUs_ = timeUs;
    std::string* open = nullptr;
    // Text gathers here and goes onto the line a few hundred characters at
    // a time: appending a unit's few characters at a time costs more than
    // rendering them.
    char chunk[512];
    std::size_t used = 0;
    const auto flush = [&] {
        if (used == 0) {
            return;
        }
        if (open == nullptr) {
            open = &out.OpenLine();
        }
        const std::size_t room =
            open->size() < out.lineLimit ? out.lineLimit - open->size() : 0;
        open->append(chunk, std::min(used, room));
        used = 0;
    };
    const auto add = [&](const RenderedByte& rendered) {
        if (used + rendered.text.size() > sizeof chunk) {
            flush();
        }
        // The whole array is copied (a fixed size copies fastest); only its
        // length counts.
        std::memcpy(chunk + used, rendered.text.data(), rendered.text.size());
        used += rendered.length;
    };
    const std::int32_t columns = rules.columns;
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint8_t byte = data[at];
        const RenderedByte& rendered = table_[byte];
        framer_.NoteUnitStart();
        unitStart_ = fed_ + at;
        if (framer_.DropsAfterEnd(rendered.holdsBreak && rendered.showsNothing)) {
            continue;
        }
        if (rendered.showsNothing && !rendered.holdsBreak && framer_.StartsLine(columns)) {
            framer_.SkipUnit();
            continue;
        }
        if (framer_.BeginUnit(columns) != LineStep::Continue) {
            if (lineOpen_) {
                flush();
                End(LineEnd::Silence, out);
            }
            open = &Start(rules, out);
            fed.linesChanged = true;
        }
        add(rendered);
        if (out.wantsUnits) {
            out.UnitTaken(std::span<const std::uint8_t>(&data[at], 1), byte, unitTimeUs_);
        }
        if (framer_.EndUnitAs(rendered.formatEnds, rendered.holdsBreak)) {
            flush();
            End(LineEnd::ByItsUnit, out);
            open = nullptr;
            fed.linesChanged = true;
            continue;
        }
        if (!out.wantsUnits) {
            // The bytes that only go on this line, as far as it has room:
            // a flood of them costs a look-up and a copy each.
            const std::size_t room = std::min(framer_.PlainRoom(columns), length - at - 1);
            std::size_t run = 0;
            for (; run < room; ++run) {
                const RenderedByte& next = table_[data[at + 1 + run]];
                if (!next.plain) {
                    break;
                }
                add(next);
            }
            framer_.TakePlain(run);
            at += run;
            unitStart_ = fed_ + at;
        }
        if (framer_.LineFull(columns)) {
            flush();
            End(LineEnd::Full, out);
            open = nullptr;
        }
    }
    flush();
    return fed;
}

bool LinePipeline::Break(LineOutput& out) {
    fill_ = 0;
    return EndLineHere(out);
}

bool LinePipeline::EndLineHere(LineOutput& out) {
    const bool wasOpen = framer_.Break();
    if (lineOpen_) {
        End(LineEnd::Cut, out);
    }
    return wasOpen;
}

bool LinePipeline::Reopened(LineOutput& out, std::int64_t openedUs) {
    const bool wasOpen = Break(out);
    stamp_.Opened(openedUs);
    return wasOpen;
}

void LinePipeline::Forget() {
    stamp_.ForgetPrevious();
    framer_.Break();
    fill_ = 0;
    lineOpen_ = false;
    dump_.Close();
}

}  // namespace zarnel
