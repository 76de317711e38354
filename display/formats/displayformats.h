#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zarnel {

// One complete unit as the formatter hands it to a display format.
struct Unit {
    std::span<const std::uint8_t> bytes;  // in the order received, 1 to 4
    std::uint32_t value;                  // the bytes as a number, in the chosen byte order
    std::uint8_t lastByte;                // the byte that completed the unit
    std::int32_t columns;                 // the line length setting at this unit
};

// What the formatter must do with the current line after a unit.
enum class LineAction {
    Continue,  // the line goes on
    End,       // the unit ended the line (a carriage return in TEXT)
};

// Renders one unit onto the end of the current line. A renderer appends
// into the line's own storage and allocates nothing beyond the line's growth.
using UnitRenderer = LineAction (*)(const Unit& unit, std::string& line);

LineAction RenderText(const Unit& unit, std::string& line);
// Whether RenderText shows nothing of the unit and goes on with the line
// (a line feed without a column count).
[[nodiscard]] bool TextShowsNothing(const Unit& unit);
// The bytes TEXT treats apart when a line has no column count: CR ends the
// line, LF shows nothing.
inline constexpr std::uint8_t kTextCarriageReturn = 13;
inline constexpr std::uint8_t kTextLineFeed = 10;
// Whether RenderText appends byte as it is and goes on with the line: any
// byte with a column count, all but CR and LF without one. Inline: the
// plot's feed asks it of every byte.
[[nodiscard]] inline bool TextShowsAsItself(std::uint8_t byte, std::int32_t columns) {
    return columns != 0 || (byte != kTextCarriageReturn && byte != kTextLineFeed);
}
LineAction RenderHex(const Unit& unit, std::string& line);
LineAction RenderBinary(const Unit& unit, std::string& line);
LineAction RenderDec(const Unit& unit, std::string& line);
LineAction RenderFloat(const Unit& unit, std::string& line);
LineAction RenderFloatShortest(const Unit& unit, std::string& line);
LineAction RenderUnknown(const Unit& unit, std::string& line);

// Only 1- to 4-byte units exist; a damaged settings file may hold any
// length index, and it must never reach past the four-byte unit.
inline std::size_t UnitLength(std::int32_t unitLengthIndex) {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(unitLengthIndex, 0, 3)) + 1;
}

// Only TEXT ends its lines by itself; any other format without a column
// count would make one line that never ends. A loaded file may hold such a
// pair, and it is read as one unit a line, as the Screen Settings dialog
// would set it, while the stored field stays as it is.
inline std::int32_t ColumnsShown(std::int32_t formatIndex, std::int32_t storedColumns) {
    return storedColumns == 0 && formatIndex != 0 ? 1 : storedColumns;
}

// A unit's bytes as a number: the first received is the most significant,
// or the least with reverse.
inline std::uint32_t UnitValue(std::span<const std::uint8_t> bytes, bool reverse) {
    std::uint32_t value = 0;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        value = value << 8 | bytes[reverse ? size - 1 - i : i];
    }
    return value;
}

// Whether render shows nothing of the unit and keeps the line open.
[[nodiscard]] inline bool ShowsNothing(UnitRenderer render, const Unit& unit) {
    return render == RenderText && TextShowsNothing(unit);
}

// The renderer of a stored format number (core/formats.h); any other
// number gives RenderUnknown. floatShortest: FLOAT in its shortest text
// instead of six fixed decimals.
UnitRenderer RendererFor(std::int32_t formatIndex, bool floatShortest = false);

}  // namespace zarnel
