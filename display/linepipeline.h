#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/monitorsettings.h"
#include "display/ansiparser.h"
#include "display/dumpcolumn.h"
#include "display/formats/displayformats.h"
#include "display/lineframer.h"
#include "display/linestamp.h"
#include "display/textstyle.h"
#include "display/timestamptext.h"

namespace zarnel {

// How lines are framed beyond what the display format does. Everything is
// off by default, which leaves the lines exactly as the format makes them.
struct LineFraming {
    // Each line starts with the time of its first byte: the local time,
    // "HH:MM:SS.mmm ", or another timestampMode.
    bool timestamps = false;
    // Above 0: the first unit to start after a silence of at least this
    // many milliseconds between two received blocks starts a new line.
    std::int32_t silenceMs = 0;
    // 0..255: a unit that holds this byte ends its line; -1: off.
    std::int32_t breakByte = -1;
    // HEX, DEC and BINARY lines of 1-byte units end with their bytes as
    // characters, in a column of their own (display/dumpcolumn.h).
    bool charColumn = false;
    // FLOAT units in the shortest text that reads back to the same value,
    // not with six fixed decimals.
    bool floatShortest = false;
    // What a line's time says, where one is shown (display/linestamp.h).
    TimestampMode timestampMode = TimestampMode::Clock;
    // TEXT reads ANSI escape sequences: SGR colours the text, every other
    // sequence shows nothing (display/ansiparser.h).
    bool ansiColours = false;
    // With ansiColours: the sequences stay in the text as received, for a
    // log that keeps them; they still count as no unit.
    bool keepEscapes = false;

    bool operator==(const LineFraming&) const = default;
    // As they apply: a negative silence is none, a break byte outside
    // 0..255 is off.
    [[nodiscard]] std::int32_t SilenceMsApplied() const { return silenceMs > 0 ? silenceMs : 0; }
    [[nodiscard]] std::int32_t BreakByteApplied() const {
        return breakByte >= 0 && breakByte <= 0xFF ? breakByte : -1;
    }
};

// Everything a block is cut into lines and rendered with, read once a
// block from the display settings and the framing.
struct LineRules {
    std::int32_t formatIndex = 0;
    std::size_t unitLength = 1;
    std::int32_t columns = 0;  // as shown (ColumnsShown); 0: any number
    bool reverse = false;
    std::int32_t breakByte = -1;    // -1: off
    std::int64_t silenceUs = 0;     // 0: off
    std::size_t dumpWidth = 0;      // the character column's unit width; 0: none
    bool stamps = false;            // each line starts with its time
    bool floatShortest = false;     // FLOAT in its shortest text
    TimestampMode stampMode = TimestampMode::Clock;
    std::string_view marker;        // after the time: ">> " on sent lines
    bool ansi = false;              // TEXT of 1-byte units reads escape sequences
    bool keepEscapes = false;       // and keeps them in the text
    bool darkBackground = false;    // the basic colours in their variant for it

    // The rules of the display settings and framing as they apply; stamps
    // when the framing asks or always is set.
    [[nodiscard]] static LineRules Of(const MonitorSettings& settings, const LineFraming& framing,
                                      bool stampAlways = false);
    // The same, without the framing's breaks (sent data ends its own lines).
    [[nodiscard]] LineRules Unframed(std::string_view lineMarker) const;

    bool operator==(const LineRules&) const = default;
};

// Why a line ended.
enum class LineEnd : std::uint8_t {
    ByItsUnit,  // its last unit ended it: the format (a CR in TEXT) or the break byte
    Full,       // it holds as many units as the column count allows
    Silence,    // a unit came after a silence
    Cut,        // a break: the port was reopened, or the caller ended it
};

// What a consumer of the lines does with them. The pipeline writes each
// line's text (its time and marker first, then the rendered units) into
// the string StartLine gives and says when the line is complete.
class LineOutput {
  public:
    // Text beyond this many characters of a line is not kept (the rendered
    // units are still framed): for a consumer that reads only a line's start.
    std::size_t lineLimit = std::numeric_limits<std::size_t>::max();
    // UnitTaken is called for every unit put on a line.
    bool wantsUnits = false;

    // A line starts with a unit whose first byte was read at timeUs; its
    // text goes into the string returned.
    virtual std::string& StartLine(std::int64_t timeUs) = 0;
    // The open line's text: the string StartLine gave, or where it is now.
    // Asked once a block, at the block's first unit on an open line.
    virtual std::string& OpenLine() = 0;
    // The open line is complete.
    virtual void EndLine(LineEnd why) = 0;
    // A unit went on the open line (with wantsUnits).
    virtual void UnitTaken(std::span<const std::uint8_t> /*bytes*/, std::uint32_t /*value*/,
                           std::int64_t /*timeUs*/) {}
    // The style runs of the open line, for an output that keeps them; the
    // pipeline asks only when a line has style. A run still growing ends
    // at kRunOpen until its line ends or its style does.
    virtual std::vector<StyleRun>* OpenRuns() { return nullptr; }
    static constexpr std::size_t kRunOpen = std::numeric_limits<std::size_t>::max();

