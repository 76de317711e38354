#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

namespace zarnel {

// What a complete unit does to the lines.
enum class LineStep : std::uint8_t {
    Continue,     // it goes on the open line
    Start,        // it starts a line; none was open
    EndAndStart,  // the open line ends (full, or a silence came) and it starts the next
};

// The rules of where a received line ends, for the view's formatter, the
// log capture and Show Again alike, so their lines cannot differ: a line
// holds at most `columns` units (0: any number); a unit the display format
// ends a line with, or that holds the break byte, ends its line (but a
// break byte the format shows nothing of, right after a line the format
// ended, is dropped: see DropsAfterEnd); the first
// unit to start after a silence of at least the set length between two
// blocks starts a new line; a break (the port reopened, sent bytes shown)
// lets the next unit start one. A line's time is the block time of its
// first byte.
//
// It is fed units, not bytes: the caller assembles them, calling
// NoteUnitStart at each unit's first byte and BeginUnit and EndUnit around
// rendering the complete unit. The options come with each call, so a
// caller may read them afresh per block or unit. Plain data, one thread
// (the unit formatter guards `unitCount_` with its lines; see there).
class LineFramer {
  public:
    // A received block whose bytes come next; silenceUs > 0 makes a gap
    // of at least that much since the previous block a line break.
    void NoteBlock(std::int64_t timeUs, std::int64_t silenceUs) {
        if (silenceUs > 0 && anyBlock_ && timeUs - lastBlockUs_ >= silenceUs) {
            silenceBreak_ = true;
        }
        anyBlock_ = true;
        lastBlockUs_ = timeUs;
    }

    // The first byte of a unit. A silence that came while a unit was half
    // built lets that unit finish on its line; the unit after it starts
    // the new one, so units stay aligned.
    void NoteUnitStart() {
        unitTimeUs_ = lastBlockUs_;
        unitAfterSilence_ = std::exchange(silenceBreak_, false);
    }

    // A unit is complete; columns is the line length in force (0: none).
    [[nodiscard]] LineStep BeginUnit(std::int32_t columns) {
        LineStep step = LineStep::Start;
        if ((columns != 0 && unitCount_ >= columns) || (unitAfterSilence_ && unitCount_ != 0)) {
            unitCount_ = 0;
            step = LineStep::EndAndStart;
        }
        if (unitCount_ != 0) {
            return LineStep::Continue;
        }
        lineTimeUs_ = unitTimeUs_;
        return step;
    }

    // After the unit: whether it ends its line, because the display format
    // ended the line or the unit holds breakByte (0..255; -1: none). True
    // when the line has ended here.
    bool EndUnit(bool formatEnded, std::span<const std::uint8_t> unit, std::int32_t breakByte) {
        return EndUnitAs(formatEnded, Holds(unit, breakByte));
    }
    // The same, for a caller that knows whether the unit holds the break
    // byte (a table of the byte values).
    bool EndUnitAs(bool formatEnded, bool holdsBreak) {
        formatEnded_ = formatEnded;
        const bool ends = formatEnded || holdsBreak;
        if (ends) {
            unitCount_ = -1;
        }
        // A line without a column count can take any number of units; the
        // count stops short of overflowing instead of wrapping.
        if (unitCount_ < std::numeric_limits<std::int32_t>::max()) {
            ++unitCount_;
        }
        return ends;
    }

    // Call for every complete unit before BeginUnit; true when the caller
    // is to drop the unit. emptyBreak: the unit holds the break byte and
    // its format shows nothing of it (the LF of TEXT without a column
    // count). Such a unit right after one whose format ended the line (a
    // CR there) would only end an empty line: a device that ends its lines
    // with CR LF, with the break byte LF, gets one line a line, not two.
    // A lone break byte still ends its line.
    [[nodiscard]] bool DropsAfterEnd(bool emptyBreak) {
        return std::exchange(formatEnded_, false) && emptyBreak;
    }

    // Whether the unit whose start was noted last would start a line: none
    // is open, the open one is full, or a silence came before the unit.
    [[nodiscard]] bool StartsLine(std::int32_t columns) const {
        return unitCount_ == 0 || (columns != 0 && unitCount_ >= columns) || unitAfterSilence_;
    }
    // The unit whose start was noted last is dropped without a trace: a
    // silence before it still starts a line with the next unit.
    void SkipUnit() { silenceBreak_ = silenceBreak_ || unitAfterSilence_; }

    // The open line holds as many units as columns allows (0: any number),
    // so the next unit starts another one whatever it is.
    [[nodiscard]] bool LineFull(std::int32_t columns) const {
        return columns != 0 && unitCount_ >= columns;
    }

    // How many plain units (each shows something, holds no break byte and
    // does not end its line by its format) may go on the open line now
    // with nothing else to decide: the line is open, no silence or ended
    // line waits, and the count stops where the line fills. 0 when the
    // next unit has to be looked at on its own.
    [[nodiscard]] std::size_t PlainRoom(std::int32_t columns) const {
        if (unitCount_ <= 0 || silenceBreak_ || formatEnded_) {
            return 0;
        }
        const std::int32_t last = columns != 0 ? columns : std::numeric_limits<std::int32_t>::max();
        return unitCount_ < last ? static_cast<std::size_t>(last - unitCount_) : 0;
    }
    // Takes n plain units (at most PlainRoom) onto the open line, as
    // NoteUnitStart, BeginUnit and EndUnitAs would one by one.
    void TakePlain(std::size_t n) {
        unitCount_ += static_cast<std::int32_t>(n);
        unitTimeUs_ = lastBlockUs_;
        unitAfterSilence_ = false;
    }

    // The next unit starts a line. True when a line was open (and so has
    // ended here).
    bool Break() {
        formatEnded_ = false;
        return std::exchange(unitCount_, 0) != 0;
    }

    // The time of the first byte of the line BeginUnit last started.
    [[nodiscard]] std::int64_t LineTimeUs() const { return lineTimeUs_; }

    [[nodiscard]] static bool Holds(std::span<const std::uint8_t> unit, std::int32_t breakByte) {
        return breakByte >= 0 && std::find(unit.begin(), unit.end(),
                                           static_cast<std::uint8_t>(breakByte)) != unit.end();
    }

  private:
    std::int32_t unitCount_ = 0;  // units on the open line; 0 = the next unit starts one
    bool formatEnded_ = false;    // the last unit's format ended its line
    bool anyBlock_ = false;
    bool silenceBreak_ = false;  // a silence came; the next unit to start starts a line
    bool unitAfterSilence_ = false;
    std::int64_t lastBlockUs_ = 0;  // also the time of the bytes that come now
    std::int64_t unitTimeUs_ = 0;
    std::int64_t lineTimeUs_ = 0;
};

}  // namespace zarnel
