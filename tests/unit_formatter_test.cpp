#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// The shared format numbers under shorter names.
constexpr std::int32_t kText = kFormatText;
constexpr std::int32_t kHex = kFormatHex;
constexpr std::int32_t kBinary = kFormatBinary;
constexpr std::int32_t kDec = kFormatDec;
constexpr std::int32_t kFloat = kFormatFloat;

// A formatter wired to its own settings, counters and repaint recorder.
class FormatterFixture {
  public:
    FormatterFixture() : formatter(settings, bytesRead, bytesWritten, sink) {}

    void Feed(const Bytes& bytes) {
        for (const auto b : bytes) {
            formatter.AddByte(b);
        }
    }
    Lines CurrentLines() { return testing::LinesOf(formatter); }
    // The view's hold on the lines from serial on, and its release, taken
    // as the view takes them: with the lines locked.
    void Hold(std::uint64_t serial) {
        auto lock = formatter.LockLines();
        formatter.HoldLines().Hold(serial);
    }
    void Release() {
        auto lock = formatter.LockLines();
        formatter.HoldLines().Release();
    }

    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    RecordingSink sink;
    UnitFormatter formatter;
};

struct Display {
    std::int32_t format = kHex;
    std::int32_t unitLengthIndex = 0;
    std::int32_t reverse = 0;
    std::int32_t columns = 8;
    std::int32_t rows = 8;
};

struct FormatCase {
    std::string name;
    Display display;
    Bytes bytes;
    Lines lines;
};

