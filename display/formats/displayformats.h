#pragma once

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
LineAction RenderHex(const Unit& unit, std::string& line);
LineAction RenderBinary(const Unit& unit, std::string& line);
LineAction RenderDec(const Unit& unit, std::string& line);
LineAction RenderFloat(const Unit& unit, std::string& line);
LineAction RenderUnknown(const Unit& unit, std::string& line);

// The renderer of a stored format number (core/formats.h); any other
// number gives RenderUnknown.
UnitRenderer RendererFor(std::int32_t formatIndex);

}  // namespace zarnel
