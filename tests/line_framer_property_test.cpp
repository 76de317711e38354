#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/extrasettings.h"
#include "core/formats.h"
#include "core/receivehistory.h"
#include "display/capturelog.h"
#include "display/formats/displayformats.h"
#include "display/historyreplay.h"
#include "display/lineframer.h"
#include "display/textdecode.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"

// The view's formatter, the log capture and Show Again all take their lines
// from the one line pipeline, fed whole blocks, byte by byte or from the
// history; random traffic and random settings must give them the same
// lines.

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
constexpr std::int64_t kMs = 1000;
constexpr std::size_t kTimeLength = 13;  // "HH:MM:SS.mmm "

struct Block {
    std::int64_t timeUs;
    Bytes bytes;
    ByteDirection direction;
};

struct Trial {
    MonitorSettings settings;
    LineFraming framing;
    TextEncoding encoding = TextEncoding::Latin1;
    std::vector<Block> blocks;

    [[nodiscard]] std::string Describe(unsigned seed) const {
        std::ostringstream text;
        text << "seed " << seed << ": format " << settings.formatIndex << " unit length index "
             << settings.unitLengthIndex << " reverse " << settings.reverseBytes << " columns "
             << settings.columns << " rows " << settings.rows << " silence " << framing.silenceMs
             << " break " << framing.breakByte << " timestamps " << framing.timestamps
             << " character column " << framing.charColumn << " encoding "
             << (encoding == TextEncoding::Utf8 ? "UTF-8" : "Latin-1") << ", " << blocks.size()
             << " blocks";
        return text.str();
    }
};

template <typename T, std::size_t N>
T Pick(std::mt19937& random, const T (&choices)[N]) {
    return choices[random() % N];
}

