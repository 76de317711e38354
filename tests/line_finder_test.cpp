#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/formats.h"
#include "display/findpattern.h"
#include "display/linefinder.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"
#include "support/recordingsink.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct Display {
    std::int32_t format = kFormatHex;
    std::int32_t columns = 8;
    std::int32_t unitLengthIndex = 0;
    std::int32_t rows = 100;
    bool timestamps = false;
};

// A formatter with its own settings, fed whole blocks, and a finder on it.
class FinderFixture {
  public:
    explicit FinderFixture(const Display& display)
        : formatter(settings, bytesRead, bytesWritten, sink), finder(formatter) {
        settings.formatIndex = display.format;
        settings.columns = display.columns;
        settings.unitLengthIndex = display.unitLengthIndex;
        settings.rows = display.rows;
        LineFraming framing;
        framing.timestamps = display.timestamps;
        formatter.SetFraming(framing);
    }

    void Feed(const Bytes& bytes) { formatter.AddBlock(bytes.data(), bytes.size(), 0); }

    FindLayout Layout() const {
        return FindLayout{settings.formatIndex, settings.unitLengthIndex,
                          settings.reverseBytes != 0, TextEncoding::Latin1};
    }
    PatternResult Use(const FindRequest& request) {
        PatternResult made = MakePattern(request, Layout());
        finder.SetPattern(made.pattern);
        return made;
    }

    // Every match, found one after the other with Next until it wraps.
    std::vector<FindMatch> AllByNext() {
        std::vector<FindMatch> all;
        for (auto match = finder.Next(std::nullopt); match && (all.empty() || *match != all[0]);
             match = finder.Next(match->begin)) {
            all.push_back(*match);
        }
        return all;
    }

    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    testing::RecordingSink sink;
    UnitFormatter formatter;
    LineFinder finder;
};

FindMatch M(std::uint64_t s0, std::size_t o0, std::uint64_t s1, std::size_t o1) {
    return FindMatch{FindPos{s0, o0}, FindPos{s1, o1}};
}

struct FindCase {
    std::string name;
    Display display;
    Bytes bytes;
    FindRequest request;
    std::vector<FindMatch> matches;
    // Sent after the bytes and echoed, then the bytes received once more.
    Bytes echoed{};
};

void PrintTo(const FindCase& c, std::ostream* out) {
    *out << c.name;
}

const FindRequest Text(std::string text, bool matchCase = false) {
    return FindRequest{std::move(text), FindKind::Text, matchCase};
}
const FindRequest Hex(std::string text) {
    return FindRequest{std::move(text), FindKind::Hex, false};
}

