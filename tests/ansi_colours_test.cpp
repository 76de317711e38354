/*
 * Checks how ANSI escape sequences are turned into styles and kept out of the shown text, one
 * layer at a time. The first tests feed a bare AnsiParser byte by byte and compare its style. The
 * next ones send text through a LinePipeline into StyledLines, which records each line with its
 * style runs. The last ones go through UnitFormatter and CaptureLog, where locking, row limits,
 * echoes and the character encoding join in. Parser and pipeline keep state between calls, so
 * table cases each get a fresh one, while tests of split input or carried colour reuse theirs on
 * purpose.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/formats.h"
#include "display/ansiparser.h"
#include "display/capturelog.h"
#include "display/linepipeline.h"
#include "display/unitformatter.h"
#include "support/recordingsink.h"

namespace zarnel {
namespace {

// The one basic colour pinned to a literal. Other expectations ask PaletteColour itself and would
// follow a changed palette without failing.
constexpr std::uint32_t kRedOnWhite = 0xC01C28;

// The style after feeding a parser one sequence.
TextStyle StyleAfter(std::string_view bytes, TextStyle before = {}) {
    AnsiParser parser;
    // A style without flags must skip this: no code would be appended, and the final replacement
    // would turn the '[' into 'm', giving ESC m instead of a style sequence.
    if (!before.IsPlain()) {
        // Start from a style set by its own sequences is not possible in
        // general; the cases below only use before with the flags.
        std::string set = "\x1b[";
        for (int bit = 0; bit < 7; ++bit) {
            if ((before.flags & (1 << bit)) != 0) {
                // Entry n is the code that sets flag bit n, so the order has to follow the bit
                // values in TextStyle, not the code numbers; that is why 9 stands before 8.
                static constexpr const char* kCodes[] = {"1;", "2;", "3;", "4;", "7;", "9;", "8;"};
                set += kCodes[bit];
            }
        }
        // Each code brings its own semicolon, and the last one becomes the final byte: bits 0 and
        // 2 give "1;3;" and then "1;3m".
        set.back() = 'm';
        for (const char c : set) {
            parser.Take(static_cast<std::uint8_t>(c));
        }
    }
    for (const char c : bytes) {
        parser.Take(static_cast<std::uint8_t>(c));
    }
    // Read after the last byte whether or not the sequence was complete, so an unfinished one has
    // to leave the style as it was.
    return parser.Style();
}

TextStyle Fg(std::uint32_t rgb) {
    TextStyle style;
    style.foreground = rgb;
    return style;
}
TextStyle Bg(std::uint32_t rgb) {
    TextStyle style;
    style.background = rgb;
    return style;
}
TextStyle Flags(std::uint8_t flags) {
    TextStyle style;
    style.flags = flags;
    return style;
}

TEST(AnsiParserTest, SgrCodesSetTheStyle) {
    using S = TextStyle;
    // The expected basic colours use false as the second argument, so these cases also fix which
    // palette a default-constructed parser uses.
    const auto pal = [](std::uint32_t n) { return AnsiParser::PaletteColour(n, false); };
    struct Case {
        std::string_view sequence;
        TextStyle expected;
        // Flags already on before the sequence. The codes that switch something off need them, as
        // on a plain style they would pass without doing anything.
        std::uint8_t before = 0;
    };
    // Palette entries 16 to 231 are a 6x6x6 cube: 196 - 16 = 180 = 5 * 36, full red alone. Entries
    // 232 to 255 are greys, 8 + 10 * (n - 232), so 255 gives 238, or 0xEE. In the colon form an
    // extra field may stand before red, empty or 0, and is skipped: 0:10:20:30 gives 0x0A141E. A
    // component above 255, such as 300, is held at 255, whereas a palette number above 255 changes
    // nothing.
    const Case cases[] = {
        {"\x1b[1m", Flags(S::kBold)},
        {"\x1b[2m", Flags(S::kFaint)},
        {"\x1b[3m", Flags(S::kItalic)},
        {"\x1b[4m", Flags(S::kUnderline)},
        {"\x1b[4:3m", Flags(S::kUnderline)},
        {"\x1b[4:0m", Flags(0), S::kUnderline},
        {"\x1b[5m", Flags(0)},  // blinking is not drawn
        {"\x1b[6m", Flags(0)},
        {"\x1b[7m", Flags(S::kReverse)},
        {"\x1b[8m", Flags(S::kConceal)},
        {"\x1b[9m", Flags(S::kStrike)},
        {"\x1b[21m", Flags(S::kUnderline)},
        {"\x1b[22m", Flags(S::kItalic), S::kBold | S::kFaint | S::kItalic},
        {"\x1b[23m", Flags(S::kBold), S::kBold | S::kItalic},
        {"\x1b[24m", Flags(0), S::kUnderline},
        {"\x1b[25m", Flags(S::kBold), S::kBold},
        {"\x1b[27m", Flags(0), S::kReverse},
        {"\x1b[28m", Flags(0), S::kConceal},
        {"\x1b[29m", Flags(0), S::kStrike},
        {"\x1b[0m", Flags(0), S::kBold | S::kStrike},
        {"\x1b[m", Flags(0), S::kBold},
        {"\x1b[;1m", Flags(S::kBold), S::kItalic},  // an empty parameter is 0
        {"\x1b[31m", Fg(pal(1))},
        {"\x1b[30m", Fg(pal(0))},
        {"\x1b[37m", Fg(pal(7))},
        {"\x1b[41m", Bg(pal(1))},
        {"\x1b[47m", Bg(pal(7))},
        {"\x1b[91m", Fg(pal(9))},
        {"\x1b[97m", Fg(pal(15))},
        {"\x1b[100m", Bg(pal(8))},
        {"\x1b[107m", Bg(pal(15))},
        {"\x1b[31;39m", Flags(0)},
        {"\x1b[41;49m", Flags(0)},
        {"\x1b[38;5;196m", Fg(0xFF0000)},
        {"\x1b[38;5;16m", Fg(0x000000)},
        {"\x1b[38;5;231m", Fg(0xFFFFFF)},
        {"\x1b[38;5;232m", Fg(0x080808)},
        {"\x1b[38;5;255m", Fg(0xEEEEEE)},
        {"\x1b[38;5;1m", Fg(pal(1))},
        {"\x1b[48;5;21m", Bg(0x0000FF)},
        {"\x1b[38:5:196m", Fg(0xFF0000)},
        {"\x1b[38;2;1;2;3m", Fg(0x010203)},
        {"\x1b[48;2;255;128;0m", Bg(0xFF8000)},
        {"\x1b[38:2:1:2:3m", Fg(0x010203)},
        {"\x1b[38:2::1:2:3m", Fg(0x010203)},
        {"\x1b[48:2:0:10:20:30m", Bg(0x0A141E)},
        {"\x1b[38;2;300;0;0m", Fg(0xFF0000)},
        {"\x1b[38;5;256m", Flags(0)},  // no such entry
        {"\x1b[38;5;196;1m",
         [] {
             // The colour takes exactly 5 and 196 as its arguments; the 1 after them is a code of
             // its own and means bold.
             TextStyle s = Fg(0xFF0000);
             s.flags = S::kBold;
             return s;
         }()},
        {"\x1b[38;2;1;2;3;4m",
         [] {
             // Here the colour takes 2 and three components, so the 4 left over is underline.
             // Taking one argument too many or too few would change both results.
             TextStyle s = Fg(0x010203);
             s.flags = S::kUnderline;
             return s;
         }()},
        {"\x1b[?1m", Flags(0)},   // a private function, not SGR
        {"\x1b[1 m", Flags(0)},   // an intermediate: another function
        {"\x1b[1;31", Flags(0)},  // not complete: nothing applies yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.sequence.substr(1))));
        TextStyle before;
        before.flags = c.before;
        EXPECT_EQ(StyleAfter(c.sequence, before), c.expected);
    }
}

TEST(AnsiParserTest, BasicColoursReadOnTheBackground) {
    // Black on black and white on white would not read.
    EXPECT_NE(AnsiParser::PaletteColour(0, true), 0x000000u);
    EXPECT_NE(AnsiParser::PaletteColour(15, false), 0xFFFFFFu);
    EXPECT_TRUE(IsDarkColour(0x000000));
    EXPECT_FALSE(IsDarkColour(0xFFFFFF));
    EXPECT_TRUE(IsDarkColour(0x0000FF));
    for (std::uint32_t n = 0; n < 16; ++n) {
        // The comparison is of whole numbers, so the red byte weighs most. Pure blue is dark and
        // 0x0000FF is below 0x505050, so it would fail, while a dark colour with a red byte above
        // 0x50 passes.
        EXPECT_FALSE(IsDarkColour(AnsiParser::PaletteColour(n, true)) &&
                     AnsiParser::PaletteColour(n, true) < 0x505050)
            << n;
    }
}

// The lines of a pipeline with their runs, as the view keeps them.
class StyledLines final : public LineOutput {
  public:
    struct Line {
        std::string text;
        std::vector<StyleRun> runs;
        std::int64_t timeUs = 0;
    };
    std::vector<Line> lines;
    bool open = false;

    std::string& StartLine(std::int64_t timeUs) override {
        // Growing the vector can move the earlier lines, so a text or runs reference taken before
        // this call must not be used after it.
        lines.push_back(Line{{}, {}, timeUs});
        open = true;
        return lines.back().text;
    }
    // Needs a StartLine before it, as back() on an empty vector is undefined. The same holds for
    // OpenRuns.
    std::string& OpenLine() override { return lines.back().text; }
    void EndLine(LineEnd /*why*/) override { open = false; }
    std::vector<StyleRun>* OpenRuns() override { return &lines.back().runs; }
};