Bytes Count(int n) {
    Bytes bytes;
    for (int i = 0; i < n; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

std::vector<FormatCase> FormatCases() {
    const Lines lastEightOf65 = [] {
        Lines lines;
        for (int line = 1; line <= 8; ++line) {
            std::string text;
            for (int unit = 0; unit < 8 && line * 8 + unit < 65; ++unit) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", line * 8 + unit);
                text += hex;
            }
            lines.push_back(text);
        }
        return lines;
    }();
    return {
        {"HexFirstByte", {}, {0x41}, {" 41"}},
        {"HexNinthUnitStartsSecondLine", {}, Count(9), {" 00 01 02 03 04 05 06 07", " 08"}},
        {"HexNinthLineDropsTheOldest", {}, Count(65), lastEightOf65},
        {"TextColumnsZeroCrEndsLine",
         {kText, 0, 0, 0, 8},
         {'A', 'B', 13, 10, 'C', 'D'},
         {"AB", "CD"}},
        {"TextColumnsZeroTwoCrs", {kText, 0, 0, 0, 8}, {'A', 13, 13, 'B'}, {"A", "", "B"}},
        // The LF only completes the CR's line end: no line starts until a
        // byte of its own comes, so none waits at the bottom with no text.
        {"TextColumnsZeroCrLfStartsNoLine", {kText, 0, 0, 0, 8}, {'A', 13, 10}, {"A"}},
        {"TextColumnsZeroLoneLfsStartNoLine", {kText, 0, 0, 0, 8}, {10, 10, 'A', 13, 10, 10}, {"A"}},
        {"TextColumnsZeroLfInsideALineShowsNothing", {kText, 0, 0, 0, 8}, {'A', 10, 'B'}, {"AB"}},
        {"TextColumnsKeepControlCharacters",
         {kText, 0, 0, 3, 8},
         {'A', 'B', 13, 10, 'C', 'D'},
         {"AB\r", "\nCD"}},
        {"TextKeepsNulAndHighBytes",
         {kText, 0, 0, 8, 8},
         {'A', 0x00, 0xFF, 'B'},
         {std::string("A\0\xFF"
                      "B",
                      4)}},
        {"TextColumnsZeroRowsTrimmedAtCr",
         {kText, 0, 0, 0, 2},
         {'A', 13, 'B', 13, 'C'},
         {"B", "C"}},
        {"Hex2Bytes", {kHex, 1, 0, 8, 8}, {0x12, 0x34}, {" 1234"}},
        {"Hex2BytesReversed", {kHex, 1, 1, 8, 8}, {0x12, 0x34}, {" 3412"}},
        {"Hex3BytesReversed", {kHex, 2, 1, 8, 8}, {0x01, 0x02, 0x03}, {" 030201"}},
        {"Hex4BytesEightDigits", {kHex, 3, 0, 8, 8}, {0x00, 0x00, 0x0A, 0xBC}, {" 00000ABC"}},
        {"Binary2Bytes", {kBinary, 1, 0, 8, 8}, {0x12, 0x34}, {" 0001001000110100"}},
        {"Binary2BytesReverseIgnored", {kBinary, 1, 1, 8, 8}, {0x12, 0x34}, {" 0001001000110100"}},
        {"Dec1ByteNegative", {kDec, 0, 0, 8, 8}, {0xFF, 0x7F}, {" -1 127"}},
        {"Dec2Bytes", {kDec, 1, 0, 8, 8}, {0xFF, 0x7F}, {" -129"}},
        {"Dec2BytesReversed", {kDec, 1, 1, 8, 8}, {0xFF, 0x7F}, {" 32767"}},
        {"Dec3BytesSignExtended", {kDec, 2, 0, 8, 8}, {0x80, 0x00, 0x00}, {" -8388608"}},
        {"Dec4Bytes", {kDec, 3, 0, 8, 8}, {0xFF, 0xFF, 0xFF, 0xFE}, {" -2"}},
        {"Dec4BytesMostNegative", {kDec, 3, 0, 8, 8}, {0x80, 0, 0, 0}, {" -2147483648"}},
        {"Float", {kFloat, 3, 0, 8, 8}, {0x3F, 0xC0, 0x00, 0x00}, {" 1.500000"}},
        {"FloatReversed", {kFloat, 3, 1, 8, 8}, {0x00, 0x00, 0xC0, 0x3F}, {" 1.500000"}},
        {"FloatInfinity", {kFloat, 3, 0, 8, 8}, {0xFF, 0x80, 0x00, 0x00}, {" -inf"}},
        {"UnknownFormatStillCountsUnits",
         {5, 0, 0, 2, 8},
         {1, 2, 3},
         {"Unknown Format", "Unknown Format"}},
        {"NegativeFormatIsUnknown", {-1, 0, 0, 8, 8}, {1}, {"Unknown Format"}},
        {"NegativeColumnsStartALineForEachUnit",
         {kHex, 0, 0, -1, 8},
         {1, 2, 3},
         {" 01", " 02", " 03"}},
        {"RowsZeroKeepsOneLine", {kHex, 0, 0, 1, 0}, {1, 2, 3}, {" 03"}},
        {"RowsNegativeTextKeepsOneLine", {kText, 0, 0, 0, -4}, {'A', 13, 'B', 13, 'C'}, {"C"}},
        {"UnitLengthAboveRangeActsAsFourBytes", {kHex, 7, 0, 8, 8}, {1, 2, 3, 4, 5}, {" 01020304"}},
        {"UnitLengthBelowRangeActsAsOneByte", {kHex, -3, 0, 8, 8}, {1, 2}, {" 01 02"}},
    };
}

class FormatterLinesTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatterLinesTest, RendersLines) {
    const FormatCase& c = GetParam();
    FormatterFixture f;
    f.settings.formatIndex = c.display.format;
    f.settings.unitLengthIndex = c.display.unitLengthIndex;
    f.settings.reverseBytes = c.display.reverse;
    f.settings.columns = c.display.columns;
    f.settings.rows = c.display.rows;
    f.Feed(c.bytes);
    EXPECT_EQ(f.CurrentLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatterLinesTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.param.name; });

