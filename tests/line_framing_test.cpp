#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/formats.h"
#include "core/receivehistory.h"
#include "display/historyreplay.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"
#include "support/historycopy.h"
#include "support/recordingsink.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
constexpr std::int64_t kMs = 1000;

struct TimedBlock {
    std::int64_t timeUs;
    Bytes bytes;
    ByteDirection direction = ByteDirection::Received;
};

struct Display {
    std::int32_t format = kFormatHex;
    std::int32_t unitLengthIndex = 0;
    std::int32_t reverse = 0;
    std::int32_t columns = 8;
    std::int32_t rows = 8;
};

// A formatter with its own settings, counters and repaint recorder.
class Formatter {
  public:
    Formatter(const Display& d, const LineFraming& framing)
        : formatter(settings, bytesRead, bytesWritten, sink) {
        settings.formatIndex = d.format;
        settings.unitLengthIndex = d.unitLengthIndex;
        settings.reverseBytes = d.reverse;
        settings.columns = d.columns;
        settings.rows = d.rows;
        formatter.SetFraming(framing);
    }
    // Every received block as the worker hands it over: its time, then its bytes.
    void Feed(const std::vector<TimedBlock>& blocks) {
        for (const TimedBlock& block : blocks) {
            if (block.direction != ByteDirection::Received) {
                continue;
            }
            formatter.NoteBlockTime(block.timeUs);
            for (const auto b : block.bytes) {
                formatter.AddByte(b);
            }
        }
    }
    Lines CurrentLines() { return testing::LinesOf(formatter); }

    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    testing::RecordingSink sink;
    UnitFormatter formatter;
};

Lines Framed(const Display& d, const LineFraming& framing, const std::vector<TimedBlock>& blocks) {
    Formatter f(d, framing);
    f.Feed(blocks);
    return f.CurrentLines();
}

class LineFramingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Timestamps are local time; the tests read them in UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(LineFramingTest, SilenceBreakUsesTheBlockTimes) {
    LineFraming framing;
    framing.silenceMs = 50;
    const std::vector<TimedBlock> blocks = {
        {0, {0x01, 0x02}},       {20 * kMs, {0x03}}, {80 * kMs, {0x04, 0x05}},  // 60 ms of silence
        {129'999, {0x06}},                                                      // just under 50 ms
        {180 * kMs, {0x07}},                                                    // 50.001 ms
        {180 * kMs + 1, {0x08}},
    };
    EXPECT_EQ(Framed({kFormatHex, 0, 0, 16, 8}, framing, blocks),
              (Lines{" 01 02 03", " 04 05 06", " 07 08"}));
    // Off, the same blocks make one line.
    EXPECT_EQ(Framed({kFormatHex, 0, 0, 16, 8}, {}, blocks), (Lines{" 01 02 03 04 05 06 07 08"}));
    // A silence inside a unit lets the unit finish; the next one starts the line.
    EXPECT_EQ(Framed({kFormatHex, 1, 0, 16, 8}, framing,
                     {{0, {0x01, 0x02, 0x03}}, {100 * kMs, {0x04, 0x05, 0x06}}}),
              (Lines{" 0102 0304", " 0506"}));
}

TEST_F(LineFramingTest, ByteBreakEndsTheLineAfterTheUnitHoldingIt) {
    LineFraming lf;
    lf.breakByte = 0x0A;
    const Bytes text = {'o', 'n', 'e', '\n', 't', 'w', 'o', '\n', '\n', 't', 'h', 'r', 'e', 'e'};
    // TEXT without a column count drops LF; LF-only data runs into one line.
    EXPECT_EQ(Framed({kFormatText, 0, 0, 0, 8}, {}, {{0, text}}), (Lines{"onetwothree"}));
    EXPECT_EQ(Framed({kFormatText, 0, 0, 0, 8}, lf, {{0, text}}),
              (Lines{"one", "two", "", "three"}));
    // Only the last rows lines stay, as with CR.
    EXPECT_EQ(Framed({kFormatText, 0, 0, 0, 2}, lf, {{0, text}}), (Lines{"", "three"}));
    EXPECT_EQ(Framed({kFormatHex, 0, 0, 8, 8}, lf, {{0, {0x01, 0x0A, 0x02}}}),
              (Lines{" 01 0A", " 02"}));
    EXPECT_EQ(Framed({kFormatHex, 1, 0, 8, 8}, lf, {{0, {0x0A, 0x01, 0x02, 0x03}}}),
              (Lines{" 0A01", " 0203"}));
}

// With the break byte LF, TEXT from a device that ends its lines with
// CR LF gets one line a line: the LF right after the CR that ended the
// line makes no empty one. Any other LF still ends its line.
TEST_F(LineFramingTest, LineFeedAfterACarriageReturnMakesNoEmptyLine) {
    LineFraming lf;
    lf.breakByte = 0x0A;
    const Display text{kFormatText, 0, 0, 0, 8};
    struct Case {
        std::vector<TimedBlock> blocks;
        Lines lines;
    };
    const Bytes crlf = {'a', '\r', '\n', 'b', '\r', '\n'};
    const Case cases[] = {
        {{{0, crlf}}, {"a", "b"}},
        // Split between two blocks.
        {{{0, {'a', '\r'}}, {kMs, {'\n', 'b', '\r'}}, {2 * kMs, {'\n'}}}, {"a", "b"}},
        // A lone LF, and an empty line sent as CR LF or as a second LF.
        {{{0, {'a', '\n', 'b', '\n'}}}, {"a", "b"}},
        {{{0, {'a', '\r', '\n', '\r', '\n', 'b'}}}, {"a", "", "b"}},
        {{{0, {'a', '\r', '\n', '\n', 'b'}}}, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Framed(text, lf, c.blocks), c.lines);
    }
    // With a column count (every byte shown) and in HEX nothing is dropped.
    EXPECT_EQ(Framed({kFormatText, 0, 0, 8, 8}, lf, {{0, crlf}}), (Lines{"a\r\n", "b\r\n"}));
    EXPECT_EQ(Framed({kFormatHex, 0, 0, 8, 8}, lf, {{0, crlf}}), (Lines{" 61 0D 0A", " 62 0D 0A"}));
}

TEST_F(LineFramingTest, TimestampIsTheTimeOfTheLinesFirstByte) {
    LineFraming stamps;
    stamps.timestamps = true;
    const std::int64_t t1 = std::int64_t{3723} * 1'000'000 + 456'789;  // 01:02:03.456789
    const std::int64_t t2 = std::int64_t{3724} * 1'000'000 + 1'000;
    EXPECT_EQ(Framed({kFormatText, 0, 0, 0, 8}, stamps, {{t1, {'A', 'B', 13}}, {t2, {'C'}}}),
              (Lines{"01:02:03.456 AB", "01:02:04.001 C"}));
    // The second line starts with the last byte of the first block.
    EXPECT_EQ(Framed({kFormatHex, 0, 0, 2, 8}, stamps, {{t1, {1, 2, 3}}, {t2, {4, 5}}}),
              (Lines{"01:02:03.456  01 02", "01:02:03.456  03 04", "01:02:04.001  05"}));
}

// --- Show Again: the kept bytes rendered afresh ---

// Received blocks with bytes that hit CR, LF and the break byte often, at
// times that now and then leave a silence, with sent blocks in between.
std::vector<TimedBlock> Traffic(unsigned seed, std::size_t bytes) {
    std::mt19937 random(seed);
    std::vector<TimedBlock> blocks;
    std::int64_t time = 1'700'000'000'000'000;
    std::size_t made = 0;
    while (made < bytes) {
        time += random() % 8 == 0 ? 40 * kMs + random() % (40 * kMs) : random() % (3 * kMs);
        TimedBlock block{time, {}};
        block.bytes.resize(1 + random() % 40);
        for (auto& b : block.bytes) {
            const auto pick = random() % 16;
            b = pick == 0 ? 13 : pick == 1 ? 10 : static_cast<std::uint8_t>(random());
        }
        if (random() % 10 == 0) {
            block.direction = ByteDirection::Sent;
        } else {
            made += block.bytes.size();
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<Display> Displays() {
    std::vector<Display> displays;
    for (const std::int32_t rows : {1, 3, 8}) {
        for (const std::int32_t columns : {0, 1, 5, 16}) {
            displays.push_back({kFormatText, 0, 0, columns, rows});
            displays.push_back({kFormatFloat, 3, columns % 2, columns, rows});
            for (const std::int32_t format : {kFormatHex, kFormatBinary, kFormatDec}) {
                for (std::int32_t length = 0; length < 4; ++length) {
                    displays.push_back({format, length, (length + columns) % 2, columns, rows});
                }
            }
        }
    }
    return displays;
}

std::vector<LineFraming> Framings() {
    return {
        {},
        {false, 50, -1},
        {false, 0, 0x0A},
        {true, 50, 0x0D},
    };
}

// For every display and framing, Show Again of a history that has wrapped
// gives exactly the lines of a fresh formatter fed every kept block.
TEST_F(LineFramingTest, ShowAgainGivesTheLinesOfAFreshFormatterFedTheKeptBytes) {
    ReceiveHistory history(3000);
    for (const TimedBlock& block : Traffic(7, 5000)) {
        history.Record(block.direction, block.bytes.data(), block.bytes.size(), block.timeUs);
    }
    const testing::HistoryCopy snapshot = testing::CopyOf(history);
    std::vector<TimedBlock> kept;
    snapshot.ForEach([&](const HistoryBlock& b) {
        kept.push_back({b.timeUs, Bytes(b.bytes.begin(), b.bytes.end()), b.direction});
    });
    ASSERT_GT(kept.size(), 50u);

    for (const Display& d : Displays()) {
        for (const LineFraming& framing : Framings()) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << d.format << " length " << d.unitLengthIndex << " reverse "
                         << d.reverse << " columns " << d.columns << " rows " << d.rows
                         << " silence " << framing.silenceMs << " break " << framing.breakByte
                         << " stamps " << framing.timestamps);
            const Lines expected = Framed(d, framing, kept);
            // Read in slices (which cut records and their heads anywhere),
            // reading only the tail it needs where the line ends follow
            // from the byte count.
            for (const std::size_t slice : {std::size_t{20}, std::size_t{41}, std::size_t{1000},
                                            ReceiveHistory::kCopySlice}) {
                Formatter fromHistory(d, framing);
                RenderHistory(history, fromHistory.settings, fromHistory.formatter, slice);
                ASSERT_EQ(fromHistory.CurrentLines(), expected) << "slices of " << slice;
            }
        }
    }
}

// The lines change hands whole; what comes next continues the last line as
// it would have after a full feed.
TEST_F(LineFramingTest, ReplacedLinesContinueWithTheNextUnits) {
    const Display d{kFormatHex, 0, 0, 4, 3};
    ReceiveHistory history(4096);
    const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    history.Record(ByteDirection::Received, first.data(), first.size(), 0);

    Formatter live(d, {});
    live.settings.formatIndex = kFormatText;  // what the user looked at before
    live.Feed({{0, first}});
    live.settings.formatIndex = kFormatHex;
    live.bytesRead = 10;

    Formatter again(d, {});
    RenderHistory(history, again.settings, again.formatter);
    live.formatter.TakeStateOf(again.formatter);
    live.Feed({{1, {11, 12, 13}}});
    EXPECT_EQ(live.CurrentLines(), (Lines{" 05 06 07 08", " 09 0A 0B 0C", " 0D"}));
    EXPECT_EQ(live.bytesRead.load(), 10u);
}

}  // namespace
}  // namespace zarnel
