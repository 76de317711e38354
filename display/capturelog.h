#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytecounter.h"
#include "core/extrasettings.h"
#include "core/monitorsettings.h"
#include "core/repaintsink.h"
#include "display/unitformatter.h"

namespace zarnel {

// Turns the blocks of a capture into the text of a log file: the lines a
// formatter makes of them in the display settings given at the start, each
// with the local time of its first byte (`HH:MM:SS.mmm `), and every block
// sent as lines of its own after `>> `. Lines are UTF-8, ended by '\n'.
//
// The lines come from formatters of its own, so they are the view's lines
// byte for byte; the display settings are a copy, so later changes to the
// view's settings do not reach a running log. One thread only.
class CaptureLog {
  public:
    CaptureLog(const MonitorSettings& display, TextEncoding encoding);
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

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

  private:
    class NoRepaint final : public RepaintSink {
      public:
        void RequestRepaint() override {}
        void RequestRepaint(const Rect&) override {}
    };

    // One direction's formatter and the line it is building.
    struct Stream {
        explicit Stream(CaptureLog& log);
        UnitFormatter formatter;
        std::size_t unitFill = 0;     // bytes of the unit being built
        std::int64_t unitTimeUs = 0;  // when its first byte came
        std::int64_t lineTimeUs = 0;  // when the open line's first byte came
        std::uint64_t lineSerial = 0;
        bool lineOpen = false;
    };

    void Feed(Stream& stream, const std::uint8_t* data, std::size_t length, std::int64_t timeUs,
              const char* marker, std::string& out);
    void AppendLine(const std::string& line, std::int64_t timeUs, const char* marker,
                    std::string& out);
    void AppendTime(std::int64_t timeUs, std::string& out);

    MonitorSettings settings_;
    TextEncoding encoding_;
    std::size_t unitLength_;
    ByteCounter readCount_{0};
    ByteCounter writeCount_{0};
    NoRepaint noRepaint_;
    Stream received_;
    Stream sent_;
    // The local time of day last formatted, for the second it stands for.
    std::int64_t cachedSecond_ = -1;
    char cachedTime_[9] = {};
    std::u16string decoded_;
};

}  // namespace zarnel
