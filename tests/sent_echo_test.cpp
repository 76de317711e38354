// The echo of sent bytes in the formatter, without a display: marked
// lines of their own in the display format of the moment, wrapped at the
// column count, bounded by the row count, never mixed with received units,
// never splitting a received line, and never counted.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/formats.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"
#include "support/recordingsink.h"

namespace zarnel {
namespace {

using testing::RecordingSink;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

class EchoFixture {
  public:
    EchoFixture() : formatter(settings, bytesRead, bytesWritten, sink) {}

    void Receive(const std::string& text) {
        for (const char c : text) {
            formatter.AddByte(static_cast<std::uint8_t>(c));
        }
    }
    void Echo(const Bytes& bytes) { formatter.EchoSent(bytes.data(), bytes.size()); }
    void Echo(const std::string& text) { Echo(Bytes(text.begin(), text.end())); }
    Lines Shown() { return testing::LinesOf(formatter); }

    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    RecordingSink sink;
    UnitFormatter formatter;
};

struct EchoCase {
    const char* name;
    std::int32_t format;
    std::int32_t unitLengthIndex;
    std::int32_t columns;
    std::string received;  // before the echo; "|" splits before and after
    Bytes sent;
    Lines lines;
};

void PrintTo(const EchoCase& c, std::ostream* out) {
    *out << c.name;
}

class SentEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(SentEchoTest, ShowsMarkedLinesBetweenTheReceivedOnes) {
    const EchoCase& c = GetParam();
    EchoFixture f;
    f.settings.formatIndex = c.format;
    f.settings.unitLengthIndex = c.unitLengthIndex;
    f.settings.columns = c.columns;
    f.settings.rows = 100;
    const auto split = c.received.find('|');
    f.Receive(c.received.substr(0, split));
    f.Echo(c.sent);
    f.Receive(split == std::string::npos ? "" : c.received.substr(split + 1));
    EXPECT_EQ(f.Shown(), c.lines);
    EXPECT_EQ(f.bytesRead.load(), 0u);  // the formatter counts nothing itself
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentEchoTest,
    ::testing::Values(
        // A line of text ends at CR; LF shows nothing, not even a line. A
        // received line still open goes on below the echo, whole.
        EchoCase{"TextLine", kFormatText, 0, 0, "OK|X\r", {'A', 'T', 13, 10}, {">> AT", "OKX"}},
        EchoCase{"TextLineEnded", kFormatText, 0, 0, "OK\r|X", {'A', 'T'}, {"OK", ">> AT", "X"}},
        EchoCase{
            "TextTwoLines", kFormatText, 0, 0, "", {'a', 13, 10, 'b', 13, 10}, {">> a", ">> b"}},
        // An ending alone still shows that something went.
        EchoCase{"TextEndingAlone", kFormatText, 0, 0, "", {13, 10}, {">> "}},
        EchoCase{"HexWrapsAtTheColumns",
                 kFormatHex,
                 0,
                 2,
                 "\x01|\x02\x03",
                 {1, 2, 3},
                 {">>  01 02", ">>  03", " 01 02", " 03"}},
        // A last short unit shows as it is.
        EchoCase{"HexShortLastUnit", kFormatHex, 1, 8, "", {0x12, 0x34, 0x56}, {">>  1234 56"}},
        // A received unit half assembled is completed after the echo.
        EchoCase{
            "HalfUnitKept", kFormatHex, 1, 8, "\xAB|\xCD", {0x01, 0x02}, {">>  0102", " ABCD"}}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

// The line whose place the echo took is told once, so the view measures
// it afresh; an echo after an ended line replaces nothing.
TEST(SentEchoTest, TellsTheLineItsFirstLineReplaced) {
    EchoFixture f;
    f.settings.formatIndex = kFormatText;
    f.settings.columns = 0;
    f.settings.rows = 100;
    f.Receive("one\rtwo");
    f.Echo("AT");
    {
        auto lock = f.formatter.LockLines();
        const LineBuffer& lines = f.formatter.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(f.formatter.TakeRewrittenLine(), lines.FirstSerial() + 1);
        EXPECT_EQ(f.formatter.TakeRewrittenLine(), std::nullopt);
    }
    f.Receive("\r");
    f.Echo("AT");
    {
        auto lock = f.formatter.LockLines();
        EXPECT_EQ(f.formatter.TakeRewrittenLine(), std::nullopt);
    }
    EXPECT_EQ(f.Shown(), (Lines{"one", ">> AT", "two", ">> AT"}));
}

TEST(SentEchoTest, KeepsWithinTheRowsAndSurvivesAClear) {
    EchoFixture f;
    f.settings.formatIndex = kFormatHex;
    f.settings.columns = 1;
    f.settings.rows = 3;
    f.Echo(Bytes{1, 2, 3, 4, 5});
    EXPECT_LE(f.Shown().size(), 3u);
    EXPECT_EQ(f.Shown().back(), ">>  05");
    f.Receive("\x06");
    EXPECT_EQ(f.Shown().size(), 3u);
    EXPECT_EQ(f.Shown().back(), " 06");

    // A pass longer than one hold of the lock, in TEXT without a column
    // count, stays one line.
    f.formatter.Reset();
    f.settings.formatIndex = kFormatText;
    f.settings.columns = 0;
    f.Echo(std::string(5000, 'x'));
    ASSERT_EQ(f.Shown().size(), 1u);
    EXPECT_EQ(f.Shown()[0], ">> " + std::string(5000, 'x'));
}

// The worker echoes long passes while the window thread reads the lines
// and clears them: every line stays whole and marked (ThreadSanitizer
// checks the sharing).
TEST(SentEchoTest, AnEchoAndAClearOnTheWindowThreadShareTheLines) {
    EchoFixture f;
    f.settings.formatIndex = kFormatHex;
    f.settings.columns = 16;
    f.settings.rows = 50;
    const Bytes pass(4096, 0xAA);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            f.Echo(pass);
        }
        done.store(true, std::memory_order_release);
    });
    int clears = 0;
    while (!done.load(std::memory_order_acquire)) {
        for (const std::string& line : f.Shown()) {
            ASSERT_EQ(line.rfind(">> ", 0), 0u) << line;
            ASSERT_LE(line.size(), 3 + 16 * 3u);
        }
        if (++clears % 8 == 0) {
            f.formatter.Reset();
        }
    }
    worker.join();
    // The last clear may have come after the last pass; one more pass shows
    // that the lines are whole after the race.
    f.Echo(pass);
    std::string full = ">> ";
    for (int i = 0; i < 16; ++i) {
        full += " AA";
    }
    EXPECT_EQ(f.Shown().back(), full);
}

}  // namespace
}  // namespace zarnel
