#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/extrasettings.h"
#include "core/monitorsettings.h"
#include "display/dumpcolumn.h"
#include "display/lineframer.h"
#include "display/timestamptext.h"
#include "display/unitformatter.h"

namespace zarnel {

// Turns the blocks of a capture into the text of a log file: the lines the
// view makes of them in the display settings given at the start, each with
// the local time of its first byte (`HH:MM:SS.mmm `), and every block sent
// as lines of its own after `>> `. Lines are UTF-8, ended by '\n'. With the
// framing's character column, lines end with it as the view's do.
//
// The units are rendered by the display formats' own renderers and broken
// into lines by the view's LineFramer (a column count, or a line the
// renderer ended, a silence or a break byte of the line framing), so the
// log's lines are the view's. A line is given out as soon as it is known
// to be complete (its last unit ended it or filled it), so a reader of the
// text sees each line when the view does. With stampAlways a line starts
// with its time whatever the framing says, as a log file's lines do;
// without, only with the framing's timestamps, as the view's lines. It
// takes no lock and asks for no repaint: a log of a flood must cost little
// beside the view. The display settings are a copy, so later changes to
// the view's settings do not reach a running log; so is the framing. One
// thread.
class CaptureLog {
  public:
    CaptureLog(const MonitorSettings& display, TextEncoding encoding,
               const LineFraming& framing = {}, bool stampAlways = true);

    // Appends to out the received lines that this block completes; the
    // line still open waits for the next block or for Finish.
    void AddReceived(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                     std::string& out);
    // Appends the lines of one sent block. A block ends its own lines; a
    // unit left incomplete at its end is not shown, as the view drops a
    // unit that a break cuts.
    void AddSent(const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
                 std::string& out);
    // Appends the received line still open, if any.
    void Finish(std::string& out);
    // The port was lost or reopened: the received line still open ends
    // here (appended to out) and a unit half built is dropped, as the view
    // does, so bytes of two devices never share a unit or a line.
    void BreakReceived(std::string& out);

  private:
    // One direction's unit and line being built.
    struct Stream {
        std::array<std::uint8_t, 4> unit{};
        std::size_t unitFill = 0;
        LineFramer framer;
        // The open line's text; through the byte table, with its time and
        // marker in front, ready to be written.
        std::string line;
        std::int64_t lineTimeUs = 0;  // when its first byte came
        bool lineOpen = false;
        DumpLine dump;  // the open line's character column
    };

    // What a 1-byte unit of each value renders as, made once by the
    // renderer itself: a flood then costs a table look-up a byte instead of
    // a renderer call and a small copy.
    struct RenderedByte {
        std::array<char, 16> text;  // copied whole; length counts
        std::uint8_t length;
        bool endsLine;    // by the format or as the break byte
        bool formatEnds;  // by the format
        bool emptyBreak;  // the break byte, of which the format shows nothing
    };

    // Renders units of data onto the stream's lines, in the time its framer
    // was last given.
    void Feed(Stream& stream, const std::uint8_t* data, std::size_t length, const char* marker,
              std::string& out);
    // The same for 1-byte units through a byte table.
    void FeedBytes(Stream& stream, const std::vector<RenderedByte>& table, const std::uint8_t* data,
                   std::size_t length, std::int64_t timeUs, const char* marker, std::string& out);
    void EndLine(Stream& stream, const char* marker, std::string& out);
    void AppendTime(std::int64_t timeUs, std::string& out);

    const MonitorSettings settings_;
    const TextEncoding encoding_;
    // Every line starts with its time.
    const bool stamped_;
    // Empty when units are longer or a renderer does more than append.
    std::vector<RenderedByte> byteTable_;
    // The received bytes' table: byteTable_ with the break byte ending its
    // line, so the break costs nothing a byte. Sent lines take no break.
    std::vector<RenderedByte> receivedTable_;

    // The received side's framing, as the unit formatter applies it.
    const std::int64_t silenceUs_;  // 0: off
    const std::int32_t breakByte_;  // -1: off
    // The widest unit text when lines end with the character column; 0:
    // no column. Such lines take the general path.
    const std::size_t dumpWidth_;
    std::string unitText_;  // one unit's text on its way to the column
    Stream received_;
    Stream sent_;
    TimestampText stamp_;
    std::u16string decoded_;
};

}  // namespace zarnel
