#include "display/capturelog.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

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

void AppendUtf8(const std::u16string& text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// The log's formatters keep two lines: the one being built and the one
// it just ended, which is written before it is dropped.
MonitorSettings LogSettings(const MonitorSettings& display) {
    MonitorSettings settings = display;
    settings.rows = 2;
    return settings;
}

}  // namespace

CaptureLog::Stream::Stream(CaptureLog& log)
    : formatter(log.settings_, log.readCount_, log.writeCount_, log.noRepaint_) {}

CaptureLog::CaptureLog(const MonitorSettings& display, TextEncoding encoding)
    : settings_(LogSettings(display)),
      encoding_(encoding),
      // The formatter reads any stored length index as 1 to 4 bytes.
      unitLength_(
          static_cast<std::size_t>(std::clamp<std::int32_t>(display.unitLengthIndex, 0, 3)) + 1),
      received_(*this),
      sent_(*this) {}

void CaptureLog::AddReceived(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                             std::string& out) {
    Feed(received_, data, length, timeUs, "", out);
}

void CaptureLog::AddSent(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                         std::string& out) {
    Feed(sent_, data, length, timeUs, kSentMarker, out);
    if (sent_.lineOpen) {
        auto lock = sent_.formatter.LockLines();
        AppendLine(sent_.formatter.Lines()[sent_.formatter.Lines().size() - 1], sent_.lineTimeUs,
                   kSentMarker, out);
    }
    sent_.lineOpen = false;
    sent_.unitFill = 0;
    sent_.formatter.BreakUnit();
}

void CaptureLog::Finish(std::string& out) {
    if (received_.lineOpen) {
        auto lock = received_.formatter.LockLines();
        const LineBuffer& lines = received_.formatter.Lines();
        AppendLine(lines[lines.size() - 1], received_.lineTimeUs, "", out);
    }
    received_.lineOpen = false;
}

void CaptureLog::Feed(Stream& stream, const std::uint8_t* data, std::size_t length,
                      std::int64_t timeUs, const char* marker, std::string& out) {
    for (std::size_t i = 0; i < length; ++i) {
        if (stream.unitFill == 0) {
            stream.unitTimeUs = timeUs;
        }
        stream.formatter.AddByte(data[i]);
        if (++stream.unitFill < unitLength_) {
            continue;
        }
        stream.unitFill = 0;
        // A completed unit either went onto the open line or started the
        // next one, which ends the open line for good.
        auto lock = stream.formatter.LockLines();
        const LineBuffer& lines = stream.formatter.Lines();
        if (lines.empty()) {
            continue;
        }
        const std::uint64_t newest = lines.FirstSerial() + lines.size() - 1;
        if (stream.lineOpen && newest == stream.lineSerial) {
            continue;
        }
        if (stream.lineOpen) {
            AppendLine(lines[lines.size() - 2], stream.lineTimeUs, marker, out);
        }
        stream.lineSerial = newest;
        stream.lineTimeUs = stream.unitTimeUs;
        stream.lineOpen = true;
    }
}

void CaptureLog::AppendLine(const std::string& line, std::int64_t timeUs, const char* marker,
                            std::string& out) {
    AppendTime(timeUs, out);
    out += marker;
    if (IsAscii(line)) {
        out += line;
    } else {
        decoded_.clear();
        AppendDecoded(line, encoding_, decoded_);
        AppendUtf8(decoded_, out);
    }
    out.push_back('\n');
}

void CaptureLog::AppendTime(std::int64_t timeUs, std::string& out) {
    constexpr std::int64_t kUsPerSecond = 1000000;
    // Rounds towards the past, also before 1970, so the milliseconds are
    // never negative.
    std::int64_t second = timeUs / kUsPerSecond;
    if (timeUs % kUsPerSecond < 0) {
        --second;
    }
    const auto millis = static_cast<unsigned>((timeUs - second * kUsPerSecond) / 1000);
    if (second != cachedSecond_) {
        const auto seconds = static_cast<time_t>(second);
        tm local{};
        if (::localtime_r(&seconds, &local) == nullptr) {
            local = tm{};
        }
        std::snprintf(cachedTime_, sizeof cachedTime_, "%02u:%02u:%02u",
                      static_cast<unsigned>(local.tm_hour) % 100U,
                      static_cast<unsigned>(local.tm_min) % 100U,
                      static_cast<unsigned>(local.tm_sec) % 100U);
        cachedSecond_ = second;
    }
    char fraction[6];
    std::snprintf(fraction, sizeof fraction, ".%03u ", millis % 1000U);
    out.append(cachedTime_, 8);
    out.append(fraction, 5);
}

}  // namespace zarnel