// With the default of 0 columns no line is ended by its length, so the tests decide by their line
// ends alone where lines break.
LineRules TextRules(std::int32_t columns = 0, bool ansi = true, bool keep = false) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = columns;
    LineFraming framing;
    framing.ansiColours = ansi;
    framing.keepEscapes = keep;
    return LineRules::Of(settings, framing);
}

// May be called repeatedly with the same pipeline and output to continue a stream: a half-read
// sequence, the colour and the open line all carry over.
void FeedText(LinePipeline& pipeline, const LineRules& rules, std::string_view text,
              LineOutput& out, std::int64_t timeUs = 0) {
    static_cast<void>(pipeline.Feed(rules, reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size(), timeUs, out));
}

// Includes a last line that has not ended yet, so input ending in "\r\nc" lists "c" too.
std::vector<std::string> Texts(const StyledLines& out) {
    std::vector<std::string> texts;
    for (const auto& line : out.lines) {
        texts.push_back(line.text);
    }
    return texts;
}

// Computed during static initialisation, before main, so PaletteColour must not depend on a table
// that another source file fills at run time.
const std::uint32_t kRed = AnsiParser::PaletteColour(1, false);
const std::uint32_t kGreen = AnsiParser::PaletteColour(2, false);

TEST(AnsiLinesTest, SequencesShowNothingAndColourTheirText) {
    LinePipeline pipeline;
    StyledLines out;
    FeedText(pipeline, TextRules(), "a \x1b[31mERROR\x1b[0m b\r\n", out);
    ASSERT_EQ(Texts(out), (std::vector<std::string>{"a ERROR b"}));
    // Runs are half-open byte ranges of the shown text. In "a ERROR b" the word starts at 2 and
    // ends before 7; the sequence bytes are not counted.
    EXPECT_EQ(out.lines[0].runs, (std::vector<StyleRun>{{2, 7, Fg(kRed)}}));
    EXPECT_EQ(kRed, kRedOnWhite);
}

