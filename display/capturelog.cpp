#include "display/capturelog.h"

#include <cstdint>
#include <cstring>

#include "display/textdecode.h"

namespace zarnel {

namespace {

constexpr char kSentMarker[] = ">> ";

// A line only needs decoding when it holds a byte above ASCII (TEXT, the
// character column); the rest is ASCII already. Looked at eight bytes at a
// time, so a line of ASCII, the common case, costs a few instructions.
bool IsAscii(const std::string& line) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const char* at = line.data();
    const char* const end = at + line.size();
    std::uint64_t any = 0;
    for (; end - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        any |= word;
    }
    for (; at < end; ++at) {
        any |= static_cast<unsigned char>(*at);
    }
    return (any & kHighBits) == 0;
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

void CaptureLog::Reopened(std::int64_t openedUs, std::string& out) {
    receivedLines_.out = &out;
    static_cast<void>(received_.Reopened(receivedLines_, openedUs));
    sent_.Forget();
    sent_.SetOpenedUs(openedUs);
}

}  // namespace zarnel
