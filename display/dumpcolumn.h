#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/formats.h"

namespace zarnel {

// The character column that may end a line of HEX, DEC or BINARY units of
// one byte: the line's bytes again as characters, as a hex dump shows them.
//
// Layout: the units, padded with blanks to the width a full line of
// `columns` units of the widest text would take, then kDumpSeparator, then
// one character per byte. So the column starts at the same place on every
// line of the same prefix (a timestamp, the ">> " of sent data), and a
// short line (a break byte, a silence, the last line so far) is padded.
// Without a column count those formats show one unit a line
// (ColumnsShown), so the column follows right after one unit's width.
//
// The characters: a byte 0x20..0x7E and 0xA0..0xFF stands for itself, as
// one Latin-1 character; the control bytes 0x00..0x1F and 0x7F and the
// C1 controls 0x80..0x9F, which have no glyph, show as '.'. The byte is
// kept as it is in the line, as TEXT keeps it, so the view, Copy and the
// log decode it in the text encoding chosen (in UTF-8 a byte above 0x7F
// that is no part of a sequence shows as U+FFFD).
inline constexpr std::string_view kDumpSeparator = "  ";

// The widest text of a 1-byte unit in a format that takes the column; 0
// when the format or the unit length takes none.
[[nodiscard]] constexpr std::size_t DumpUnitWidth(std::int32_t formatIndex,
                                                  std::size_t unitLength) {
    if (unitLength != 1) {
        return 0;
    }
    switch (formatIndex) {
        case kFormatHex:
            return 3;  // " FF"
        case kFormatDec:
            return 5;  // " -128"
        case kFormatBinary:
            return 9;  // " 11111111"
        default:
            return 0;
    }
}

// A byte as the column shows it.
[[nodiscard]] constexpr char DumpChar(std::uint8_t byte) {
    const bool control = byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
    return control ? '.' : static_cast<char>(byte);
}

// The open line's column: where its units end, so that each new unit goes
// in front of the padding and its character behind the rest. The line
// keeps its length while units fill the padding, so a unit costs the copy
// of its own text and one character, and a line reused from the ring
// allocates nothing. Plain data; its owner guards it as the line.
class DumpLine {
  public:
    // Starts the column on a line that holds only its prefix so far, for
    // units of at most unitWidth characters and at most columns of them.
    void Open(std::string& line, std::size_t unitWidth, std::int32_t columns) {
        open_ = true;
        unitsEnd_ = line.size();
        const std::size_t units = columns > 0 ? static_cast<std::size_t>(columns) : 1;
        padding_ = units * unitWidth;
        line.append(padding_, ' ');
        line.append(kDumpSeparator);
    }
    // The line goes on without a column (or has ended).
    void Close() { open_ = false; }
    [[nodiscard]] bool IsOpen() const { return open_; }

    // Puts a unit's text before the padding and its bytes' characters at
    // the end. A unit wider than the padding left (the settings changed
    // while the line was open) pushes the column to the right on this line
    // only.
    void Add(std::string& line, std::string_view text, std::span<const std::uint8_t> bytes) {
        const std::size_t used = std::min(padding_, text.size());
        line.replace(unitsEnd_, used, text);
        padding_ -= used;
        unitsEnd_ += text.size();
        for (const std::uint8_t byte : bytes) {
            line.push_back(DumpChar(byte));
        }
    }

  private:
    bool open_ = false;
    std::size_t unitsEnd_ = 0;  // where the next unit's text goes
    std::size_t padding_ = 0;   // the blanks after it, before the separator
};

}  // namespace zarnel