TEST(AnsiLinesTest, EveryOtherSequenceIsConsumed) {
    // One entry for each shape of sequence: CSI with private or intermediate bytes, strings ended
    // by BEL or by ESC backslash, and short escapes. ESC 7 is written as two literals because a
    // hex escape takes in every hex digit that follows it.
    const std::string_view sequences[] = {
        "\x1b[2J",
        "\x1b[?25l",
        "\x1b[1;2;3 q",
        "\x1b]0;title\x07",
        "\x1b]8;;http://x\x1b\\",
        "\x1bPdata\x1b\\",
        "\x1bXsos\x1b\\",
        "\x1b^pm\x1b\\",
        "\x1b_apc\x1b\\",
        "\x1b"
        "7",
        "\x1b(B",
        "\x1b#8",
        "\x1b]2;a\r\nb\x07",  // a string may hold line ends
    };
    for (const std::string_view sequence : sequences) {
        SCOPED_TRACE(::testing::PrintToString(std::string(sequence.substr(1))));
        LinePipeline pipeline;
        StyledLines out;
        // The x and y guard both sides: a sequence consumed too far would swallow the y, and one
        // ended too early would leave some of its bytes between them.
        FeedText(pipeline, TextRules(), "x" + std::string(sequence) + "y\r", out);
        EXPECT_EQ(Texts(out), (std::vector<std::string>{"xy"}));
        EXPECT_TRUE(out.lines[0].runs.empty());
    }
}

