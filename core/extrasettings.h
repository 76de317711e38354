#pragma once

#include <cstdint>

#include <string>
#include <vector>
#include "core/settingfield.h"

#include "core/highlightrule.h"
#include "core/lineending.h"
#include "core/timestampmode.h"

namespace zarnel {

// How the view turns received bytes into characters.
enum class TextEncoding {
    Latin1,  // one character per byte; every byte comes back from Copy All
    Utf8,    // multi-byte sequences as one character; invalid bytes as U+FFFD
};

// [Line]: the rates "Other..." in the Baud rate list takes.
inline constexpr std::uint32_t kMinOtherBaudRate = 50;
inline constexpr std::uint32_t kMaxOtherBaudRate = 12000000;

// [Plot]: the plot window's choices.
struct PlotSettings {
    std::int32_t source = 0;            // automatic, text fields, units (display/plotfeed.h)
    std::int32_t axis = 0;              // received time, sample number
    std::int32_t windowSeconds = 30;    // following: the last this many seconds
    std::int32_t windowSamples = 1000;  // or samples, against sample number
    bool autoscale = true;
    double yMin = 0;  // the fixed range without autoscale
    double yMax = 100;
    std::uint64_t samplesPerSeries = 1000000;  // the oldest go beyond this
    // The window was open when the program ended; it opens again at start.
    bool open = false;

    bool operator==(const PlotSettings&) const = default;
};

// The settings that the 132-byte configuration record has no room for.
// They live in a second file beside it; a missing or unreadable file
// leaves these defaults. A new setting is one member here plus one key in
// the file's load and save.
struct ExtraSettings {
    // The view keeps the newest line in sight until the user scrolls away.
    bool followNewData = true;
    TextEncoding textEncoding = TextEncoding::Latin1;
    // HEX, DEC and BINARY lines of 1-byte units end with their bytes as
    // characters.
    bool charColumn = false;
    // FLOAT units in the shortest text that reads back to the same value
    // (View > Float Style > Shortest), not with six fixed decimals.
    bool floatShortest = false;
    // TEXT reads ANSI escape sequences: SGR colours the text, the rest
    // shows nothing (View > ANSI Colours).
    bool ansiColours = true;

    // [Line]: the rate of the baud-rate list's "Other..." row (0: none
    // chosen yet). Written by the window thread; the worker reads it when
    // it opens the port, after the reconnection request that publishes it.
    SettingWord otherBaudRate{0};
    // Receive history and line framing ([Record]).
    std::uint64_t historyBytes = std::uint64_t{64} << 20;  // the history's bound
    bool showTimestamps = false;
    TimestampMode timestampMode = TimestampMode::Clock;
    bool breakAfterSilence = false;
    std::int32_t silenceMs = 50;
    bool breakAfterByte = false;
    std::int32_t breakByte = 0x0A;
    // A log capture keeps the escape sequences it received instead of
    // leaving them out (only in Zarnel.ini).
    bool logKeepsEscapes = false;
    // The send line under the view.
    bool sendLineVisible = true;
    std::int32_t sendLineFormat = 0;  // a format number of core/formats.h
    LineEnding sendLineEnding = LineEnding::Lf;
    // The bytes sent also appear in the view, on lines marked ">> ".
    bool echoSentData = false;
    // The lines sent from the send line, oldest first, in UTF-8.
    std::vector<std::string> sendHistory;
    PlotSettings plot;
    // [Highlight]: the view's highlight rules, in order (at most
    // kMaxHighlightRules).
    std::vector<HighlightRule> highlightRules;

    bool operator==(const ExtraSettings&) const = default;
};

}  // namespace zarnel
