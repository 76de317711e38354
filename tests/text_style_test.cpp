/*
 * Checks OverlayRuns, which lays one list of styled ranges over another, with a table of cases.
 * Each case gives a base, a top and the exact runs expected, and a single parameterised test
 * compares them. The small style builders set just the fields a case is about and leave the others
 * at their defaults.
 */
#include "display/textstyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnel {
namespace {

TextStyle Fg(std::uint32_t rgb) {
    TextStyle style;
    style.foreground = rgb;
    return style;
}

TextStyle Bg(std::uint32_t rgb, std::uint8_t flags = 0) {
    TextStyle style;
    style.background = rgb;
    style.flags = flags;
    return style;
}

TextStyle FgBg(std::uint32_t fg, std::uint32_t bg, std::uint8_t flags = 0) {
    TextStyle style;
    style.foreground = fg;
    style.background = bg;
    style.flags = flags;
    return style;
}

// A run is written as start, end and style, with the end exclusive: {0, 2} and {2, 4} touch
// without overlapping.
struct OverlayCase {
    std::string name;
    std::vector<StyleRun> base;
    std::vector<StyleRun> top;
    std::vector<StyleRun> expected;
};

class OverlayRunsTest : public testing::TestWithParam<OverlayCase> {};

// Whole lists are compared, so the order of the runs and where they are split or merged count as
// much as their styles.
TEST_P(OverlayRunsTest, LaysTopOverBase) {
    const OverlayCase& c = GetParam();
    EXPECT_EQ(OverlayRuns(c.base, c.top), c.expected);
}

// Red and blue serve only as foregrounds and yellow only as a background, so a swap of the two
// fields shows up as a mismatch.
constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr std::uint32_t kYellow = 0xffff00;

// In Straddling the edges 0, 2, 3, 6, 7 and 9 cut the range into five pieces, and 3 to 6 has only
// the top's background. In AlikeMerge red on top turns both base words red, so the cut at 2
// vanishes. In Apart the gap from 2 to 5 yields no run at all. The case name becomes part of the
// test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Runs, OverlayRunsTest,
    testing::Values(
        OverlayCase{"NothingOnTop", {{0, 5, Fg(kRed)}}, {}, {{0, 5, Fg(kRed)}}},
        OverlayCase{"NothingBelow", {}, {{2, 4, Bg(kYellow)}}, {{2, 4, Bg(kYellow)}}},
        // A background over a coloured word keeps the word's colour.
        OverlayCase{"BackgroundKeepsForeground",
                    {{0, 6, Fg(kRed)}},
                    {{2, 4, Bg(kYellow)}},
                    {{0, 2, Fg(kRed)}, {2, 4, FgBg(kRed, kYellow)}, {4, 6, Fg(kRed)}}},
        // A foreground on top replaces the one below; attributes join.
        OverlayCase{"ForegroundReplacesAttributesJoin",
                    {{0, 4, TextStyle{kRed, std::nullopt, TextStyle::kBold}}},
                    {{0, 4, TextStyle{kBlue, std::nullopt, TextStyle::kUnderline}}},
                    {{0, 4, TextStyle{kBlue, std::nullopt,
                                      TextStyle::kBold | TextStyle::kUnderline}}}},
        // Runs that straddle each other, and plain bytes between runs.
        OverlayCase{"Straddling",
                    {{0, 3, Fg(kRed)}, {6, 9, Fg(kBlue)}},
                    {{2, 7, Bg(kYellow)}},
                    {{0, 2, Fg(kRed)},
                     {2, 3, FgBg(kRed, kYellow)},
                     {3, 6, Bg(kYellow)},
                     {6, 7, FgBg(kBlue, kYellow)},
                     {7, 9, Fg(kBlue)}}},
        // Pieces that end up alike become one run.
        OverlayCase{"AlikeMerge",
                    {{0, 2, Fg(kRed)}, {2, 4, Fg(kBlue)}},
                    {{0, 4, Fg(kRed)}},
                    {{0, 4, Fg(kRed)}}},
        OverlayCase{"Apart",
                    {{0, 2, Fg(kRed)}},
                    {{5, 7, Bg(kYellow, TextStyle::kReverse)}},
                    {{0, 2, Fg(kRed)}, {5, 7, Bg(kYellow, TextStyle::kReverse)}}}),
    [](const testing::TestParamInfo<OverlayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zarnel
