// A line's time in each timestamp style: the text of a stamp, and the same
// stamps from the view, the log capture and Show Again for devices that end
// their lines with CR LF or LF, pause, and are reopened.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/blockbus.h"
#include "core/bytecounter.h"
#include "core/formats.h"
#include "core/receivehistory.h"
#include "display/capturefile.h"
#include "display/capturelog.h"
#include "display/historyreplay.h"
#include "display/linestamp.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

using Lines = std::vector<std::string>;
constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kSecond = 1'000'000;

TEST(LineStampText, EachStyleAndWidth) {
    struct Case {
        TimestampMode mode;
        std::int64_t fromUs;  // the previous line's time, or the open
        std::int64_t timeUs;
        const char* text;
    };
    constexpr auto kPrevious = TimestampMode::SincePrevious;
    constexpr auto kStart = TimestampMode::SinceStart;
    const Case cases[] = {
        {kPrevious, 5 * kSecond, 5 * kSecond, "   +0.000 "},
        {kPrevious, 5 * kSecond, 6503 * kMs, "   +1.503 "},
        {kPrevious, 0, 3725004 * kMs, "+3725.004 "},
        // Longer than the width: the column grows, nothing is cut.
        {kPrevious, 0, 12345678 * kMs, "+12345.678 "},
        // The difference of the milliseconds the clock stamps show: 1.2 ms
        // from .0009 to .0021 is +0.002, as 10.000 to 10.002 reads.
        {kPrevious, 10 * kSecond + 900, 10 * kSecond + 2100, "   +0.002 "},
        {kPrevious, 10 * kSecond + 100, 10 * kSecond + 900, "   +0.000 "},
        // A clock set back.
        {kPrevious, 5 * kSecond, 4 * kSecond, "   -1.000 "},
        {kStart, 7 * kSecond, 7 * kSecond, "    0.000 "},
        {kStart, 0, 99999999 * kMs, "99999.999 "},
        {kStart, 0, 123456 * kSecond, "123456.000 "},
        // Before 1970 the milliseconds round towards the past as well.
        {kStart, -1500, 0, "    0.002 "},
    };
    for (const Case& c : cases) {
        LineStamp stamp;
        stamp.Opened(c.fromUs);
        if (c.mode == kPrevious) {
            stamp.Pass(c.fromUs);
        }
        EXPECT_EQ(stamp.Of(c.mode, c.timeUs), c.text) << c.timeUs;
    }
}

TEST(LineStampText, TheFirstLineAfterAnOpenOrAClearIsZeroSinceThePrevious) {
    LineStamp stamp;
    EXPECT_EQ(stamp.Of(TimestampMode::SincePrevious, 9 * kSecond), "   +0.000 ");
    EXPECT_EQ(stamp.Of(TimestampMode::SincePrevious, 10 * kSecond), "   +1.000 ");
    stamp.ForgetPrevious();
    EXPECT_EQ(stamp.Of(TimestampMode::SincePrevious, 12 * kSecond), "   +0.000 ");
    // With no open known, the first line stands for it.
    EXPECT_EQ(stamp.Of(TimestampMode::SinceStart, 13 * kSecond), "    4.000 ");
    stamp.Opened(20 * kSecond);
    EXPECT_EQ(stamp.Of(TimestampMode::SincePrevious, 21 * kSecond), "   +0.000 ");
    EXPECT_EQ(stamp.Of(TimestampMode::SinceStart, 22 * kSecond), "    2.000 ");
    // A line shown without a time is still the previous one.
    stamp.Pass(25 * kSecond);
    EXPECT_EQ(stamp.Of(TimestampMode::SincePrevious, 25500 * kMs), "   +0.500 ");
    EXPECT_EQ(stamp.Of(TimestampMode::Clock, 0).size(), TimestampText::kLength);
}

// What a device does: sends a block at a time, or the port is reopened.
struct Send {
    std::int64_t timeUs;
    std::string bytes;
};
struct Reopen {
    std::int64_t timeUs;
};
using Event = std::variant<Send, Reopen>;

