#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/bytecounter.h"
#include "core/monitorsettings.h"
#include "core/rect.h"
#include "core/repaintsink.h"
#include "display/dumpcolumn.h"
#include "display/linebuffer.h"
#include "display/linepipeline.h"

namespace zarnel {

// Groups received bytes into units of 1 to 4 bytes, renders each complete
// unit in the display format and keeps the text as at most `rows` lines.
//
// AddBlock runs on the port worker's thread; Reset, the readers and
// SetLastLineRect run on the user-interface thread. The display settings
// are read afresh for every block, so a change applies from the next block
// on and nothing already shown is rendered again.
class UnitFormatter {
  public:
    // settings, the two counters and sink must outlive the formatter.
    UnitFormatter(const MonitorSettings& settings, ByteCounter& bytesRead,
                  ByteCounter& bytesWritten, RepaintSink& sink);
    UnitFormatter(const UnitFormatter&) = delete;
    UnitFormatter& operator=(const UnitFormatter&) = delete;

    // Takes one received byte, as a block of one in the time last noted.
    void AddByte(std::uint8_t byte);
    // Takes one received block read at timeUs (worker thread): its units
    // are rendered under one hold of linesLock, and it asks for at most one
    // repaint.
    void AddBlock(const std::uint8_t* data, std::size_t length, std::int64_t timeUs);

    // Drops a partly assembled unit and lets the next unit start a new line
    // (worker thread; after the port was lost or reopened, bytes of
    // another device or other settings must not share a unit or a line).
    void BreakUnit();
    // The same at a port opened at openedUs, which lines' times since the
    // open count from (worker thread).
    void PortOpened(std::int64_t openedUs);
    // The port opened at openedUs, before this formatter's first block:
    // for a rendering of bytes received since (window or job thread).
    void SetOpenedUs(std::int64_t openedUs);
    // The same, but the lines stay as they are until the next one starts
    // (window thread, between two blocks: loaded lines end before live ones).
    void EndLoadedLine();

    // Shows bytes that were sent (worker thread, at the end of a pass) on
    // lines of their own that start with ">> ", in the display format and
    // unit length of the moment; a last short unit is shown as it is. A
    // received line in progress moves below the echo whole and goes on
    // there (the echo's first line takes its place: see TakeRewrittenLine);
    // a received unit half assembled is kept. The counters are not touched.
    void EchoSent(const std::uint8_t* data, std::size_t length);
    // The serial of a line whose text was replaced (not only extended)
    // since the last call, if any: what was measured of it no longer
    // holds. With linesLock held (LockLines).
    [[nodiscard]] std::optional<std::uint64_t> TakeRewrittenLine();

    // Forgets every line and a partly assembled unit and zeroes both
    // counters (user-interface thread), and gives the lines' storage back
    // beyond a small reserve. The caller repaints.
    void Reset();

    // The lines may be read only while the lock returned here is held.
    [[nodiscard]] std::unique_lock<std::mutex> LockLines() const {
        return std::unique_lock<std::mutex>(linesLock);
    }
    [[nodiscard]] const LineBuffer& Lines() const { return lines; }
    // The same lines, for the view's hold on them (LineBuffer::Hold and
    // Release); with the lock held, and for nothing else.
    [[nodiscard]] LineBuffer& HoldLines() { return lines; }

    // Where the drawing last put the newest line; call with the lines locked.
    void SetLastLineRect(const Rect& rect) { lastLineRect = rect; }

    // --- Line framing (timestamps, silence and byte breaks) ---

    // User-interface thread; applies from the next unit on.
    void SetFraming(const LineFraming& framing);
    [[nodiscard]] LineFraming Framing() const;
    // The wall-clock time of the received block whose bytes come next
    // (worker thread, before the block's first AddByte). Without such a
    // call every byte counts as arriving at the last time given.
    void NoteBlockTime(std::int64_t timeUs);
    // Takes the lines, the line state and the partly assembled unit of
    // rendered, a formatter that has rendered the history afresh, so that
    // the bytes that come next continue exactly where rendered stopped; the
    // counters stay and the caller repaints. Only while nothing else can
    // be in AddByte, BreakUnit, EchoSent or NoteBlockTime of this formatter
    // (ReplayHandOff sees to it), and with rendered private to the caller.
    void TakeStateOf(UnitFormatter& rendered);

  private:
    // The bytes of a block, in the time last noted.
    void AddBytes(const std::uint8_t* data, std::size_t length);
    // The rules of a block: the display settings and the framing now.
    [[nodiscard]] LineRules RulesNow() const;

    // The view's lines as the pipeline's output: at most rows of them,
    // room made for the next line when one ends by its unit or is cut, as
    // the line after it will need it. With linesLock held.
    class ViewLines final : public LineOutput {
      public:
        explicit ViewLines(LineBuffer& lines) : lines_(lines) {}
        std::size_t rows = 1;
        bool roomAtCut = true;  // a cut line makes room for the next at once
        std::string& StartLine(std::int64_t timeUs) override;
        std::string& OpenLine() override { return lines_.back(); }
        void EndLine(LineEnd why) override;
        std::vector<StyleRun>* OpenRuns() override { return &lines_.BackRuns(); }

      private:
        LineBuffer& lines_;
    };

    const MonitorSettings& settings;
    ByteCounter& bytesRead;
    ByteCounter& bytesWritten;
    RepaintSink& sink;

    // linesLock guards the lines, the pipeline (the open line and a unit
    // half built), lastLineRect and the reset.
    mutable std::mutex linesLock;
    LineBuffer lines;
    ViewLines viewLines_{lines};
    LinePipeline pipeline_;
    std::int64_t blockTimeUs_ = 0;  // the time last noted (worker thread)
    Rect lastLineRect{0, 0, 1000, 1000};

    // Line framing: written by the user-interface thread and read (relaxed)
    // once a block.
    std::atomic<bool> showTimestamps_{false};
    std::atomic<std::int32_t> silenceMs_{0};
    std::atomic<std::int32_t> breakByte_{-1};
    std::atomic<bool> charColumn_{false};
    std::atomic<bool> floatShortest_{false};
    std::atomic<TimestampMode> timestampMode_{TimestampMode::Clock};
    std::atomic<bool> ansiColours_{false};

    // Starts an echo line, making room for it; with linesLock held.
    std::string& StartEchoLine(std::size_t rows);
    // The same in the newest line's place, whose text the caller took.
    std::string& StartEchoLineInPlace();
    // Guarded by linesLock.
    std::optional<std::uint64_t> rewrittenLine_;
    std::string echoUnitText;  // worker thread only: one echoed unit's text
};

}  // namespace zarnel