// The character column: one character a byte after the units, at the
// place a full line of units ends, on HEX, DEC and BINARY lines of 1-byte
// units only.
std::vector<FormatCase> CharacterColumnCases() {
    const std::string pad3(3, ' ');
    return {
        {"HexControlBytesAsDotsLatin1AsItself",
         {kHex, 0, 0, 4, 8},
         {0x41, 0x42, 0x00, 0x7F, 0x80, 0x9F, 0xA0, 0xE9, 0x1F, 0x7E},
         {" 41 42 00 7F  AB..", " 80 9F A0 E9  ..\xA0\xE9", " 1F 7E" + pad3 + pad3 + "  .~"}},
        {"DecPadsToItsWidestUnit",
         {kDec, 0, 0, 3, 8},
         {0x80, 0x05, 'z', '0'},
         {" -128 5 122" + std::string(4, ' ') + "  ..z", " 48" + std::string(12, ' ') + "  0"}},
        {"Binary", {kBinary, 0, 0, 2, 8}, {'A'}, {" 01000001" + std::string(9, ' ') + "  A"}},
        {"WithoutAColumnCountOneUnitALine", {kHex, 0, 0, 0, 8}, {'A', '\n'}, {" 41  A", " 0A  ."}},
        {"NotInText", {kText, 0, 0, 4, 8}, {'A', 'B'}, {"AB"}},
        {"NotInFloat", {kFloat, 3, 0, 4, 8}, {0x3F, 0x80, 0, 0}, {" 1.000000"}},
        {"NotForTwoByteUnits", {kHex, 1, 0, 4, 8}, {0x41, 0x42}, {" 4142"}},
    };
}

class CharacterColumnTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CharacterColumnTest, EndsTheLineAtTheSamePlace) {
    const FormatCase& c = GetParam();
    FormatterFixture f;
    f.settings.formatIndex = c.display.format;
    f.settings.unitLengthIndex = c.display.unitLengthIndex;
    f.settings.columns = c.display.columns;
    f.settings.rows = c.display.rows;
    LineFraming framing;
    framing.charColumn = true;
    f.formatter.SetFraming(framing);
    f.Feed(c.bytes);
    EXPECT_EQ(f.CurrentLines(), c.lines);
    // A block at a time makes the same lines as a byte at a time.
    FormatterFixture whole;
    whole.settings = f.settings;
    whole.formatter.SetFraming(framing);
    whole.formatter.AddBlock(c.bytes.data(), c.bytes.size(), 0);
    EXPECT_EQ(whole.CurrentLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Formats, CharacterColumnTest, ::testing::ValuesIn(CharacterColumnCases()),
                         [](const auto& info) { return info.param.name; });

// Sent data gets the column after its ">> " too; received lines keep theirs.
TEST(Formatter, CharacterColumnOnEchoAndAfterAStamp) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 2;
    LineFraming framing;
    framing.charColumn = true;
    f.formatter.SetFraming(framing);
    f.Feed({'a'});
    const Bytes sent = {'O', 'K', '!'};
    f.formatter.EchoSent(sent.data(), sent.size());
    f.Feed({'b', 'c'});
    // The received line goes on below the echo, its column with it.
    EXPECT_EQ(f.CurrentLines(), (Lines{">>  4F 4B  OK", ">>  21" + std::string(3, ' ') + "  !",
                                       " 61 62  ab", " 63" + std::string(3, ' ') + "  c"}));
}

// The shortest float style shows small values by their digits, on
// received lines and on echoed ones; switched back, six decimals again.
TEST(Formatter, FloatStyleAppliesToReceivedAndEchoedUnits) {
    FormatterFixture f;
    f.settings.formatIndex = kFloat;
    f.settings.unitLengthIndex = 3;
    f.settings.columns = 2;
    LineFraming framing;
    framing.floatShortest = true;
    f.formatter.SetFraming(framing);
    const Bytes small = {0x34, 0x21, 0x0F, 0xB0};  // 1.5e-07
    f.Feed(small);
    f.Feed({0x3D, 0xCC, 0xCC, 0xCD});  // 0.1
    f.formatter.EchoSent(small.data(), small.size());
    framing.floatShortest = false;
    f.formatter.SetFraming(framing);
    f.Feed(small);
    EXPECT_EQ(f.CurrentLines(), (Lines{" 1.5e-07 0.1", ">>  1.5e-07", " 0.000000"}));
}

