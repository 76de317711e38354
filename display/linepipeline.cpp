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
    // TEXT is the one format whose units are the characters a sequence is
    // written in.
    rules.ansi = framing.ansiColours && settings.formatIndex == kFormatText &&
                 rules.unitLength == 1 && rules.dumpWidth == 0;
    rules.keepEscapes = rules.ansi && framing.keepEscapes;
    const std::uint32_t back = settings.backColor;  // 0x00BBGGRR
    rules.darkBackground =
        IsDarkColour((back & 0xFF) << 16 | (back & 0xFF00) | ((back >> 16) & 0xFF));
    return rules;
}

LineRules LineRules::Unframed(std::string_view lineMarker) const {
    LineRules rules = *this;
    rules.breakByte = -1;
    rules.silenceUs = 0;
    rules.marker = lineMarker;
    // Sent bytes are shown as they are: the echo does not read sequences.
    rules.ansi = false;
    rules.keepEscapes = false;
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
        tableRules_.columns == rules.columns && tableRules_.breakByte == rules.breakByte &&
        tableRules_.ansi == rules.ansi) {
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
        // ESC starts a sequence: the one byte that leaves the plain runs.
        rendered.plain = !rendered.formatEnds && !rendered.holdsBreak && !rendered.showsNothing &&
                         !(rules.ansi && value == AnsiParser::kEsc);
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
    if (!pendingEscapes_.empty()) {
        line.append(pendingEscapes_);
        pendingEscapes_.clear();
    }
    runOpen_ = false;
    styleShown_ = TextStyle{};
    if (rules.ansi && !ansi_.Style().IsPlain()) {
        RestyleFrom(line.size(), out);
    }
    if (rules.dumpWidth != 0) {
        dump_.Open(line, rules.dumpWidth, rules.columns);
    } else {
        dump_.Close();
    }
    lineOpen_ = true;
    return line;
}

void LinePipeline::CloseRun(std::size_t offset, LineOutput& out) {
    if (!runOpen_) {
        return;
    }
    runOpen_ = false;
    std::vector<StyleRun>* runs = out.OpenRuns();
    if (runs == nullptr || runs->empty()) {
        return;
    }
    runs->back().end = offset;
    if (runs->back().begin >= offset) {
        runs->pop_back();
    }
}

void LinePipeline::RestyleFrom(std::size_t offset, LineOutput& out) {
    const TextStyle& style = ansi_.Style();
    CloseRun(offset, out);
    styleShown_ = style;
    if (style.IsPlain()) {
        return;
    }
    std::vector<StyleRun>* runs = out.OpenRuns();
    if (runs == nullptr) {
        return;
    }
    if (!runs->empty() && runs->back().end == offset && runs->back().style == style) {
        runs->back().end = LineOutput::kRunOpen;  // the same style again goes on
    } else {
        runs->push_back(StyleRun{offset, LineOutput::kRunOpen, style});
    }
    runOpen_ = true;
}