TEST(AnsiLinesTest, SplitSequencesWorkAcrossBlocksAndLines) {
    const std::string whole = "ab\x1b[1;38;2;10;20;30mcd\x1b]0;t\x1b\\\re\x1b[0mf\r";
    // Every cut of the stream into two blocks gives the same lines.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        LinePipeline pipeline;
        StyledLines out;
        const LineRules rules = TextRules();
        FeedText(pipeline, rules, std::string_view(whole).substr(0, cut), out);
        FeedText(pipeline, rules, std::string_view(whole).substr(cut), out);
        ASSERT_EQ(Texts(out), (std::vector<std::string>{"abcd", "ef"}));
        TextStyle bold = Fg(0x0A141E);
        bold.flags = TextStyle::kBold;
        // The colour goes on into the next line until the reset.
        EXPECT_EQ(out.lines[0].runs, (std::vector<StyleRun>{{2, 4, bold}}));
        EXPECT_EQ(out.lines[1].runs, (std::vector<StyleRun>{{0, 1, bold}}));
    }
}

TEST(AnsiLinesTest, ColourStartsAfterTheTimestampAndSequencesCountNoColumn) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = 4;
    LineFraming framing;
    framing.ansiColours = true;
    framing.timestamps = true;
    const LineRules rules = LineRules::Of(settings, framing);
    LinePipeline pipeline;
    StyledLines out;
    // Four shown bytes fill the line although the block is longer. Counting the sequence bytes as
    // columns would break the line before "cd".
    FeedText(pipeline, rules, "ab\x1b[32mcd\x1b[0m", out, 1000);
    FeedText(pipeline, rules, "\x1b[31mefgh", out, 2000);
    ASSERT_EQ(out.lines.size(), 2u);
    // Only the length of the stamp is used, 13 bytes, so the test does not depend on the time
    // zone. Run positions include it: "cd" lies at 15 to 17.
    const std::size_t stamp = std::string_view("HH:MM:SS.mmm ").size();
    EXPECT_EQ(out.lines[0].text.substr(stamp), "abcd");
    EXPECT_EQ(out.lines[0].runs, (std::vector<StyleRun>{{stamp + 2, stamp + 4, Fg(kGreen)}}));
    // A line's time is that of its first shown byte, not of a sequence.
    EXPECT_EQ(out.lines[1].timeUs, 2000);
    EXPECT_EQ(out.lines[1].text.substr(stamp), "efgh");
    EXPECT_EQ(out.lines[1].runs, (std::vector<StyleRun>{{stamp, stamp + 4, Fg(kRed)}}));
}

TEST(AnsiLinesTest, SequencesAloneStartNoLine) {
    LinePipeline pipeline;
    StyledLines out;
    FeedText(pipeline, TextRules(), "a\r\n\x1b[31m\x1b[0m\x1b]0;x\x07", out);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"a"}));
    // An open but empty line would show up as a blank one, or take its time from a sequence rather
    // than from text.
    EXPECT_FALSE(pipeline.LineOpen());
}

