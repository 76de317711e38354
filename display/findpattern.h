#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extrasettings.h"
#include "core/formats.h"

namespace zarnel {

// How the lines to search were made: the display settings of the moment.
struct FindLayout {
    std::int32_t formatIndex = kFormatText;
    std::int32_t unitLengthIndex = 0;
    bool reverseBytes = false;
    TextEncoding encoding = TextEncoding::Latin1;
    bool floatShortest = false;  // FLOAT shown in its shortest text

    bool operator==(const FindLayout&) const = default;
};

enum class FindKind {
    Text,  // the characters as the view shows them
    Hex,   // bytes typed as "0D 0A" or "0d0a"
};

// What the user asked for. text is in the view's encoding (Latin-1 bytes,
// or UTF-8 with that encoding).
struct FindRequest {
    std::string text;
    FindKind kind = FindKind::Text;
    bool matchCase = false;  // text only: hex digits are matched as shown

    bool operator==(const FindRequest&) const = default;
};

// A request turned into what to look for in the lines' text.
//
// A text pattern is looked for in the lines as shown, stamps and echo
// marks included. Without Match case, letters match either case: A-Z and
// the Latin-1 letters À-Þ with their small forms in Latin-1; only A-Z with
// UTF-8, whose multi-byte characters match as they are.
//
// A hex pattern is looked for as the display shows those bytes: in TEXT
// the bytes themselves; in the other formats the texts of the units the
// bytes make (" 0D 0A" in HEX with 1-byte units, " 13 10" in DEC), which
// must match whole units: a match starts and ends where units do, and a
// line's time stamp ("HH:MM:SS.mmm ") is not part of the units and is
// skipped. An echo line (">> " and the sent units) stands alone: received
// units never run on into echoed ones, nor the other way round.
//
// Either kind matches across the end of a line: the lines are searched as
// if each went straight on into the next, a line end counting as nothing,
// so text wrapped by the line length and a CR at the end of one HEX line
// followed by an LF at the start of the next are found whole. Every place
// the pattern occurs is a match, overlapping ones included, so the set of
// matches does not depend on where a search starts.
struct FindPattern {
    std::string needle;                  // the bytes to find, folded when fold is set
    const std::uint8_t* fold = nullptr;  // FoldTable's, or null to match exactly
    bool wholeUnits = false;             // unit texts: aligned to units, stamps skipped

    bool operator==(const FindPattern&) const = default;

    // Where a line's searchable part starts: after its time stamp and echo
    // mark for unit texts, else at 0.
    [[nodiscard]] std::size_t SearchFrom(std::string_view line) const;
    // Whether line is searched on its own, no match running into or out
    // of it: an echo line, for unit texts.
    [[nodiscard]] bool StandsAlone(std::string_view line) const;
};

// A request made into a pattern, or why it cannot be (a bad hex pattern);
// neither for an empty request.
struct PatternResult {
    std::optional<FindPattern> pattern;
    std::string error;
};

[[nodiscard]] PatternResult MakePattern(const FindRequest& request, const FindLayout& layout);

// Hex bytes as typed: pairs of hex digits, with or without blanks between
// bytes ("0D 0A", "0d0a", "D A"); a group of one digit is one byte.
struct HexBytes {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty when the text was read
};

[[nodiscard]] HexBytes ParseHexBytes(std::string_view text);

// The case folding of text patterns: each byte's small form for an
// encoding (Latin-1 letters or only ASCII ones).
[[nodiscard]] const std::uint8_t* FoldTable(TextEncoding encoding);

}  // namespace zarnel
