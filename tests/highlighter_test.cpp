// The highlight rules' matcher on lines as TEXT and HEX render them: which
// bytes each rule colours, in both encodings, where rules overlap, whole
// lines, expressions refused, and an expression whose search would not end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/highlighter.h"

namespace zarnel {
namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00;

HighlightRule Text(std::string pattern, std::optional<std::uint32_t> fg,
                   std::optional<std::uint32_t> bg = std::nullopt) {
    HighlightRule rule;
    rule.pattern = std::move(pattern);
    rule.foreground = fg;
    rule.background = bg;
    return rule;
}

HighlightRule Regex(std::string pattern, std::optional<std::uint32_t> fg,
                    std::optional<std::uint32_t> bg = std::nullopt) {
    HighlightRule rule = Text(std::move(pattern), fg, bg);
    rule.regex = true;
    return rule;
}

template <typename Change>
HighlightRule With(HighlightRule rule, Change change) {
    change(rule);
    return rule;
}

StyleRun Span(std::size_t begin, std::size_t end, std::optional<std::uint32_t> fg,
             std::optional<std::uint32_t> bg = std::nullopt) {
    return StyleRun{begin, end, TextStyle{fg, bg, 0}};
}

TEST(Highlighter, ColoursWhatTheRulesMatch) {
    const auto caseOn = [](HighlightRule& r) { r.matchCase = true; };
    const auto whole = [](HighlightRule& r) { r.wholeLine = true; };
    const auto off = [](HighlightRule& r) { r.enabled = false; };
    const struct {
        const char* name;
        std::vector<HighlightRule> rules;
        std::string line;
        TextEncoding encoding;
        std::vector<StyleRun> runs;
        std::optional<std::uint32_t> row;
    } cases[] = {
        {"text, any case", {Text("error", kRed)}, "an ERROR, an error", TextEncoding::Latin1,
         {Span(3, 8, kRed), Span(13, 18, kRed)}, std::nullopt},
        {"text, match case", {With(Text("error", kRed), caseOn)}, "an ERROR, an error",
         TextEncoding::Latin1, {Span(13, 18, kRed)}, std::nullopt},
        {"expression", {Regex("\\d+", kRed)}, "t=12 v=345", TextEncoding::Latin1,
         {Span(2, 4, kRed), Span(7, 10, kRed)}, std::nullopt},
        {"expression, match case", {With(Regex("e[a-z]+", kRed), caseOn)}, "ERR err",
         TextEncoding::Latin1, {Span(4, 7, kRed)}, std::nullopt},
        // HEX renders each byte as " XX": the rule sees that text.
        {"hex line", {Text("0d 0a", kRed, kBlue)}, " 41 0D 0A 42 0D", TextEncoding::Latin1,
         {Span(4, 9, kRed, kBlue)}, std::nullopt},
        {"hex expression", {Regex("0D( 0A)?", kRed)}, " 41 0D 0A 42 0D", TextEncoding::Latin1,
         {Span(4, 9, kRed), Span(13, 15, kRed)}, std::nullopt},
        // The first rule keeps what it matched; the second gets the rest.
        {"first rule wins", {Text("BC", kRed), Text("ABCD", std::nullopt, kBlue)}, "xABCDx",
         TextEncoding::Latin1,
         {Span(1, 2, std::nullopt, kBlue), Span(2, 4, kRed), Span(4, 5, std::nullopt, kBlue)}, std::nullopt},
        {"disabled rule", {With(Text("BC", kRed), off), Text("ABCD", kBlue)}, "xABCDx",
         TextEncoding::Latin1, {Span(1, 5, kBlue)}, std::nullopt},
        {"whole line", {With(Text("WARN", std::nullopt, kYellow), whole)}, "a WARN b",
         TextEncoding::Latin1, {Span(0, 8, std::nullopt, kYellow)}, kYellow},
        {"whole line after a match rule",
         {Text("WARN", kRed), With(Regex("A", std::nullopt, kYellow), whole)}, "a WARN b",
         TextEncoding::Latin1,
         {Span(0, 2, std::nullopt, kYellow), Span(2, 6, kRed), Span(6, 8, std::nullopt, kYellow)},
         kYellow},
        {"whole line, no match", {With(Text("WARN", kRed, kYellow), whole)}, "all fine",
         TextEncoding::Latin1, {}, std::nullopt},
        {"whole line of an empty match", {With(Regex("^", std::nullopt, kBlue), whole)}, "",
         TextEncoding::Latin1, {}, kBlue},
        // Offsets are bytes of the line, whatever the characters take.
        {"utf-8 before a match", {Text("error", kRed)}, "\xC3\xA9\xE2\x82\xAC ERROR",
         TextEncoding::Utf8, {Span(6, 11, kRed)}, std::nullopt},
        {"utf-8 match of any case", {Text("\xC3\x89t\xC3\xA9", kRed)}, "x \xC3\xA9T\xC3\x89 y",
         TextEncoding::Utf8, {Span(2, 7, kRed)}, std::nullopt},
        {"utf-8 past four bytes", {Regex("x.y", kRed)}, "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80y",
         TextEncoding::Utf8, {Span(4, 10, kRed)}, std::nullopt},
        {"utf-8 after a bad byte", {Text("ab", kRed)}, "\xFF\xC3" "ab", TextEncoding::Utf8,
         {Span(2, 4, kRed)}, std::nullopt},
        {"latin-1", {Text("\xC3\xA9", kRed)}, "caf\xE9 \xC9", TextEncoding::Latin1,
         {Span(3, 4, kRed), Span(5, 6, kRed)}, std::nullopt},
        // Neither the refused expression nor the empty pattern colours anything.
        {"refused expression", {Regex("(err", kRed), Text("", kBlue), Text("or", kYellow)},
         "error", TextEncoding::Latin1, {Span(3, 5, kYellow)}, std::nullopt},
        {"colourless rule keeps its match", {Text("ERR", std::nullopt), Text("ERROR", kRed)},
         "ERROR", TextEncoding::Latin1, {Span(3, 5, kRed)}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Highlighter highlighter(c.rules);
        const LineHighlight got = highlighter.Match(c.line, 0, c.line.size(), c.encoding);
        EXPECT_EQ(got.runs, c.runs) << c.name;
        EXPECT_EQ(got.rowBackground, c.row) << c.name;
        EXPECT_TRUE(got.stopped.empty()) << c.name;
    }
}

// The part of a long line a rule looks at: offsets stay the line's, and a
// whole-line rule still colours the bytes outside it.
TEST(Highlighter, PartOfALongLine) {
    std::string line(10000, '.');
    line.replace(5000, 5, "ERROR");
    const Highlighter::Window window =
        Highlighter::ScanWindow(line, 4900, 5100, TextEncoding::Latin1);
    EXPECT_LE(window.begin, 4900U);
    EXPECT_GE(window.end, 5100U);
    EXPECT_EQ(window.end - window.begin, Highlighter::kScanBytes);

    const std::string_view part = std::string_view(line).substr(window.begin, window.end - window.begin);
    const Highlighter match({Text("ERROR", kRed)});
    EXPECT_EQ(match.Match(part, window.begin, line.size(), TextEncoding::Latin1).runs,
              std::vector<StyleRun>{Span(5000, 5005, kRed)});
    const Highlighter whole({With(Text("ERROR", kRed), [](HighlightRule& r) { r.wholeLine = true; })});
    EXPECT_EQ(whole.Match(part, window.begin, line.size(), TextEncoding::Latin1).runs,
              std::vector<StyleRun>{Span(0, line.size(), kRed)});

    // At the line's end the window moves in; in UTF-8 it never cuts a character.
    const Highlighter::Window atEnd =
        Highlighter::ScanWindow(line, 9990, 10000, TextEncoding::Latin1);
    EXPECT_EQ(atEnd.end, line.size());
    EXPECT_EQ(atEnd.end - atEnd.begin, Highlighter::kScanBytes);
    std::string wide;
    while (wide.size() < 12000) {
        wide += "\xE2\x82\xAC";
    }
    for (std::size_t shown = 4000; shown < 4003; ++shown) {
        const Highlighter::Window w = Highlighter::ScanWindow(wide, shown, shown + 30, TextEncoding::Utf8);
        EXPECT_EQ(w.begin % 3, 0U) << shown;
        EXPECT_EQ(w.end % 3, 0U) << shown;
    }
}

TEST(Highlighter, RefusedExpressionsSayWhy) {
    EXPECT_NE(Highlighter::Check(Regex("(abc", kRed)).indexOf("missing closing parenthesis"), -1)
        << Highlighter::Check(Regex("(abc", kRed)).toStdString();
    EXPECT_NE(Highlighter::Check(Regex("a{2,1}", kRed)), QString());
    // A limit of its own would lift the one every search gets.
    EXPECT_NE(Highlighter::Check(Regex("(*LIMIT_MATCH=100000000)(a+)+$", kRed)), QString());
    EXPECT_NE(Highlighter::Check(Text("", kRed)), QString());
    EXPECT_EQ(Highlighter::Check(Text("(abc", kRed)), QString());  // plain text
    EXPECT_EQ(Highlighter::Check(Regex("(abc)", kRed)), QString());

    const Highlighter refused({Regex("(abc", kRed)});
    EXPECT_FALSE(refused.Active());
    EXPECT_NE(refused.ErrorOf(0), QString());
}

// Nested repeats against a long run that does not end the way the
// expression wants: the engine gives up at its limit, the rule is named as
// stopped, and the rules after it still colour the line.
TEST(Highlighter, AnExpressionThatWouldNotEndStopsAtItsLimit) {
    const std::string line = std::string(4000, 'a') + "b";
    const Highlighter highlighter({Regex("(a+)+$", kRed), Text("b", kBlue)});
    const LineHighlight got = highlighter.Match(line, 0, line.size(), TextEncoding::Latin1);
    EXPECT_EQ(got.stopped, std::vector<std::size_t>{0});
    EXPECT_EQ(got.runs, std::vector<StyleRun>{Span(4000, 4001, kBlue)});

    // With no time at all for a line, the rule searching when the time ran
    // out is named, and the rules after it are not tried.
    const Highlighter hurried({Text("b", kBlue), Regex("a", kRed), Text("a", kBlue)},
                              std::chrono::microseconds(-1));
    const LineHighlight rushed = hurried.Match(line, 0, line.size(), TextEncoding::Latin1);
    EXPECT_EQ(rushed.stopped, std::vector<std::size_t>{1});
    EXPECT_EQ(rushed.runs.front(), Span(0, 4, kRed));
    EXPECT_EQ(rushed.runs.back(), Span(4000, 4001, kBlue));
}

}  // namespace
}  // namespace zarnel