TEST(AnsiLinesTest, OverlongSequencesShowAsText) {
    struct Case {
        std::string input;
        std::string shown;  // the line
    };
    // The limits, 64 bytes for a CSI and 4096 for a string, count the introducer and the final
    // byte: 2 + 61 + 1 = 64 is still consumed, and one digit more makes the whole sequence text.
    const std::string longCsi = "\x1b[" + std::string(62, '1') + "m";       // 65 bytes
    const std::string fitCsi = "\x1b[" + std::string(61, '1') + "m";        // 64 bytes
    const std::string longOsc = "\x1b]" + std::string(4094, 'o') + "\x07";  // 4097 bytes
    const std::string fitOsc = "\x1b]" + std::string(4093, 'o') + "\x07";   // 4096 bytes
    // The byte that cuts a sequence is then handled afresh: an ESC starts a new sequence, which is
    // consumed if complete, while CAN is shown like other text.
    const Case cases[] = {
        {"a" + longCsi + "b\r", "a" + longCsi + "b"},
        {"a" + fitCsi + "b\r", "ab"},
        {"a" + longOsc + "b\r", "a" + longOsc + "b"},
        {"a" + fitOsc + "b\r", "ab"},
        // Cut by another ESC, CAN or a control: the part read is text.
        {"a\x1b[3\x1b[0mb\r", "a\x1b[3b"},
        {"a\x1b[3\x18"
         "b\r",
         "a\x1b[3\x18"
         "b"},
        {"a\x1b]0;t\x1b[0mb\r", "a\x1b]0;tb"},
        {"a\x1b\x1b[0mb\r",
         "a\x1b"
         "b"},
    };
    for (const Case& c : cases) {
        // Traced by length, since some inputs run to about 4 KB.
        SCOPED_TRACE(c.input.size());
        LinePipeline pipeline;
        StyledLines out;
        FeedText(pipeline, TextRules(), c.input, out);
        EXPECT_EQ(Texts(out), (std::vector<std::string>{c.shown}));
    }
    // A CSI cut by a line end shows up to it, and the line ends there.
    LinePipeline pipeline;
    StyledLines out;
    // Unlike a string sequence, which may hold line ends, a CSI gives way to one; otherwise a
    // single broken sequence could join two lines.
    FeedText(pipeline, TextRules(), "a\x1b[3\rb\r", out);
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"a\x1b[3", "b"}));
}

TEST(AnsiLinesTest, OffOrAnotherFormatShowsEveryByteAsBefore) {
    const std::string input = "a\x1b[31mb\x1b]0;t\x07\r\nc";
    LinePipeline plain;
    StyledLines before;
    FeedText(plain, TextRules(0, false), input, before);
    EXPECT_EQ(Texts(before), (std::vector<std::string>{"a\x1b[31mb\x1b]0;t\x07", "c"}));
    EXPECT_TRUE(before.lines[0].runs.empty());

    MonitorSettings hex;
    hex.formatIndex = kFormatHex;
    hex.columns = 16;
    LineFraming framing;
    framing.ansiColours = true;
    // Colours belong to the text format alone, so the rules drop the request for hex even though
    // the framing asks for it.
    EXPECT_FALSE(LineRules::Of(hex, framing).ansi);
}

TEST(AnsiLinesTest, ABreakResetsTheColours) {
    LinePipeline pipeline;
    StyledLines out;
    const LineRules rules = TextRules();
    // Stops inside a sequence, with red still on and a line open, so that the break has all three
    // to deal with.
    FeedText(pipeline, rules, "\x1b[31mred\r\nstill\x1b[4", out);
    pipeline.Break(out);
    FeedText(pipeline, rules, "m plain\r", out);
    // The half-read ESC [4 is dropped, not shown as text as a cut sequence otherwise is, and the
    // "m" after the break is an ordinary letter.
    ASSERT_EQ(Texts(out), (std::vector<std::string>{"red", "still", "m plain"}));
    EXPECT_EQ(out.lines[1].runs, (std::vector<StyleRun>{{0, 5, Fg(kRed)}}));
    EXPECT_TRUE(out.lines[2].runs.empty());
}

// Copies the texts while holding the lock, so the result stays valid once the formatter changes
// its lines. It locks by itself, so it is called before a test takes the lock.
std::vector<std::string> FormatterLines(UnitFormatter& formatter) {
    auto lock = formatter.LockLines();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < formatter.Lines().size(); ++i) {
        texts.push_back(formatter.Lines()[i]);
    }
    return texts;
}

