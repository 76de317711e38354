#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "core/bytecounter.h"
#include "core/monitorsettings.h"
#include "core/rect.h"
#include "core/repaintsink.h"
#include "display/dumpcolumn.h"
#include "display/linebuffer.h"
#include "display/lineframer.h"
#include "display/timestamptext.h"

namespace zarnel {

// How lines are framed beyond what the display format does. Everything is
// off by default, which leaves the lines exactly as the format makes them.
struct LineFraming {
    // Each line starts with the local time of its first byte, "HH:MM:SS.mmm ".
    bool timestamps = false;
    // Above 0: the first unit to start after a silence of at least this
    // many milliseconds between two received blocks starts a new line.
    std::int32_t silenceMs = 0;
    // 0..255: a unit that holds this byte ends its line; -1: off.
    std::int32_t breakByte = -1;
    // HEX, DEC and BINARY lines of 1-byte units end with their bytes as
    // characters, in a column of their own (display/dumpcolumn.h).
    bool charColumn = false;

    bool operator==(const LineFraming&) const = default;
    // As they apply: a negative silence is none, a break byte outside
    // 0..255 is off.
    [[nodiscard]] std::int32_t SilenceMsApplied() const { return silenceMs > 0 ? silenceMs : 0; }
    [[nodiscard]] std::int32_t BreakByteApplied() const {
        return breakByte >= 0 && breakByte <= 0xFF ? breakByte : -1;
    }
};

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

    // Shows bytes that were sent (worker thread, at the end of a pass) on
    // lines of their own that start with ">> ", in the display format and
    // unit length of the moment; a last short unit is shown as it is. A
    // received line in progress is left as it stands and the next received
    // unit starts a new line; a received unit half assembled is kept. The
    // counters are not touched.
    void EchoSent(const std::uint8_t* data, std::size_t length);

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

    const MonitorSettings& settings;
    ByteCounter& bytesRead;
    ByteCounter& bytesWritten;
    RepaintSink& sink;

    LineBuffer lines;              // guarded by linesLock
    mutable std::mutex linesLock;  // guards lines, framer_'s line, lastLineRect and the reset
    std::array<std::uint8_t, 4> unitBytes{};  // worker thread only
    // Written by the worker and by the reset, hence atomic.
    std::atomic<std::int32_t> fillCount{0};
    Rect lastLineRect{0, 0, 1000, 1000};

    // Line framing. The options are written by the user-interface thread
    // and read (relaxed) once per unit or block; the rest is the worker's.
    void PrefixTime(std::string& line);
    std::atomic<bool> showTimestamps_{false};
    std::atomic<std::int32_t> silenceMs_{0};
    std::atomic<std::int32_t> breakByte_{-1};
    std::atomic<bool> charColumn_{false};
    // Where lines end. The worker's, except the open line's unit count,
    // which BeginUnit, EndUnit and Break change only with linesLock held
    // (the reset clears it from the user-interface thread).
    LineFramer framer_;
    TimestampText stamp_;  // with linesLock held
    // The open line's character column, as framer_'s line: with linesLock
    // held. unitText_ is one unit's text on its way there (worker only).
    DumpLine dump_;
    std::string unitText_;
    // Starts an echo line, making room for it; with linesLock held.
    std::string& StartEchoLine(std::size_t rows);
    std::string echoUnitText;  // worker thread only: one echoed unit's text
};

}  // namespace zarnel
