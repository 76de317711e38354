#include "display/formats/displayformats.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace zarnel {

// A blank and the value's 32 bits read as an IEEE 754 single, widened to
// double and written with six decimals and no exponent. The text is the
// same as the C library's " %f" gives, including "inf", "-inf", "nan" and
// "-nan", but without its cost per call.
LineAction RenderFloat(const Unit& unit, std::string& line) {
    const double value = static_cast<double>(std::bit_cast<float>(unit.value));
    if (std::isnan(value)) {
        line.append(std::signbit(value) ? " -nan" : " nan");
        return LineAction::Continue;
    }
    if (std::isinf(value)) {
        line.append(value < 0 ? " -inf" : " inf");
        return LineAction::Continue;
    }
    // The largest single is about 3.4e38: 39 integer digits, a sign, a
    // point and six decimals.
    char text[64];
    text[0] = ' ';
    const auto result =
        std::to_chars(text + 1, text + sizeof text, value, std::chars_format::fixed, 6);
    line.append(text, static_cast<std::size_t>(result.ptr - text));
    return LineAction::Continue;
}

// The same, with the shortest text that reads back to the same single
// ("1.5e-07", "0.1", "3.4028235e+38"): small and large values keep their
// digits where six fixed decimals show 0.000000 or forty digits.
LineAction RenderFloatShortest(const Unit& unit, std::string& line) {
    const float value = std::bit_cast<float>(unit.value);
    if (std::isnan(value) || std::isinf(value)) {
        return RenderFloat(unit, line);
    }
    char text[32];
    text[0] = ' ';
    const auto result = std::to_chars(text + 1, text + sizeof text, value);
    line.append(text, static_cast<std::size_t>(result.ptr - text));
    return LineAction::Continue;
}

}  // namespace zarnel