TEST(AnsiLinesTest, TheViewsLinesKeepTheirRunsAndClearForgetsTheColour) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = 0;
    settings.rows = 3;
    ByteCounter read{0};
    ByteCounter written{0};
    testing::RecordingSink sink;
    UnitFormatter formatter(settings, read, written, sink);
    LineFraming framing;
    framing.ansiColours = true;
    formatter.SetFraming(framing);
    // Green is switched on before "two" and off only after "three". By the time of the check "two"
    // has scrolled out, so the run on "three" proves that the colour crossed the line end.
    const std::string text = "one\r\n\x1b[32mtwo\r\nthree\x1b[0m\r\nfour\r\n";
    formatter.AddBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0);
    {
        auto lock = formatter.LockLines();
        const LineBuffer& lines = formatter.Lines();
        ASSERT_EQ(lines.size(), 2u);  // "three", "four" (room for the next)
        EXPECT_EQ(lines[0], "three");
        EXPECT_EQ(lines.RunsOf(0), (std::vector<StyleRun>{{0, 5, Fg(kGreen)}}));
        EXPECT_TRUE(lines.RunsOf(1).empty());
    }
    // Leaves red on and the line open, so a Reset that cleared only the lines would still colour
    // "six".
    const std::string more = "\x1b[31mfive";
    formatter.AddBlock(reinterpret_cast<const std::uint8_t*>(more.data()), more.size(), 0);
    formatter.Reset();
    const std::string after = "six\r";
    formatter.AddBlock(reinterpret_cast<const std::uint8_t*>(after.data()), after.size(), 0);
    auto lock = formatter.LockLines();
    ASSERT_EQ(formatter.Lines().size(), 1u);
    EXPECT_EQ(formatter.Lines()[0], "six");
    EXPECT_TRUE(formatter.Lines().RunsOf(0).empty());
}

TEST(AnsiLinesTest, AnEchoMovesTheOpenLineWithItsRuns) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = 0;
    settings.rows = 10;
    ByteCounter read{0};
    ByteCounter written{0};
    testing::RecordingSink sink;
    UnitFormatter formatter(settings, read, written, sink);
    LineFraming framing;
    framing.ansiColours = true;
    formatter.SetFraming(framing);
    const std::string text = "ab\x1b[31mcd";
    formatter.AddBlock(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0);
    const std::string sent = "x\r";
    // The echo comes while "abcd" is open. It takes a line of its own above, and the open line
    // moves from index 0 to 1 together with its run of 2 to 4.
    formatter.EchoSent(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size());
    const std::string rest = "e\r";
    formatter.AddBlock(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(), 0);
    EXPECT_EQ(FormatterLines(formatter), (std::vector<std::string>{">> x", "abcde"}));
    auto lock = formatter.LockLines();
    EXPECT_TRUE(formatter.Lines().RunsOf(0).empty());
    // The "e" arrives after the echo and is still red, so it extends the moved run to 5 instead of
    // starting another.
    EXPECT_EQ(formatter.Lines().RunsOf(1), (std::vector<StyleRun>{{2, 5, Fg(kRed)}}));
}

TEST(AnsiLogTest, TheLogLeavesEscapesOutOrKeepsThemAsReceived) {
    MonitorSettings settings;
    settings.formatIndex = kFormatText;
    settings.columns = 0;
    // Besides the sequences this holds 0xE9, which as Latin-1 must come out as the two UTF-8 bytes
    // C3 A9, whether or not escapes are kept.
    const std::string input = "\x1b[31mERROR\x1b[0m x\x1b]0;t\x07\r\n\x1b[1mb\xe9\r\n";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        LineFraming framing;
        framing.ansiColours = true;
        framing.keepEscapes = keep;
        CaptureLog log(settings, TextEncoding::Latin1, framing, false);
        std::string out;
        log.AddReceived(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), 0, out);
        log.Finish(out);
        // With keep on, each sequence stays at its place in the line, even before the first shown
        // byte; in both cases CR LF becomes a single newline.
        EXPECT_EQ(out, keep ? "\x1b[31mERROR\x1b[0m x\x1b]0;t\x07\n\x1b[1mb\xc3\xa9\n"
                            : "ERROR x\nb\xc3\xa9\n");
    }
}

}  // namespace
}  // namespace zarnel