Trial RandomSetup(unsigned seed) {
    std::mt19937 random(seed);
    Trial s;
    s.settings.formatIndex = Pick<std::int32_t>(
        random, {kFormatText, kFormatText, kFormatHex, kFormatBinary, kFormatDec, kFormatFloat, 9});
    s.settings.unitLengthIndex = static_cast<std::int32_t>(random() % 4);
    s.settings.reverseBytes = static_cast<std::int32_t>(random() % 2);
    s.settings.columns = Pick<std::int32_t>(random, {0, 0, 1, 2, 3, 5, 8, 16});
    s.settings.rows = Pick<std::int32_t>(random, {1, 2, 3, 5, 1 << 20});
    s.framing.timestamps = random() % 2 == 0;
    s.framing.silenceMs = Pick<std::int32_t>(random, {0, 50, 50, -5});
    // Out of 0..255 is off, as a damaged settings file may hold it.
    s.framing.breakByte = Pick<std::int32_t>(
        random, {-1, -1, 10, 13, 0, 300, static_cast<std::int32_t>(random() % 256)});
    s.encoding = random() % 2 == 0 ? TextEncoding::Latin1 : TextEncoding::Utf8;
    s.framing.charColumn = random() % 2 == 0;

    // Gaps just short of the silence, at it, past it, and some crossing a
    // second, so the timestamps change their seconds too.
    const std::int64_t gapsUs[] = {0, 1 * kMs, 49'999, 50 * kMs, 120 * kMs, 999 * kMs};
    const std::uint8_t often[] = {
        13, 10, static_cast<std::uint8_t>(s.framing.breakByte), 'A', 0xC3, 0xA9, 0x80};
    std::int64_t timeUs = std::int64_t{1'700'000'000} * 1'000'000 + random() % 1'000'000;
    const std::size_t count = 1 + random() % 120;
    for (std::size_t n = 0; n < count; ++n) {
        timeUs += gapsUs[random() % std::size(gapsUs)];
        // The port worker records a block only when it read bytes.
        Block block{timeUs, Bytes(1 + random() % (random() % 3 == 0 ? 3 : 24)),
                    ByteDirection::Received};
        for (auto& byte : block.bytes) {
            byte = random() % 3 == 0 ? often[random() % std::size(often)]
                                     : static_cast<std::uint8_t>(random());
        }
        if (random() % 8 == 0) {
            block.direction = ByteDirection::Sent;
        }
        s.blocks.push_back(std::move(block));
    }
    return s;
}

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// A formatter with its own counters, as the view holds one.
struct Formatter {
    explicit Formatter(const Trial& s)
        : settings(s.settings), formatter(settings, bytesRead, bytesWritten, sink) {
        formatter.SetFraming(s.framing);
    }
    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    NoRepaint sink;
    UnitFormatter formatter;
};

// The view: each received block whole, as the port worker publishes it
// (without the echo of sent bytes, which Show Again does not repeat); or,
// byteAtATime, each byte as a block of its own in its block's time, which
// must make the same lines.
Lines ViewLines(const Trial& s, bool byteAtATime = false) {
    Formatter view(s);
    for (const Block& block : s.blocks) {
        if (block.direction != ByteDirection::Received) {
            continue;
        }
        if (!byteAtATime) {
            view.formatter.AddBlock(block.bytes.data(), block.bytes.size(), block.timeUs);
            continue;
        }
        view.formatter.NoteBlockTime(block.timeUs);
        for (const std::uint8_t byte : block.bytes) {
            view.formatter.AddByte(byte);
        }
    }
    return testing::LinesOf(view.formatter);
}

Lines ShowAgainLines(const Trial& s) {
    ReceiveHistory history(1 << 20);
    for (const Block& block : s.blocks) {
        history.Record(block.direction, block.bytes.data(), block.bytes.size(), block.timeUs);
    }
    Formatter again(s);
    RenderHistory(history, again.settings, again.formatter);
    return testing::LinesOf(again.formatter);
}

// The log's received text; its sent lines go elsewhere, as they never
// change the received ones.
std::string LogText(const Trial& s) {
    CaptureLog log(s.settings, s.encoding, s.framing);
    std::string out;
    std::string sent;
    for (const Block& block : s.blocks) {
        if (block.direction == ByteDirection::Received) {
            log.AddReceived(block.bytes.data(), block.bytes.size(), block.timeUs, out);
        } else {
            log.AddSent(block.bytes.data(), block.bytes.size(), block.timeUs, sent);
        }
    }
    log.Finish(out);
    return out;
}

std::string Utf8(const std::string& bytes, TextEncoding encoding) {
    std::u16string text;
    AppendDecoded(bytes, encoding, text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            out +=
                {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                 static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

bool Known(const Trial& s) {
    return RendererFor(s.settings.formatIndex) != RenderUnknown;
}

// Lines of a view with timestamps on as the log writes them: in UTF-8, one
// after the other, each ended by a line feed. An unknown format's text
// replaces the whole line, its time with it, in the log as in the view.
std::string AsLog(const Lines& stampedView, const Trial& s) {
    std::string text;
    for (const std::string& line : stampedView) {
        text += Known(s) ? line.substr(0, kTimeLength) + Utf8(line.substr(kTimeLength), s.encoding)
                         : line;
        text += '\n';
    }
    return text;
}

Lines Unstamped(Lines lines) {
    for (std::string& line : lines) {
        line.erase(0, kTimeLength);
    }
    return lines;
}

class LineFramerPropertyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// The view keeps its newest lines and the log all of them, so the view's
// lines must be how the log ends. The view is compared with its timestamps
// on, which must be the log's line times and change no line else.
TEST_F(LineFramerPropertyTest, ViewLogAndShowAgainMakeTheSameLines) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const Trial s = RandomSetup(seed);
        SCOPED_TRACE(s.Describe(seed));
        const Lines view = ViewLines(s);
        ASSERT_EQ(ViewLines(s, true), view);
        ASSERT_EQ(ShowAgainLines(s), view);

        Trial stamped = s;
        stamped.framing.timestamps = true;
        const Lines stampedView = ViewLines(stamped);
        if (Known(s)) {
            ASSERT_EQ(Unstamped(stampedView), s.framing.timestamps ? Unstamped(view) : view);
        }
        const std::string log = LogText(s);
        const std::string tail = AsLog(stampedView, s);
        ASSERT_GE(log.size(), tail.size()) << log;
        ASSERT_EQ(log.substr(log.size() - tail.size()), tail);
        ASSERT_TRUE(log.size() == tail.size() || log[log.size() - tail.size() - 1] == '\n');
    }
}

}  // namespace
}  // namespace zarnel