struct StyleCase {
    const char* name;
    TimestampMode mode;
    std::int32_t breakByte;  // -1: none
    std::vector<Event> events;
    Lines lines;  // as the view shows them
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StyleCase> StyleCases() {
    constexpr auto kClock = TimestampMode::Clock;
    constexpr auto kPrevious = TimestampMode::SincePrevious;
    constexpr auto kStart = TimestampMode::SinceStart;
    const std::vector<Event> crLf = {Reopen{500 * kMs}, Send{1 * kSecond, "boot\r\n"},
                                     Send{2503 * kMs, "ERROR 7\r\n"},
                                     Send{3727507 * kMs, "ok\r\n"}};
    // Lines split over blocks, with pauses: a line's time is its first
    // byte's.
    const std::vector<Event> lf = {Reopen{0}, Send{1 * kSecond, "bo"}, Send{2 * kSecond, "ot\n"},
                                   Send{4 * kSecond, "x\ny"}, Send{9 * kSecond, "\n"}};
    const std::vector<Event> reopened = {Reopen{0}, Send{1 * kSecond, "a\r\nb"},
                                         Reopen{10 * kSecond}, Send{12 * kSecond, "c\r\n"},
                                         Send{13 * kSecond, "d\r\n"}};
    return {
        {"ClockCrLf",
         kClock,
         -1,
         crLf,
         {"00:00:01.000 boot", "00:00:02.503 ERROR 7", "01:02:07.507 ok"}},
        {"SincePreviousCrLf",
         kPrevious,
         -1,
         crLf,
         {"   +0.000 boot", "   +1.503 ERROR 7", "+3725.004 ok"}},
        {"SinceStartCrLf",
         kStart,
         -1,
         crLf,
         {"    0.500 boot", "    2.003 ERROR 7", " 3727.007 ok"}},
        {"SincePreviousLf", kPrevious, 10, lf, {"   +0.000 boot", "   +3.000 x", "   +0.000 y"}},
        {"SinceStartLf", kStart, 10, lf, {"    1.000 boot", "    4.000 x", "    4.000 y"}},
        // The line the reopen cuts ends there; the next counts afresh.
        {"SincePreviousReopened",
         kPrevious,
         -1,
         reopened,
         {"   +0.000 a", "   +0.000 b", "   +0.000 c", "   +1.000 d"}},
        {"SinceStartReopened",
         kStart,
         -1,
         reopened,
         {"    1.000 a", "    1.000 b", "    2.000 c", "    3.000 d"}},
    };
}

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

const std::uint8_t* Data(const Send& send) {
    return reinterpret_cast<const std::uint8_t*>(send.bytes.data());
}

class TimestampStyles : public ::testing::TestWithParam<StyleCase> {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        settings.formatIndex = kFormatText;
        settings.unitLengthIndex = 0;
        settings.columns = 0;
        settings.rows = 100;
        framing.timestamps = true;
        framing.timestampMode = GetParam().mode;
        framing.breakByte = GetParam().breakByte;
    }
    MonitorSettings settings;
    LineFraming framing;
    ByteCounter read{0};
    ByteCounter written{0};
    NoRepaint sink;
};

