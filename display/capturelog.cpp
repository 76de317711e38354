#include "display/capturelog.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "display/formats/displayformats.h"
#include "display/textdecode.h"

namespace zarnel {

namespace {

constexpr char kSentMarker[] = ">> ";

// A line only needs decoding when it holds a byte above ASCII (TEXT);
// the other formats write ASCII only.
bool IsAscii(const std::string& line) {
    return std::none_of(line.begin(), line.end(),
                        [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

}  // namespace

CaptureLog::CaptureLog(const MonitorSettings& display, TextEncoding encoding,
                       const LineFraming& framing, bool stampAlways)
    : settings_(display),
      encoding_(encoding),
      stamped_(stampAlways || framing.timestamps),
      silenceUs_(static_cast<std::int64_t>(framing.SilenceMsApplied()) * 1000),
      breakByte_(framing.BreakByteApplied()),
      dumpWidth_(framing.charColumn
                     ? DumpUnitWidth(display.formatIndex, UnitLength(display.unitLengthIndex))
                     : 0) {
    const std::int32_t formatIndex = settings_.formatIndex;
    const UnitRenderer render = RendererFor(formatIndex);
    // RenderUnknown replaces the line rather than appending to it, and a
    // UTF-8 sequence spans units: those take the general path.
    if (settings_.unitLengthIndex > 0 || render == RenderUnknown || dumpWidth_ != 0 ||
        (formatIndex == 0 && encoding_ != TextEncoding::Latin1)) {
        return;
    }
    const std::int32_t columns = ColumnsShown(formatIndex, settings_.columns);
    std::vector<RenderedByte> table(256);
    std::string text;
    for (std::size_t value = 0; value < table.size(); ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        text.clear();
        const Unit unit{std::span<const std::uint8_t>(&byte, 1), byte, byte, columns};
        const bool ends = render(unit, text) == LineAction::End;
        std::string written;
        if (IsAscii(text)) {
            written = text;
        } else if (encoding_ == TextEncoding::Latin1) {
            decoded_.clear();
            AppendDecoded(text, encoding_, decoded_);
            AppendUtf8(decoded_, written);
        } else {
            return;
        }
        if (written.size() > table[value].text.size()) {
            return;
        }
        std::copy(written.begin(), written.end(), table[value].text.begin());
        table[value].length = static_cast<std::uint8_t>(written.size());
        table[value].endsLine = ends;
        table[value].formatEnds = ends;
        table[value].emptyBreak = false;
    }
    byteTable_ = std::move(table);
    receivedTable_ = byteTable_;
    if (breakByte_ >= 0) {
        const auto byte = static_cast<std::uint8_t>(breakByte_);
        RenderedByte& rendered = receivedTable_[byte];
        rendered.endsLine = true;
        rendered.emptyBreak = ShowsNothing(
            render, Unit{std::span<const std::uint8_t>(&byte, 1), byte, byte, columns});
    }
}

void CaptureLog::AddReceived(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                             std::string& out) {
    // Silence is measured between received blocks, sent ones between them
    // or not, as the view measures it.
    received_.framer.NoteBlock(timeUs, silenceUs_);
    if (byteTable_.empty()) {
        Feed(received_, data, length, "", out);
    } else {
        FeedBytes(received_, receivedTable_, data, length, timeUs, "", out);
    }
}

void CaptureLog::AddSent(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                         std::string& out) {
    sent_.framer.NoteBlock(timeUs, 0);
    if (byteTable_.empty()) {
        Feed(sent_, data, length, kSentMarker, out);
    } else {
        FeedBytes(sent_, byteTable_, data, length, timeUs, kSentMarker, out);
    }
    if (sent_.lineOpen) {
        EndLine(sent_, kSentMarker, out);
    }
    sent_.unitFill = 0;
    sent_.framer.Break();
}

void CaptureLog::Finish(std::string& out) {
    if (received_.lineOpen) {
        EndLine(received_, "", out);
    }
}

void CaptureLog::BreakReceived(std::string& out) {
    Finish(out);
    received_.unitFill = 0;
    received_.framer.Break();
}

void CaptureLog::FeedBytes(Stream& stream, const std::vector<RenderedByte>& table,
                           const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                           const char* marker, std::string& out) {
    const std::int32_t columns = ColumnsShown(settings_.formatIndex, settings_.columns);
    // The open line is written straight into out, its time first, and what
    // is still open at the block's end goes back into stream.line.
    std::size_t lineStart = out.size();
    if (stream.lineOpen) {
        out += stream.line;
    }
    // Everything (times, markers, text, line ends) gathers in chunk and goes
    // into out a few KiB at a time: appending a line's worth at a time
    // costs more than rendering it. lineStart counts chunk's bytes as if
    // they were in out already.
    char chunk[4096];
    std::size_t used = 0;
    const auto put = [&](const char* text, std::size_t size) {
        if (used + size > sizeof chunk) {
            out.append(chunk, used);
            used = 0;
        }
        std::memcpy(chunk + used, text, size);
        used += size;
    };
    const std::size_t markerLength = std::strlen(marker);
    for (std::size_t i = 0; i < length; ++i) {
        const RenderedByte& rendered = table[data[i]];
        stream.framer.NoteUnitStart();
        if (stream.framer.DropsAfterEnd(rendered.emptyBreak)) {
            continue;
        }
        if (stream.framer.BeginUnit(columns) != LineStep::Continue) {
            if (stream.lineOpen) {
                put("\n", 1);
            }
            lineStart = out.size() + used;
            if (stamped_) {
                const std::string_view time = stamp_.Of(timeUs);
                put(time.data(), time.size());
            }
            put(marker, markerLength);
            stream.lineOpen = true;
        }
        // The whole array is copied (a fixed size copies fastest); only
        // its length counts.
        if (used + rendered.text.size() > sizeof chunk) {
            out.append(chunk, used);
            used = 0;
        }
        std::memcpy(chunk + used, rendered.text.data(), rendered.text.size());
        used += rendered.length;
        // The table holds the break byte's line end already.
        if (stream.framer.EndUnitAs(rendered.formatEnds, rendered.endsLine) ||
            stream.framer.LineFull(columns)) {
            put("\n", 1);
            stream.lineOpen = false;
            lineStart = out.size() + used;
        }
    }
    out.append(chunk, used);
    if (stream.lineOpen) {
        stream.line.assign(out, lineStart);
        out.resize(lineStart);
    }
}

void CaptureLog::Feed(Stream& stream, const std::uint8_t* data, std::size_t length,
                      const char* marker, std::string& out) {
    // The settings are a private copy: read once a block, not once a unit.
    const std::size_t unitLength = UnitLength(settings_.unitLengthIndex);
    const bool reverse = settings_.reverseBytes != 0;
    const std::int32_t formatIndex = settings_.formatIndex;
    const std::int32_t columns = ColumnsShown(formatIndex, settings_.columns);
    const UnitRenderer render = RendererFor(formatIndex);
    // Only received lines are framed; a sent block ends its own lines.
    const bool framed = &stream == &received_;

    // Table text gathers here and goes onto the line in one copy: appending
    // a few characters at a time costs more than rendering them.
    char chunk[1024];
    std::size_t used = 0;
    auto flush = [&] {
        stream.line.append(chunk, used);
        used = 0;
    };
    for (std::size_t i = 0; i < length; ++i) {
        if (stream.unitFill == 0) {
            stream.framer.NoteUnitStart();
        }
        stream.unit[stream.unitFill++] = data[i];
        if (stream.unitFill < unitLength) {
            continue;
        }
        stream.unitFill = 0;
        const std::span<const std::uint8_t> bytes(stream.unit.data(), unitLength);
        if (stream.framer.DropsAfterEnd(framed && breakByte_ >= 0 &&
                                        LineFramer::Holds(bytes, breakByte_) &&
                                        ShowsNothing(render, Unit{bytes, 0, data[i], columns}))) {
            continue;
        }
        if (stream.framer.BeginUnit(columns) != LineStep::Continue) {
            flush();
            if (stream.lineOpen) {
                EndLine(stream, marker, out);
            }
            stream.line.clear();
            if (dumpWidth_ != 0) {
                stream.dump.Open(stream.line, dumpWidth_, columns);
            } else {
                stream.dump.Close();
            }
            stream.lineTimeUs = stream.framer.LineTimeUs();
            stream.lineOpen = true;
        }
        bool ends = false;
        if (stream.dump.IsOpen()) {
            const Unit unit{bytes, UnitValue(bytes, reverse), data[i], columns};
            flush();
            unitText_.clear();
            ends = render(unit, unitText_) == LineAction::End;
            stream.dump.Add(stream.line, unitText_, bytes);
        } else if (!byteTable_.empty()) {
            const RenderedByte& rendered = byteTable_[data[i]];
            if (used > sizeof chunk - rendered.text.size()) {
                flush();
            }
            std::memcpy(chunk + used, rendered.text.data(), rendered.text.size());
            used += rendered.length;
            ends = rendered.endsLine;
        } else {
            const Unit unit{bytes, UnitValue(bytes, reverse), data[i], columns};
            flush();
            ends = render(unit, stream.line) == LineAction::End;
        }
        if (stream.framer.EndUnit(ends, bytes, framed ? breakByte_ : -1) ||
            stream.framer.LineFull(columns)) {
            flush();
            EndLine(stream, marker, out);
        }
    }
    flush();
}

void CaptureLog::EndLine(Stream& stream, const char* marker, std::string& out) {
    stream.lineOpen = false;
    if (!byteTable_.empty()) {
        // Time, marker and text are all there already.
        out += stream.line;
        out.push_back('\n');
        return;
    }
    AppendTime(stream.lineTimeUs, out);
    out += marker;
    if (IsAscii(stream.line)) {
        out += stream.line;
    } else {
        decoded_.clear();
        AppendDecoded(stream.line, encoding_, decoded_);
        AppendUtf8(decoded_, out);
    }
    out.push_back('\n');
}

void CaptureLog::AppendTime(std::int64_t timeUs, std::string& out) {
    if (stamped_) {
        out.append(stamp_.Of(timeUs));
    }
}

}  // namespace zarnel