  protected:
    ~LineOutput() = default;
};

// The one place where received bytes become lines, for the view, the log
// capture, Show Again, Open Capture, the plot and zarnel-log alike: it
// groups bytes into units, renders each with the display format, breaks
// lines where LineFramer says (columns, the format's line end, the break
// byte, a silence, a break at a reconnection) and puts the time of a
// line's first byte in front of it. What to do with the lines is the
// output's: the pipeline only says where each starts and ends.
//
// A unit that shows nothing (TEXT's LF without a column count) starts no
// line: the LF after the CR that ended a line only completes that ending,
// so no line is shown or written before it has a byte of its own, and a
// line's time is that of its first shown byte.
//
// With the rules' ansi, escape sequences in TEXT are no units at all: they
// show nothing, start no line and count toward no column count. SGR
// sequences set the style of the text after them, carried from line to
// line as on a terminal until a Break; the output's OpenRuns gets it.
//
// Plain data for one thread at a time; its owner guards it.
class LinePipeline {
  public:
    struct Fed {
        bool anyUnit = false;       // a unit was completed
        bool linesChanged = false;  // a line was started or ended (a full one only ends
                                    // when the next unit starts another)
    };

    // Takes a block read at timeUs. Its units are framed with rules and
    // their lines given to out.
    Fed Feed(const LineRules& rules, const std::uint8_t* data, std::size_t length,
             std::int64_t timeUs, LineOutput& out);

    // Ends the open line (Cut), if any, and drops a half-built unit: the
    // next unit starts a line. True when a line was open.
    bool Break(LineOutput& out);
    // Ends the open line (Cut), if any, but keeps a half-built unit: for
    // lines of other bytes (sent ones) shown in between. True when a line
    // was open.
    bool EndLineHere(LineOutput& out);
    // Break at a port opened at openedUs, which lines' times since the
    // open count from; the next line has no previous one.
    bool Reopened(LineOutput& out, std::int64_t openedUs);
    // The port opened at openedUs, before this pipeline's first block: for
    // a consumer that starts while the port is open.
    void SetOpenedUs(std::int64_t openedUs) { stamp_.SetOpenedUs(openedUs); }
    [[nodiscard]] std::optional<std::int64_t> OpenedUs() const { return stamp_.OpenedUs(); }
    // The same as Break without telling anyone: for an owner that drops
    // its lines. The next line has no previous one.
    void Forget();

    [[nodiscard]] bool LineOpen() const { return lineOpen_; }
    // A unit is half built.
    [[nodiscard]] bool UnitPending() const { return fill_ != 0; }
    // Where the unit begun last starts, counting every byte fed from 0: the
    // start of a line, for StartLine, or of a unit half built.
    [[nodiscard]] std::uint64_t UnitStartIndex() const { return unitStart_; }

  private:
    // What a 1-byte unit of each value renders as, made once per rules by
    // the renderer itself: a flood then costs a table look-up a byte.
    struct RenderedByte {
        std::array<char, 16> text;  // copied whole; length counts
        std::uint8_t length;
        bool formatEnds;
        bool holdsBreak;
        bool showsNothing;
        bool plain;  // none of the three: it only goes on its line
    };
    void PrepareTable(const LineRules& rules, UnitRenderer render);
    // Forgets the colours and a sequence half read.
    void ForgetEscapes();
    // keepEscapes: at most this many bytes of sequences wait for a line.
    static constexpr std::size_t kPendingEscapesMax = 64 * 1024;
    // The style from offset of the open line on is the parser's now.
    void RestyleFrom(std::size_t offset, LineOutput& out);
    // The open run of the open line ends at offset.
    void CloseRun(std::size_t offset, LineOutput& out);
    Fed FeedTable(const LineRules& rules, const std::uint8_t* data, std::size_t length,
                  std::int64_t timeUs, LineOutput& out);
    std::string& Start(const LineRules& rules, LineOutput& out);
    void End(LineEnd why, LineOutput& out);

    LineFramer framer_;
    bool lineOpen_ = false;
    std::array<std::uint8_t, 4> unit_{};
    std::size_t fill_ = 0;
    std::int64_t unitTimeUs_ = 0;
    std::uint64_t fed_ = 0;        // bytes fed before the block now fed
    std::uint64_t unitStart_ = 0;  // the index of the last unit's first byte
    LineStamp stamp_;
    DumpLine dump_;
    std::string unitText_;

    AnsiParser ansi_;
    TextStyle styleShown_;        // the style the open line's runs are in now
    bool runOpen_ = false;        // the open line's last run grows with it
    std::uint64_t heldStart_ = 0;  // the index of the first byte ansi_ holds
    // The index of the first sequence since the last shown unit: a line
    // starts there, for Show Again's walk, so its colour comes along.
    std::uint64_t escapesStart_ = 0;
    bool escapesBefore_ = false;
    std::string pendingEscapes_;  // keepEscapes: sequences before the next line

    std::vector<RenderedByte> table_;  // empty: units go through the renderer
    LineRules tableRules_;
    bool tableMade_ = false;
};

}  // namespace zarnel
