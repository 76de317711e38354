#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/extrasettings.h"
#include "core/monitorsettings.h"
#include "display/linepipeline.h"

namespace zarnel {

// Turns the blocks of a capture into the text of a log file: the lines the
// view makes of them in the display settings given at the start, each with
// the local time of its first byte (`HH:MM:SS.mmm `), and every block sent
// as lines of its own after `>> `. Lines are UTF-8, ended by '\n'. With the
// framing's character column, lines end with it as the view's do.
//
// The lines come from the view's LinePipeline, so the log's lines are the
// view's. A line is given out as soon as it is known to be complete (its
// last unit ended it or filled it), so a reader of the text sees each line
// when the view does; the open line grows in place, so a block costs its
// own bytes, however long the line it goes on. With stampAlways a line
// starts with its time whatever the framing says, as a log file's lines
// do; without, only with the framing's timestamps, as the view's lines.
// The time is in the framing's timestampMode; sent lines count the time
// since the previous sent line, received ones since the previous received
// line. It
// takes no lock and asks for no repaint. The display settings and the
// framing are a copy, so later changes to the view's do not reach a
// running log. One thread.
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
    // Appends the received line still open, if any, and drops a unit half
    // built: what comes after starts a line.
    void Finish(std::string& out);
    // The port was lost or reopened: the received line still open ends
    // here (appended to out) and a unit half built is dropped, as the view
    // does, so bytes of two devices never share a unit or a line.
    void BreakReceived(std::string& out);
    // The same at a port opened at openedUs: lines' times since the open
    // count from it, and the next line of each direction has no previous
    // one.
    void Reopened(std::int64_t openedUs, std::string& out);

  private:
    // One direction's lines: the open one is built in line_ and written,
    // decoded to UTF-8, when it ends.
    class LogLines final : public LineOutput {
      public:
        LogLines(TextEncoding encoding, std::u16string& decoded)
            : encoding_(encoding), decoded_(decoded) {}
        std::string* out = nullptr;  // where ended lines go, for one call
        std::string& StartLine(std::int64_t /*timeUs*/) override {
            line_.clear();
            return line_;
        }
        std::string& OpenLine() override { return line_; }
        void EndLine(LineEnd why) override;

      private:
        const TextEncoding encoding_;
        std::u16string& decoded_;
        std::string line_;
    };

    const TextEncoding encoding_;
    const LineRules receivedRules_;
    const LineRules sentRules_;
    std::u16string decoded_;
    LinePipeline received_;
    LinePipeline sent_;
    LogLines receivedLines_{encoding_, decoded_};
    LogLines sentLines_{encoding_, decoded_};
};

}  // namespace zarnel
