/*
 * Feeds blocks of device text, each with its own read time, through the consumers of received
 * bytes and checks that pauses between blocks end up in the right line's timestamp. The
 * parameterised test gives the same blocks to a formatter, a history and a capture log, then
 * compares the live lines, the lines replayed from the history and the log text with one expected
 * list. The last test checks the same rule on the samples taken from a plot feed.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/bytecounter.h"
#include "core/formats.h"
#include "core/receivehistory.h"
#include "display/capturelog.h"
#include "display/historyreplay.h"
#include "display/plotfeed.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"

// A line's time is when its first byte was read, in every consumer of the
// line pipeline: a device that ends its lines with CR LF, LF or CR and
// pauses between them must not give a line the time the previous one ended.

namespace zarnel {
namespace {

using Lines = std::vector<std::string>;

struct Block {
    std::int64_t timeUs;
    std::string bytes;
};

struct StampCase {
    const char* name;
    std::int32_t breakByte;  // -1: none
    std::vector<Block> blocks;
    Lines lines;  // as the view shows them, with timestamps
};

// Names a case in test output instead of dumping its bytes.
void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.name;
}

// Block times are microseconds counted from the epoch, so in UTC 3 * kSecond is shown as
// "00:00:03.000".
constexpr std::int64_t kSecond = 1'000'000;

// The hard part is the LF that follows a CR. In CrLfEndingInABlockOfItsOwn the CR at 2 s ends
// "boot"; if the dropped LF after it opened the next line, "ok" would show 2 s instead of 5 s.
// With LF as the break byte, a lone LF does make a line: the one at 4 s is that empty line's first
// byte and gives it its time.
std::vector<StampCase> StampCases() {
    return {
        {"CrLfInOneBlock",
         -1,
         {{1 * kSecond, "boot\r\n"}, {3 * kSecond, "ERROR 7\r\n"}, {6 * kSecond, "ok\r\n"}},
         {"00:00:01.000 boot", "00:00:03.000 ERROR 7", "00:00:06.000 ok"}},
        {"CrLfEndingInABlockOfItsOwn",
         -1,
         {{1 * kSecond, "boot"}, {2 * kSecond, "\r\n"}, {5 * kSecond, "ok"}, {7 * kSecond, "\r\n"}},
         {"00:00:01.000 boot", "00:00:05.000 ok"}},
        {"CrLfWithTheBreakByteLf",
         10,
         {{1 * kSecond, "boot\r\n"}, {3 * kSecond, "ok\r\n"}},
         {"00:00:01.000 boot", "00:00:03.000 ok"}},
        {"LfWithTheBreakByteLf",
         10,
         {{1 * kSecond, "boot\n"}, {3 * kSecond, "ok\n"}, {4 * kSecond, "\n"}},
         {"00:00:01.000 boot", "00:00:03.000 ok", "00:00:04.000 "}},
        {"Cr",
         -1,
         {{1 * kSecond, "boot\r"}, {3 * kSecond, "ok\r"}},
         {"00:00:01.000 boot", "00:00:03.000 ok"}},
        {"LfCrReversed",
         -1,
         {{1 * kSecond, "boot\n\r"}, {3 * kSecond, "\nok\n\r"}},
         {"00:00:01.000 boot", "00:00:03.000 ok"}},
    };
}

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

class LineStampsTest : public ::testing::TestWithParam<StampCase> {
  protected:
    // A column count of 0 makes TEXT drop CR and LF instead of showing them. The 100 rows exceed
    // the lines of every case, so the view still holds its first line when it is compared with the
    // whole log.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        settings.formatIndex = kFormatText;
        settings.unitLengthIndex = 0;
        settings.columns = 0;
        settings.rows = 100;
        framing.timestamps = true;
        framing.breakByte = GetParam().breakByte;
    }
    MonitorSettings settings;
    LineFraming framing;
    ByteCounter read{0};
    ByteCounter written{0};
    NoRepaint sink;
};

TEST_P(LineStampsTest, EachLineHasTheTimeOfItsFirstByte) {
    const StampCase& c = GetParam();
    const auto bytes = [](const Block& block) {
        return reinterpret_cast<const std::uint8_t*>(block.bytes.data());
    };

    UnitFormatter view(settings, read, written, sink);
    view.SetFraming(framing);
    // The capacity is far above the bytes of any case, so no block is pushed out before the
    // replay.
    ReceiveHistory history(1 << 20);
    CaptureLog log(settings, TextEncoding::Latin1, framing);
    std::string logText;
    PlotFeed plot(settings);
    plot.SetSource(PlotSource::TextFields);
    for (const Block& block : c.blocks) {
        view.AddBlock(bytes(block), block.bytes.size(), block.timeUs);
        history.Record(ByteDirection::Received, bytes(block), block.bytes.size(), block.timeUs);
        log.AddReceived(bytes(block), block.bytes.size(), block.timeUs, logText);
        plot.Record(ByteDirection::Received, bytes(block), block.bytes.size(), block.timeUs);
    }
    EXPECT_EQ(testing::LinesOf(view), c.lines) << "the view";

    // A second formatter starts without lines, so what it shows can come only from the recorded
    // blocks and their times.
    UnitFormatter again(settings, read, written, sink);
    again.SetFraming(framing);
    RenderHistory(history, settings, again);
    EXPECT_EQ(testing::LinesOf(again), c.lines) << "Show Again";

    log.Finish(logText);
    std::string expected;
    // The log closes every line with a single line feed whatever the device sent: "boot\r\n" at 1
    // s becomes "00:00:01.000 boot\n".
    for (const std::string& line : c.lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(logText, expected) << "the log";
}

// The case name becomes part of the test name, so it must be unique and hold only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Devices, LineStampsTest, ::testing::ValuesIn(StampCases()),
                         [](const auto& info) { return info.param.name; });

// The plot's values of a line carry its time, not the previous line's end.
TEST(PlotStamps, AValueHasTheTimeOfItsLinesFirstByte) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.unitLengthIndex = 0;
    settings.columns = 0;
    PlotFeed plot(settings);
    // Were the LF of this line taken as the start of the next, the value 2 would carry 1 s instead
    // of 3 s.
    const std::string first = "t=1\r\n";
    const std::string second = "t=2\r\n";
    plot.Record(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(first.data()),
                first.size(), 1 * kSecond);
    plot.Record(ByteDirection::Received, reinterpret_cast<const std::uint8_t*>(second.data()),
                second.size(), 3 * kSecond);
    PlotIntake intake;
    plot.Take(intake);
    // Stops the test here on a wrong count, as the checks below index both samples.
    ASSERT_EQ(intake.samples.size(), 2U);
    EXPECT_EQ(intake.samples[0].timeUs, 1 * kSecond);
    EXPECT_EQ(intake.samples[1].timeUs, 3 * kSecond);
}

}  // namespace
}  // namespace zarnel