std::vector<FindCase> FindCases() {
    const Display text{kFormatText, 0};
    const Display hex4{kFormatHex, 4};
    return {
        {"TextMatchCase", text, Of("Hello hello\r"), Text("hello", true), {M(0, 6, 0, 11)}},
        {"TextAnyCase", text, Of("Hello hello\r"), Text("hELLO"), {M(0, 0, 0, 5), M(0, 6, 0, 11)}},
        // À..Þ fold onto à..þ; × and ÷ are no letters and stay apart.
        {"Latin1LettersAnyCase",
         text,
         Of("\xC4rger \xE4RGER \xD7\xF7"),
         Text("\xE4rger"),
         {M(0, 0, 0, 5), M(0, 6, 0, 11)}},
        {"Latin1SignsNotFolded", text, Of("\xD7\xF7"), Text("\xF7\xF7"), {}},
        {"Latin1MatchCase", text, Of("\xC4 \xE4"), Text("\xE4", true), {M(0, 2, 0, 3)}},
        // A match goes on from one line's end into the next line's start.
        {"TextAcrossLineEnd", {kFormatText, 4}, Of("abcdefgh"), Text("cdef"), {M(0, 2, 1, 2)}},
        {"TextAcrossTwoLineEnds",
         {kFormatText, 2},
         Of("abcdefgh"),
         Text("bcdefg"),
         {M(0, 1, 3, 1)}},
        {"TextInHexLines", hex4, Bytes{0x0D, 0x0A}, Text(" 0d 0A"), {M(0, 0, 0, 6)}},
        {"HexInTextLines",
         {kFormatText, 8},
         Of("ab\x01"
            "cd"),
         Hex("01 63"),
         {M(0, 2, 0, 4)}},
        {"HexCrLfAcrossHexLines",
         hex4,
         Bytes{0x41, 0x42, 0x43, 0x0D, 0x0A, 0x44},
         Hex("0d0a"),
         {M(0, 9, 1, 3)}},
        // Unit texts match whole: 01 is " 1", not the start of " 13".
        {"DecWholeUnits", {kFormatDec, 8}, Bytes{13, 1, 13}, Hex("01"), {M(0, 3, 0, 5)}},
        {"DecUnitsInSequence", {kFormatDec, 8}, Bytes{1, 13, 1}, Hex("0D 01"), {M(0, 2, 0, 7)}},
        {"HexOverlappingUnits", hex4, Bytes{0, 0, 0}, Hex("00 00"), {M(0, 0, 0, 6), M(0, 3, 0, 9)}},
        {"HexTwoByteUnits",
         {kFormatHex, 8, 1},
         Bytes{0x12, 0x34, 0x56, 0x78},
         Hex("5678"),
         {M(0, 5, 0, 10)}},
        {"HexUnitsNotAcrossTwoByteUnits",
         {kFormatHex, 8, 1},
         Bytes{0x12, 0x34, 0x56, 0x78},
         Hex("3456"),
         {}},
        // Time stamps lie between the units of two lines and are skipped.
        // " 0A 0D", ">>  0A 0D", ">>  0D 0A", " 0A 0D": echoed units stand
        // alone, no match runs into or out of them.
        {"HexNotAcrossEchoLines",
         {kFormatHex, 2},
         Bytes{0x0A, 0x0D},
         Hex("0D 0A"),
         {M(2, 3, 2, 9)},
         Bytes{0x0A, 0x0D, 0x0D, 0x0A}},
        {"HexAcrossStampedLines",
         {kFormatHex, 2, 0, 100, true},
         Bytes{0x41, 0x0D, 0x0A, 0x42},
         Hex("0D 0A"),
         {M(0, 16, 1, 16)}},
    };
}

class FindCasesTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindCasesTest, EveryWayOfFindingAgrees) {
    const FindCase& c = GetParam();
    FinderFixture f(c.display);
    f.Feed(c.bytes);
    if (!c.echoed.empty()) {
        f.formatter.EchoSent(c.echoed.data(), c.echoed.size());
        f.Feed(c.bytes);
    }
    const PatternResult made = f.Use(c.request);
    ASSERT_TRUE(made.pattern) << made.error;
    EXPECT_EQ(f.finder.CountAll(), c.matches.size());
    EXPECT_EQ(f.AllByNext(), c.matches);
    EXPECT_EQ(f.finder.InLines(0, 100), c.matches);
    // Each match found from the line where it ends, as a paint of that
    // line alone asks.
    for (const FindMatch& m : c.matches) {
        const auto inLast = f.finder.InLines(m.end.serial, m.end.serial + 1);
        EXPECT_NE(std::find(inLast.begin(), inLast.end(), m), inLast.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, FindCasesTest, ::testing::ValuesIn(FindCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FindPatternTest, HexPatternsThatCannotBeRead) {
    const struct {
        std::string text;
        std::int32_t unitLengthIndex;
        std::string error;
    } cases[] = {
        {"0D 0G", 0, "\"G\" is not a hex digit"},
        {"0x0D", 0, "\"x\" is not a hex digit"},
        {"0D0", 0, "\"0D0\" has an odd number of hex digits"},
        {"0D 0A 41", 1, "Hex bytes must fill whole units of 2 bytes"},
    };
    for (const auto& c : cases) {
        const FindLayout layout{kFormatHex, c.unitLengthIndex, false, TextEncoding::Latin1};
        const PatternResult made = MakePattern(Hex(c.text), layout);
        EXPECT_FALSE(made.pattern) << c.text;
        EXPECT_EQ(made.error, c.error) << c.text;
    }
    // Nothing typed is no pattern and no error; one digit is one byte.
    EXPECT_EQ(MakePattern(Hex(" "), FindLayout{}).error, "");
    EXPECT_FALSE(MakePattern(Hex(" "), FindLayout{}).pattern);
    EXPECT_EQ(ParseHexBytes("d a 0d0A").bytes, (Bytes{0x0D, 0x0A, 0x0D, 0x0A}));
}

TEST(LineFinderTest, NextAndPreviousWrapAndPlaceTheCurrentMatch) {
    FinderFixture f(Display{kFormatText, 4});
    f.Feed(Of("xab-ab--abx-"));  // "xab-", "ab--", "abx-"
    f.Use(Text("ab"));
    ASSERT_EQ(f.finder.CountAll(), 3u);
    const auto first = f.finder.Next(std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, M(0, 1, 0, 3));
    const auto second = f.finder.Next(first->begin);
    const auto third = f.finder.Next(second->begin);
    EXPECT_EQ(*second, M(1, 0, 1, 2));
    EXPECT_EQ(*third, M(2, 0, 2, 2));
    EXPECT_EQ(f.finder.Next(third->begin), first);
    EXPECT_EQ(f.finder.Previous(first->begin), third);
    EXPECT_EQ(f.finder.Previous(third->begin), second);
    EXPECT_EQ(f.finder.Previous(std::nullopt), third);
    // "n of m": the matches before the current one.
    EXPECT_EQ(f.finder.CountBefore(first->begin), 0u);
    EXPECT_EQ(f.finder.CountBefore(third->begin), 2u);
    f.Use(Text("zz"));
    EXPECT_EQ(f.finder.CountAll(), 0u);
    EXPECT_FALSE(f.finder.Next(std::nullopt));
    EXPECT_FALSE(f.finder.Previous(std::nullopt));
}

// A count kept up as lines come and go is the count a fresh finder makes.
TEST(LineFinderTest, CountKeptUpWhileLinesStreamAndDrop) {
    const struct {
        std::string name;
        Display display;
        FindRequest request;
    } cases[] = {
        {"TextLinesOfThree", {kFormatText, 3, 0, 5}, Text("aBa")},
        {"TextEndedByCr", {kFormatText, 0, 0, 4}, Text("ab")},
        {"HexUnits", {kFormatHex, 2, 0, 6}, Hex("61 62 61")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinderFixture f(c.display);
        f.Use(c.request);
        std::uint32_t seed = 7;
        for (int round = 0; round < 200; ++round) {
            Bytes block;
            for (int i = 0; i < 1 + round % 5; ++i) {
                seed = seed * 1103515245u + 12345u;
                block.push_back(static_cast<std::uint8_t>("abAB\r"[(seed >> 16) % 5]));
            }
            f.Feed(block);
            if (round == 120) {
                f.formatter.Reset();
            }
            LineFinder fresh(f.formatter);
            fresh.SetPattern(f.finder.pattern());
            ASSERT_EQ(f.finder.CountAll(), fresh.CountAll()) << "round " << round;
        }
    }
}

// The worker drops lines between two holds of the lock: the search goes
// on from the oldest line left, and finds nothing in the lines gone.
TEST(LineFinderTest, LinesDroppedBetweenSlices) {
    FinderFixture f(Display{kFormatHex, 1, 0, 6});
    f.Feed(Bytes{0x01, 0x02, 0x03, 0x01, 0x02, 0x03});  // lines 0..5, one unit each
    f.Use(Hex("03 01"));
    f.finder.SetSliceLines(2);
    int holds = 0;
    f.finder.SetBetweenSlices([&] {
        if (++holds == 1) {
            f.Feed(Bytes{0x05, 0x05, 0x05, 0x03, 0x01});  // drops lines 0..4
        }
    });
    // Lines 0 and 1 are read, then 5..10 are left: " 03" " 05" " 05" " 05" " 03" " 01".
    const auto next = f.finder.Next(std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, M(9, 0, 10, 3));
    f.finder.SetBetweenSlices(nullptr);
    f.Feed(Bytes{0x03, 0x01});  // drops 5 and 6
    EXPECT_EQ(f.finder.CountAll(), 2u);
    EXPECT_EQ(f.finder.Previous(FindPos{3, 0}), M(11, 0, 12, 3));  // before a gone line: wraps
    EXPECT_EQ(testing::LinesOf(f.formatter).size(), 6u);
}

}  // namespace
}  // namespace zarnel
