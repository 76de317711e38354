#include "display/capturelog.h"

#include <algorithm>

#include "display/textdecode.h"

namespace zarnel {

namespace {

constexpr char kSentMarker[] = ">> ";

// A line only needs decoding when it holds a byte above ASCII (TEXT, the
// character column); the rest is ASCII already.
bool IsAscii(const std::string& line) {
    return std::none_of(line.begin(), line.end(),
                        [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

}  // namespace

CaptureLog::CaptureLog(const MonitorSettings& display, TextEncoding encoding,
                       const LineFraming& framing, bool stampAlways)
    : encoding_(encoding),
      receivedRules_(LineRules::Of(display, framing, stampAlways)),
      sentRules_(receivedRules_.Unframed(kSentMarker)) {}

void CaptureLog::LogLines::EndLine(LineEnd /*why*/) {
    if (IsAscii(line_)) {
        *out += line_;
    } else {
        decoded_.clear();
        AppendDecoded(line_, encoding_, decoded_);
        AppendUtf8(decoded_, *out);
    }
    out->push_back('\n');
    line_.clear();
}

void CaptureLog::AddReceived(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                             std::string& out) {
    receivedLines_.out = &out;
    static_cast<void>(received_.Feed(receivedRules_, data, length, timeUs, receivedLines_));
}

void CaptureLog::AddSent(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                         std::string& out) {
    sentLines_.out = &out;
    static_cast<void>(sent_.Feed(sentRules_, data, length, timeUs, sentLines_));
    static_cast<void>(sent_.Break(sentLines_));
}

void CaptureLog::Finish(std::string& out) {
    receivedLines_.out = &out;
    static_cast<void>(received_.Break(receivedLines_));
}

void CaptureLog::BreakReceived(std::string& out) {
    Finish(out);
}

}  // namespace zarnel