void LinePipeline::End(LineEnd why, LineOutput& out) {
    if (runOpen_) {
        CloseRun(out.OpenLine().size(), out);
    }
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
    if (rules.ansi) {
        ansi_.SetDarkBackground(rules.darkBackground);
        // A unit half built in a longer unit length before means nothing
        // to sequences read a byte at a time.
        fill_ = 0;
    } else if (ansi_.InSequence() || !ansi_.Style().IsPlain()) {
        // Turned off: the bytes show as they are from here on.
        ForgetEscapes();
        if (lineOpen_ && runOpen_) {
            CloseRun(out.OpenLine().size(), out);
        }
    }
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
    const auto openLine = [&]() -> std::string& {
        if (open == nullptr) {
            open = &out.OpenLine();
        }
        return *open;
    };
    const auto flush = [&] {
        if (used == 0) {
            return;
        }
        std::string& line = openLine();
        const std::size_t room = line.size() < out.lineLimit ? out.lineLimit - line.size() : 0;
        line.append(chunk, std::min(used, room));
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
    // One byte as a unit; false when its line has ended or it showed
    // nothing, so no plain bytes can follow it onto the line.
    const auto unit = [&](const std::uint8_t* byte, std::uint64_t index) {
        const RenderedByte& rendered = table_[*byte];
        framer_.NoteUnitStart();
        unitStart_ = std::exchange(escapesBefore_, false) ? escapesStart_ : index;
        if (framer_.DropsAfterEnd(rendered.holdsBreak && rendered.showsNothing)) {
            return false;
        }
        if (rendered.showsNothing && !rendered.holdsBreak && framer_.StartsLine(columns)) {
            framer_.SkipUnit();
            return false;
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
            out.UnitTaken(std::span<const std::uint8_t>(byte, 1), *byte, unitTimeUs_);
        }
        if (framer_.EndUnitAs(rendered.formatEnds, rendered.holdsBreak)) {
            flush();
            End(LineEnd::ByItsUnit, out);
            open = nullptr;
            fed.linesChanged = true;
            return false;
        }
        return true;
    };
    const auto endIfFull = [&] {
        if (framer_.LineFull(columns)) {
            flush();
            End(LineEnd::Full, out);
            open = nullptr;
        }
    };
    // A sequence is complete: its style goes on from here, and a log that
    // keeps escapes gets its bytes.
    const auto completed = [&] {
        if (!escapesBefore_) {
            escapesBefore_ = true;
            escapesStart_ = heldStart_;
        }
        if (rules.keepEscapes) {
            const std::span<const std::uint8_t> sequence = ansi_.Sequence();
            std::string* text = &pendingEscapes_;
            if (lineOpen_) {
                flush();
                text = &openLine();
            } else if (pendingEscapes_.size() > kPendingEscapesMax) {
                // Only sequences and no text: a log keeps the text,
                // not an endless run of colour changes before it.
                pendingEscapes_.clear();
            }
            text->append(reinterpret_cast<const char*>(sequence.data()),
                         sequence.size());
        }
        if (ansi_.Style() != styleShown_) {
            if (lineOpen_) {
                flush();
                RestyleFrom(openLine().size(), out);
            } else {
                styleShown_ = ansi_.Style();
            }
        }
    };
    // A byte of an escape sequence, or one that starts it.
    const auto escape = [&](std::uint8_t byte, std::uint64_t index) {
        for (;;) {
            const bool starts = !ansi_.InSequence();
            switch (ansi_.Take(byte)) {
                case AnsiParser::Step::Show:
                    if (unit(&byte, index)) {
                        endIfFull();
                    }
                    return;
                case AnsiParser::Step::Held:
                    if (starts) {
                        heldStart_ = index;
                    }
                    return;
                case AnsiParser::Step::Done:
                    completed();
                    return;
                case AnsiParser::Step::Release: {
                    // The bytes held back are text after all, as TEXT
                    // renders them without sequences.
                    const std::span<const std::uint8_t> text = ansi_.Released();
                    for (std::size_t i = 0; i < text.size(); ++i) {
                        if (unit(&text[i], heldStart_ + i)) {
                            endIfFull();
                        }
                    }
                    heldStart_ += text.size();  // a sequence begun inside them goes on
                    continue;                   // the byte itself, afresh
                }
            }
            return;
        }
    };
    const bool ansi = rules.ansi;
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint8_t byte = data[at];
        if (ansi && (byte == AnsiParser::kEsc || ansi_.InSequence())) {
            // A CSI whole in the block, the usual colour change, at once.
            const std::size_t whole = ansi_.InSequence()
                                          ? 0
                                          : AnsiParser::WholeCsiLength(data + at, length - at);
            if (whole != 0) {
                heldStart_ = fed_ + at;
                ansi_.TakeWholeCsi(data + at, whole);
                completed();
                at += whole - 1;
                continue;
            }
            escape(byte, fed_ + at);
            continue;
        }
        if (!unit(&data[at], fed_ + at)) {
            continue;
        }
        if (!out.wantsUnits) {
            // The bytes that only go on this line, as far as it has room:
            // a flood of them costs a look-up and a copy each. A colour
            // change whole in the block is taken on the way.
            const std::size_t room = framer_.PlainRoom(columns);
            std::size_t run = 0;
            std::size_t next = at + 1;
            std::size_t last = at;
            while (next < length && run < room) {
                const RenderedByte& rendered = table_[data[next]];
                if (rendered.plain) {
                    add(rendered);
                    last = next++;
                    ++run;
                    continue;
                }
                const std::size_t whole = ansi && data[next] == AnsiParser::kEsc
                                              ? AnsiParser::WholeCsiLength(data + next, length - next)
                                              : 0;
                if (whole == 0) {
                    break;
                }
                heldStart_ = fed_ + next;
                ansi_.TakeWholeCsi(data + next, whole);
                completed();
                escapesBefore_ = false;  // inside a line: no line starts at them
                next += whole;
            }
            framer_.TakePlain(run);
            at = next - 1;
            unitStart_ = fed_ + last;
        }
        endIfFull();
    }
    flush();
    return fed;
}

bool LinePipeline::Break(LineOutput& out) {
    fill_ = 0;
    // Colours and a sequence half read belong to the device before.
    ForgetEscapes();
    return EndLineHere(out);
}

void LinePipeline::ForgetEscapes() {
    ansi_.Reset();
    styleShown_ = TextStyle{};
    escapesBefore_ = false;
    pendingEscapes_.clear();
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
    runOpen_ = false;
    ForgetEscapes();
    dump_.Close();
}

}  // namespace zarnel
