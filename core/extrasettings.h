#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lineending.h"

namespace zarnel {

// How the view turns received bytes into characters.
enum class TextEncoding {
    Latin1,  // one character per byte; every byte comes back from Copy All
    Utf8,    // multi-byte sequences as one character; invalid bytes as U+FFFD
};

// The settings that the 132-byte configuration record has no room for.
// They live in a second file beside it; a missing or unreadable file
// leaves these defaults. A new setting is one member here plus one key in
// the file's load and save.
struct ExtraSettings {
    // The view keeps the newest line in sight until the user scrolls away.
    bool followNewData = true;
    TextEncoding textEncoding = TextEncoding::Latin1;

    // The send line under the view.
    bool sendLineVisible = true;
    std::int32_t sendLineFormat = 0;  // a format number of core/formats.h
    LineEnding sendLineEnding = LineEnding::Lf;
    // The bytes sent also appear in the view, on lines marked ">> ".
    bool echoSentData = false;
    // The lines sent from the send line, oldest first, in UTF-8.
    std::vector<std::string> sendHistory;

    bool operator==(const ExtraSettings&) const = default;
};

}  // namespace zarnel
