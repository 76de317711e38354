#include "display/formats/displayformats.h"

namespace zarnel {

// A blank and the eight bits of every byte, most significant bit first, in
// the order the bytes were received: the byte order setting does not apply.
LineAction RenderBinary(const Unit& unit, std::string& line) {
    char text[1 + 32];
    std::size_t length = 0;
    text[length++] = ' ';
    for (const std::uint8_t byte : unit.bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            text[length++] = ((byte >> bit) & 1) != 0 ? '1' : '0';
        }
    }
    line.append(text, length);
    return LineAction::Continue;
}

}  // namespace zarnel
