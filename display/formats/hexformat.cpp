#include "display/formats/displayformats.h"

namespace zarnel {

// A blank and the value in upper-case hexadecimal, two digits per byte of
// the unit, zero-padded (as " %0*X" would give).
LineAction RenderHex(const Unit& unit, std::string& line) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[1 + 8];
    const std::size_t digits = 2 * unit.bytes.size();
    text[0] = ' ';
    std::uint32_t value = unit.value;
    for (std::size_t i = digits; i > 0; --i) {
        text[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    line.append(text, 1 + digits);
    return LineAction::Continue;
}

}  // namespace zarnel
