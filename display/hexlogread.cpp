#include "display/hexlogread.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>
#include <vector>

#include "core/historytexts.h"
#include "display/dumpcolumn.h"
#include "display/textdecode.h"

namespace zarnel {

namespace {

constexpr std::string_view kSentMark = ">> ";
constexpr std::size_t kTimeLength = 13;  // "HH:MM:SS.mmm "

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool IsTime(std::string_view line) {
    if (line.size() < kTimeLength) {
        return false;
    }
    for (std::size_t i = 0; i < kTimeLength; ++i) {
        const char c = line[i];
        const bool ok = i == 2 || i == 5 ? c == ':'
                        : i == 8         ? c == '.'
                        : i == 12        ? c == ' '
                                         : IsDigit(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The lines of a log, one at a time, into the bytes they show.
class HexLogParser {
  public:
    explicit HexLogParser(bool reverse) : reverse_(reverse) {}

    // Appends the bytes of one line (without its line end) to out; false
    // when the line is not one of a HEX log.
    bool Line(std::string_view line, std::vector<std::uint8_t>& out) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        timed_ = IsTime(line);
        if (timed_) {
            const auto two = [&](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
            hour_ = two(0);
            minute_ = two(3);
            second_ = two(6);
            milli_ = two(9) * 10 + (line[11] - '0');
            line.remove_prefix(kTimeLength);
        }
        if (line.empty() || line.starts_with(kSentMark)) {
            return true;
        }
        const std::size_t first = out.size();
        std::size_t at = 0;
        while (at + 1 < line.size() && line[at] == ' ' && HexValue(line[at + 1]) >= 0) {
            std::size_t end = at + 1;
            while (end < line.size() && HexValue(line[end]) >= 0) {
                ++end;
            }
            const std::size_t digits = end - at - 1;
            if (width_ == 0 && digits % 2 == 0 && digits <= 8) {
                width_ = digits;
            }
            if (digits != width_) {
                return false;
            }
            const std::size_t unitStart = out.size();
            for (std::size_t d = at + 1; d < end; d += 2) {
                const int high = HexValue(line[d]);
                const int low = HexValue(line[d + 1]);
                binaryDigits_ = binaryDigits_ && high <= 1 && low <= 1;
                out.push_back(static_cast<std::uint8_t>(high << 4 | low));
            }
            if (reverse_) {
                std::reverse(out.begin() + static_cast<long>(unitStart), out.end());
            }
            at = end;
        }
        if (out.size() == first) {
            return false;  // no unit at all
        }
        return at == line.size() ||
               (width_ == 2 && IsColumn(line.substr(at), {out.data() + first, out.size() - first}));
    }

    // The units seen were all of 8 digits of 0 and 1.
    [[nodiscard]] bool LooksBinary() const { return width_ == 8 && binaryDigits_; }

    // The time of day of the line last read, when it had one.
    [[nodiscard]] bool Timed() const { return timed_; }
    [[nodiscard]] int Hour() const { return hour_; }
    [[nodiscard]] int Minute() const { return minute_; }
    [[nodiscard]] int Second() const { return second_; }
    [[nodiscard]] int Milli() const { return milli_; }

  private:
    // rest: the blanks before the column and the column, which shows
    // bytes in Latin-1 or in UTF-8 as the log decoded them.
    bool IsColumn(std::string_view rest, std::span<const std::uint8_t> bytes) {
        raw_.clear();
        for (const std::uint8_t byte : bytes) {
            raw_.push_back(DumpChar(byte));
        }
        for (const TextEncoding encoding : {TextEncoding::Latin1, TextEncoding::Utf8}) {
            decoded_.clear();
            AppendDecoded(raw_, encoding, decoded_);
            expected_.clear();
            AppendUtf8(decoded_, expected_);
            if (rest.size() < expected_.size() + kDumpSeparator.size() ||
                !rest.ends_with(expected_)) {
                continue;
            }
            const std::string_view blanks = rest.substr(0, rest.size() - expected_.size());
            if (blanks.find_first_not_of(' ') == std::string_view::npos) {
                return true;
            }
        }
        return false;
    }

    const bool reverse_;
    bool timed_ = false;
    int hour_ = 0, minute_ = 0, second_ = 0, milli_ = 0;
    std::size_t width_ = 0;  // digits a unit; 0 until the first
    bool binaryDigits_ = true;
    std::string raw_;
    std::u16string decoded_;
    std::string expected_;
};

// A log line holds the local time of day of its first byte, not the date:
// the date is the one that puts the line at or before the file's last
// change (the log's last line was written then), so a log that ran across
// midnight gets the day before for its lines before midnight. The epoch
// time of a second is worked out once, and lines come mostly in order.
class LineDates {
  public:
    explicit LineDates(std::int64_t lastChangeUs) : lastChangeUs_(lastChangeUs) {
        const time_t seconds = static_cast<time_t>(lastChangeUs / 1000000);
        localtime_r(&seconds, &day_);
    }

    [[nodiscard]] std::int64_t Of(int hour, int minute, int second, int milli) {
        if (hour != hour_ || minute != minute_ || second != second_) {
            hour_ = hour;
            minute_ = minute;
            second_ = second;
            secondUs_ = SecondUs(0);
            // A line a day ahead of the last change was written the day before.
            if (secondUs_ > lastChangeUs_ + kSlackUs) {
                secondUs_ = SecondUs(-1);
            }
        }
        return secondUs_ + static_cast<std::int64_t>(milli) * 1000;
    }

  private:
    static constexpr std::int64_t kSlackUs = 60 * 1000000LL;

    [[nodiscard]] std::int64_t SecondUs(int dayOffset) const {
        tm when = day_;
        when.tm_mday += dayOffset;
        when.tm_hour = hour_;
        when.tm_min = minute_;
        when.tm_sec = second_;
        when.tm_isdst = -1;
        return static_cast<std::int64_t>(mktime(&when)) * 1000000;
    }

    const std::int64_t lastChangeUs_;
    tm day_{};
    int hour_ = -1, minute_ = -1, second_ = -1;
    std::int64_t secondUs_ = 0;
};

std::string NotHexError(const std::string& name, std::uint64_t lineNumber) {
    std::string error = std::string(texts::kLogNotHex) + "\n" + name;
    if (lineNumber != 0) {
        error += ", line " + std::to_string(lineNumber);
    }
    return error;
}

}  // namespace

HistoryFileLoad ReadHexLog(const ReadableFile& file, const std::string& name, ReceiveHistory& into,
                           std::int64_t timeUs, bool reverse, JobControl* control) {
    HistoryFileLoad load;
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    HexLogParser parser(reverse);
    std::vector<char> piece(ReceiveHistory::kCopySlice);
    std::string partial;  // a line that a piece cut
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
    std::uint64_t lineNumber = 0;
    std::uint64_t total = 0;
    // The bytes gather while their lines share one time; a line of another
    // time starts a block of its own, so the lines keep their times.
    LineDates dates(static_cast<std::int64_t>(file.status.st_mtim.tv_sec) * 1000000 +
                    file.status.st_mtim.tv_nsec / 1000);
    std::int64_t bytesTimeUs = timeUs;
    const auto flush = [&] {
        for (std::size_t at = 0; at < bytes.size(); at += ReceiveHistory::kLoadBlock) {
            into.Record(ByteDirection::Received, bytes.data() + at,
                        std::min(ReceiveHistory::kLoadBlock, bytes.size() - at), bytesTimeUs);
        }
        total += bytes.size();
        bytes.clear();
    };
    std::vector<std::uint8_t> lineBytes;
    // One line into bytes, in its own time: false when it is no HEX line.
    const auto takeLine = [&](std::string_view line) {
        lineBytes.clear();
        if (!parser.Line(line, lineBytes)) {
            return false;
        }
        if (lineBytes.empty()) {
            return true;
        }
        const std::int64_t lineTimeUs =
            parser.Timed()
                ? dates.Of(parser.Hour(), parser.Minute(), parser.Second(), parser.Milli())
                : bytesTimeUs;
        if (lineTimeUs != bytesTimeUs) {
            flush();
            bytesTimeUs = lineTimeUs;
        }
        bytes.insert(bytes.end(), lineBytes.begin(), lineBytes.end());
        return true;
    };
    while (true) {
        if (control != nullptr && control->Cancelled()) {
            load.cancelled = true;
            return load;
        }
        const ssize_t n =
            ::pread(file.fd.get(), piece.data(), piece.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            load.error = std::string(texts::kCaptureNotRead) + "\n" + SystemErrorText(errno);
            return load;
        }
        if (n == 0) {
            break;
        }
        offset += static_cast<std::uint64_t>(n);
        std::string_view text(piece.data(), static_cast<std::size_t>(n));
        for (std::size_t end = text.find('\n'); end != std::string_view::npos;
             end = text.find('\n')) {
            ++lineNumber;
            bool ok = false;
            if (partial.empty()) {
                ok = takeLine(text.substr(0, end));
            } else {
                partial.append(text.substr(0, end));
                ok = takeLine(partial);
                partial.clear();
            }
            if (!ok) {
                load.error = NotHexError(name, lineNumber);
                return load;
            }
            text.remove_prefix(end + 1);
        }
        partial.append(text);
        // No line of a HEX log comes near this; a file without line ends
        // is no log.
        if (partial.size() > ReceiveHistory::kCopySlice) {
            load.error = NotHexError(name, lineNumber + 1);
            return load;
        }
        flush();
        if (control != nullptr) {
            control->SetProgress(std::min(offset, size), size);
        }
    }
    // A last line without its end: a capture may be writing it right now.
    if (!partial.empty()) {
        static_cast<void>(takeLine(partial));
    }
    flush();
    if (parser.LooksBinary()) {
        load.error = NotHexError(name, 0);
        return load;
    }
    load.ok = true;
    load.fileBytes = total;
    load.shrank = offset < size;
    load.keptBytes = into.DataBytes();
    load.keptFrom = total - load.keptBytes;
    return load;
}

}  // namespace zarnel