TEST_P(TimestampStyles, TheViewAndTheLogStampAlike) {
    const StyleCase& c = GetParam();
    UnitFormatter view(settings, read, written, sink);
    view.SetFraming(framing);
    CaptureLog log(settings, TextEncoding::Latin1, framing);
    std::string logText;
    for (const Event& event : c.events) {
        if (const auto* send = std::get_if<Send>(&event)) {
            view.AddBlock(Data(*send), send->bytes.size(), send->timeUs);
            log.AddReceived(Data(*send), send->bytes.size(), send->timeUs, logText);
        } else {
            const std::int64_t at = std::get<Reopen>(event).timeUs;
            view.PortOpened(at);
            log.Reopened(at, logText);
        }
    }
    EXPECT_EQ(testing::LinesOf(view), c.lines) << "the view";
    log.Finish(logText);
    std::string expected;
    for (const std::string& line : c.lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(logText, expected) << "the log";
}

INSTANTIATE_TEST_SUITE_P(Devices, TimestampStyles, ::testing::ValuesIn(StyleCases()),
                         [](const auto& info) { return info.param.name; });

// Show Again renders from the history's times: its lines since the
// previous line are the live ones, the first kept line's too, whether the
// lines end by the format (a first walk finds where they start) or by
// their count alone.
TEST(ShowAgainStamps, SincePreviousAndSinceTheOpenAreTheLiveOnes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        const char* name;
        std::int32_t formatIndex;
        std::int32_t columns;
        TimestampMode mode;
    };
    const Case cases[] = {
        {"text lines, since previous", kFormatText, 0, TimestampMode::SincePrevious},
        {"hex by count, since previous", kFormatHex, 4, TimestampMode::SincePrevious},
        {"text lines, since the open", kFormatText, 0, TimestampMode::SinceStart},
    };
    for (const Case& c : cases) {
        MonitorSettings settings;
        settings.formatIndex = c.formatIndex;
        settings.unitLengthIndex = 0;
        settings.columns = c.columns;
        settings.rows = 3;  // fewer than the lines: the oldest drop out
        LineFraming framing;
        framing.timestamps = true;
        framing.timestampMode = c.mode;
        ByteCounter read{0};
        ByteCounter written{0};
        NoRepaint sink;
        UnitFormatter live(settings, read, written, sink);
        live.SetFraming(framing);
        ReceiveHistory history(1 << 20);
        constexpr std::int64_t kOpenedUs = 100 * kSecond;
        live.PortOpened(kOpenedUs);
        // Pauses that grow, so every line's time since the previous differs.
        std::int64_t at = kOpenedUs;
        for (int n = 0; n < 8; ++n) {
            at += (n + 1) * 250 * kMs;
            const std::string line = "l" + std::to_string(n) + "\r";
            const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
            live.AddBlock(data, line.size(), at);
            history.Record(ByteDirection::Received, data, line.size(), at);
        }
        HistoryRendering again(settings, framing);
        again.SetOpenedUs(kOpenedUs);
        ASSERT_TRUE(again.Render(history)) << c.name;
        const Lines shown = testing::LinesOf(live);
        ASSERT_GE(shown.size(), 2U) << c.name;
        EXPECT_EQ(testing::LinesOf(again.formatter()), shown) << c.name;
        EXPECT_NE(shown.front().find('.'), std::string::npos) << c.name;
    }
}

// A log capture started while the port is open counts from that open,
// which it hears of at its join to the bus; a reopen later restarts it.
TEST(CaptureStamps, ALogStartedLaterCountsFromThePortsOpen) {
    testing::TempDir dir;
    BlockBus bus;
    bus.PublishReopen(10 * kSecond);
    CaptureFile::Options options;
    options.kind = CaptureKind::Log;
    options.display.formatIndex = kFormatText;
    options.display.columns = 0;
    options.framing.timestampMode = TimestampMode::SinceStart;
    const ByteCounter count{0};
    std::string error;
    auto capture = CaptureFile::Start(dir.File("stamps.log"), options, count, error);
    ASSERT_NE(capture, nullptr) << error;
    ASSERT_TRUE(bus.Join(*capture));
    const std::string first = "up\r\n";
    const std::string second = "again\r\n";
    bus.Publish(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(first.data()),
                first.size(), 12500 * kMs);
    bus.PublishReopen(20 * kSecond);
    bus.Publish(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(second.data()),
                second.size(), 21 * kSecond);
    bus.Leave(*capture);
    capture->Stop();
    std::ifstream in(dir.File("stamps.log"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "    2.500 up\n    1.000 again\n");
}

}  // namespace
}  // namespace zarnel