TEST(Formatter, RepaintsOnlyTheLastLineAndStatusStripWhileALineGrows) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 2;
    f.settings.unitLengthIndex = 1;

    f.Feed({0x01});
    EXPECT_TRUE(f.sink.Take().empty()) << "an incomplete unit asks for nothing";

    f.Feed({0x02});
    EXPECT_EQ(f.sink.Take(), std::vector<Rect>{RecordingSink::kWholeView}) << "line start";

    {
        auto lock = f.formatter.LockLines();
        f.formatter.SetLastLineRect({0, 40, 300, 60});
    }
    // One request: the last line and the status strip's counters, as one
    // rectangle from the top.
    f.Feed({0x03, 0x04});
    EXPECT_EQ(f.sink.Take(), (std::vector<Rect>{{0, 0, 300, 60}}));

    f.Feed({0x05, 0x06});
    EXPECT_EQ(f.sink.Take(), std::vector<Rect>{RecordingSink::kWholeView}) << "full line";
}

// A block is rendered under one hold of the lines and asks for at most one
// repaint, however many units and lines it makes.
TEST(Formatter, ABlockAsksForOneRepaint) {
    struct Case {
        const char* name;
        Bytes before;  // fed first, one byte at a time
        Bytes block;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"half a unit", {}, {0x01}, {}},
        {"units on the open line", {0x01, 0x02}, {0x03, 0x04, 0x05, 0x06}, {{0, 0, 300, 60}}},
        {"many lines", {}, Bytes(4096, 0x41), {RecordingSink::kWholeView}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatterFixture f;
        f.settings.formatIndex = kHex;
        f.settings.columns = 8;
        f.settings.unitLengthIndex = 1;
        f.Feed(c.before);
        {
            auto lock = f.formatter.LockLines();
            f.formatter.SetLastLineRect({0, 40, 300, 60});
        }
        f.sink.Take();
        f.formatter.AddBlock(c.block.data(), c.block.size(), 0);
        EXPECT_EQ(f.sink.Take(), c.expected);
    }
}

TEST(Formatter, CarriageReturnRepaintsTheWholeView) {
    FormatterFixture f;
    f.settings.formatIndex = kText;
    f.settings.columns = 0;
    f.Feed({'A', 'B'});
    f.sink.Take();
    f.Feed({13});
    EXPECT_EQ(f.sink.Take(), std::vector<Rect>{RecordingSink::kWholeView});
}

TEST(Formatter, SettingsChangedBetweenUnitsApplyFromTheNextUnit) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.Feed({0x41});
    f.settings.formatIndex = kDec;
    f.Feed({0xFF});
    f.settings.formatIndex = kText;
    f.Feed({'z'});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 41 -1z"}));

    // Fewer columns than the line holds: the next unit starts a new line.
    f.settings.columns = 2;
    f.settings.formatIndex = kHex;
    f.settings.unitLengthIndex = 1;
    f.settings.reverseBytes = 1;
    f.Feed({0x01, 0x02});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 41 -1z", " 0201"}));
}

TEST(Formatter, ShorterUnitMidwayCompletesAtOnceFromTheFirstPositions) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.unitLengthIndex = 3;
    f.Feed({0x11, 0x22, 0x33});
    f.settings.unitLengthIndex = 0;
    f.Feed({0x44});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 11"}));
    f.Feed({0x55});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 11 55"}));
}

TEST(Formatter, ResetDiscardsAHalfBuiltUnitAndZeroesCounters) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.unitLengthIndex = 1;
    f.Feed({0x10, 0x20, 0x11});
    f.bytesRead = 3;
    f.bytesWritten = 9;

    f.formatter.Reset();
    EXPECT_TRUE(f.CurrentLines().empty());
    EXPECT_EQ(f.bytesRead, 0u);
    EXPECT_EQ(f.bytesWritten, 0u);

    f.Feed({0x22, 0x33});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 2233"}));
}

TEST(Formatter, ResetStartsANewLineForTheNextUnit) {
    FormatterFixture f;
    f.settings.formatIndex = kText;
    f.settings.columns = 0;
    f.Feed({'a', 'b'});
    f.formatter.Reset();
    f.Feed({'c'});
    EXPECT_EQ(f.CurrentLines(), (Lines{"c"}));
}

// The port was lost or reopened between two runs of bytes: nothing of the
// first run completes a unit of the second, and the second starts a line.
struct BreakCase {
    std::string name;
    Display display;
    Bytes before;
    Bytes after;
    Lines lines;
};

class FormatterBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FormatterBreakTest, HalfUnitIsDroppedAndTheNextUnitStartsALine) {
    const BreakCase& c = GetParam();
    FormatterFixture f;
    f.settings.formatIndex = c.display.format;
    f.settings.unitLengthIndex = c.display.unitLengthIndex;
    f.settings.reverseBytes = c.display.reverse;
    f.settings.columns = c.display.columns;
    f.settings.rows = c.display.rows;
    f.Feed(c.before);
    f.formatter.BreakUnit();
    f.Feed(c.after);
    EXPECT_EQ(f.CurrentLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, FormatterBreakTest,
    ::testing::Values(
        BreakCase{"Hex4LeftoverByteIsDropped",
                  {kHex, 3, 0, 8, 8},
                  {0x11, 0x22, 0x33, 0x44, 0x55},
                  {0xAA, 0xBB, 0xCC, 0xDD},
                  {" 11223344", " AABBCCDD"}},
        BreakCase{"Hex4OnlyALeftover",
                  {kHex, 3, 0, 8, 8},
                  {0x55},
                  {0xAA, 0xBB, 0xCC, 0xDD},
                  {" AABBCCDD"}},
        BreakCase{"NothingBeforeAddsNoLine", {kHex, 0, 0, 8, 8}, {}, {0x01}, {" 01"}},
        BreakCase{
            "TextLineJustEndedAddsNoEmptyLine", {kText, 0, 0, 0, 8}, {'A', 13}, {'B'}, {"A", "B"}},
        BreakCase{"TextMidLine", {kText, 0, 0, 0, 8}, {'A', 'B'}, {'C'}, {"AB", "C"}},
        BreakCase{"RowsStillBound", {kHex, 0, 0, 8, 2}, Count(9), {0x09}, {" 08", " 09"}}),
    [](const auto& info) { return info.param.name; });

// A flood into many long lines, then Clear: the storage goes back, not
// only the line count.
TEST(Formatter, ResetGivesTheLineStorageBack) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 200;
    f.settings.rows = 5000;
    const Bytes flood(200 * 5000, 0x5A);
    f.Feed(flood);
    std::size_t before = 0;
    {
        auto lock = f.formatter.LockLines();
        before = f.formatter.Lines().StorageBytes();
    }
    ASSERT_GT(before, 3'000'000u);
    f.formatter.Reset();
    {
        auto lock = f.formatter.LockLines();
        EXPECT_LE(f.formatter.Lines().StorageBytes(),
                  LineBuffer::kReservedSlots * sizeof(std::string));
    }
    f.Feed({0x01, 0x02});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 01 02"}));
}

TEST(Formatter, LoweringRowsDropsTheSurplusAtTheNextLineStart) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 1;
    f.Feed(Count(5));
    f.settings.rows = 2;
    EXPECT_EQ(f.CurrentLines().size(), 5u);
    f.Feed({0x05});
    EXPECT_EQ(f.CurrentLines(), (Lines{" 04", " 05"}));
}

// The view's hold on the lines: MakeRoom keeps the held lines past
// `rows` within the bounds, then drops the oldest again; Release gives
// back at once what rows would not have kept.
struct HoldCase {
    const char* name;
    std::uint64_t holdFrom;  // from the first line's serial
    LineBuffer::HoldBounds bounds;
    int firstKept;  // the lowest byte whose line is kept after 13 lines
};

class LineHoldTest : public ::testing::TestWithParam<HoldCase> {};

// " 00" .. " 0C" (3 bytes each) from first to last.
Lines HexLines(int first, int last) {
    Lines lines;
    for (int b = first; b <= last; ++b) {
        lines.push_back(" " + std::string(1, "0123456789ABCDEF"[b / 16]) +
                        "0123456789ABCDEF"[b % 16]);
    }
    return lines;
}

