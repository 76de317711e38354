#include "display/formats/displayformats.h"

#include <charconv>

namespace zarnel {

// A blank and the value as a signed number, sign-extended from the unit's
// width to 32 bits (as " %d" would give).
LineAction RenderDec(const Unit& unit, std::string& line) {
    const unsigned bits = 8 * static_cast<unsigned>(unit.bytes.size());
    std::uint32_t value = unit.value;
    if (bits < 32 && (value & (1u << (bits - 1))) != 0) {
        value |= ~((1u << bits) - 1);
    }
    char text[1 + 11];
    text[0] = ' ';
    const auto result =
        std::to_chars(text + 1, text + sizeof text, static_cast<std::int32_t>(value));
    line.append(text, static_cast<std::size_t>(result.ptr - text));
    return LineAction::Continue;
}

}  // namespace zarnel