TEST_P(LineHoldTest, KeepsHeldLinesWithinItsBoundsAndReleasesToRows) {
    const HoldCase& c = GetParam();
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 1;
    f.settings.rows = 4;
    f.Feed(Count(3));
    {
        auto lock = f.formatter.LockLines();
        LineBuffer& lines = f.formatter.HoldLines();
        lines.Hold(lines.FirstSerial() + c.holdFrom, c.bounds);
    }
    for (int b = 3; b < 13; ++b) {
        f.Feed({static_cast<std::uint8_t>(b)});
    }
    EXPECT_EQ(f.CurrentLines(), HexLines(c.firstKept, 12));
    f.Release();
    // As without a hold: rows lines, the open one the newest.
    EXPECT_EQ(f.CurrentLines(), HexLines(9, 12));
    f.Feed({0x0D});
    EXPECT_EQ(f.CurrentLines(), HexLines(10, 13));
}

INSTANTIATE_TEST_SUITE_P(
    Holds, LineHoldTest,
    ::testing::Values(HoldCase{"EveryLineFromTheFirst", 0, {}, 0},
                      HoldCase{"FromALaterLine", 2, {}, 2},
                      // rows + 5 lines, the open one among them.
                      HoldCase{"PastTheLineBound", 0, {5, 1 << 20}, 4},
                      // A line starts while the others hold at most 12 bytes.
                      HoldCase{"PastTheByteBound", 0, {1'000'000, 12}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A pause under a flood grows the ring far past rows; following again
// gives that storage back.
TEST(Formatter, ReleaseAfterALongHoldGivesTheStorageBack) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 8;
    f.settings.rows = 4;
    f.Hold(0);
    const Bytes block(4096, 0x41);
    for (int i = 0; i < 800; ++i) {
        f.formatter.AddBlock(block.data(), block.size(), 0);
    }
    auto lock = f.formatter.LockLines();
    LineBuffer& lines = f.formatter.HoldLines();
    EXPECT_EQ(lines.size(), 800u * 4096 / 8);
    lines.Release();
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_LT(lines.StorageBytes(), 4096u);
}

TEST(Formatter, ReleaseKeepsTheOpenLineAndResetEndsTheHold) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.columns = 2;
    f.settings.rows = 2;
    f.Hold(0);
    f.Feed(Count(9));
    EXPECT_EQ(f.CurrentLines().size(), 5u);
    f.Release();
    EXPECT_EQ(f.CurrentLines(), (Lines{" 06 07", " 08"}));

    f.Hold(0);
    f.formatter.Reset();
    f.Feed(Count(9));
    EXPECT_EQ(f.CurrentLines(), (Lines{" 06 07", " 08"}));
}

// The worker adds bytes while the window thread clears, reads and changes
// settings; the lines stay consistent (run under ThreadSanitizer too).
TEST(Formatter, WorkerAndWindowThreadsShareTheLines) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.rows = 4;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200000; ++i) {
            f.formatter.AddByte(static_cast<std::uint8_t>(i));
            f.bytesRead.fetch_add(1, std::memory_order_relaxed);
        }
        done = true;
    });
    int rounds = 0;
    while (!done) {
        const Lines lines = f.CurrentLines();
        EXPECT_LE(lines.size(), 4u);
        for (const auto& line : lines) {
            EXPECT_LE(line.size(), 8u * 9u);
        }
        if (++rounds % 16 == 0) {
            f.formatter.Reset();
            f.settings.unitLengthIndex = (rounds / 16) % 4;
        }
        std::this_thread::yield();
    }
    worker.join();
    f.sink.Take();
}

}  // namespace
}  // namespace zarnel

namespace zarnel {
namespace {

// Loaded lines (Open Capture) end before live bytes, and keep every row:
// the line after them starts only with the first live unit; a half-built
// loaded unit is dropped.
TEST(LoadedLinesTest, LiveBytesStartALineOfTheirOwnAndNoLoadedRowGoes) {
    FormatterFixture f;
    f.settings.formatIndex = kHex;
    f.settings.unitLengthIndex = 1;  // 2-byte units
    f.settings.columns = 16;
    f.settings.rows = 2;
    f.Feed({0x00, 0x7F, 0xFF, 0x01, 0x10});
    f.formatter.EndLoadedLine();
    ASSERT_EQ(f.CurrentLines(), Lines({" 007F FF01"}));
    f.Feed({0x41, 0x42});
    EXPECT_EQ(f.CurrentLines(), Lines({" 007F FF01", " 4142"}));
}

}  // namespace
}  // namespace zarnel
