#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarnel {

// What the send line puts after a line typed in ASCII.
enum class LineEnding : std::int32_t { None = 0, Cr = 1, Lf = 2, CrLf = 3 };

struct LineEndingInfo {
    std::string_view shownName;   // in the send line's list
    std::string_view storedName;  // in Zarnel.ini, a plain word
    std::string_view bytes;
};

// Indexed by the LineEnding value, which is also the list position.
inline constexpr std::array<LineEndingInfo, 4> kLineEndings = {{
    {"None", "None", ""},
    {"CR", "CR", "\r"},
    {"LF", "LF", "\n"},
    {"CR LF", "CRLF", "\r\n"},
}};

[[nodiscard]] constexpr const LineEndingInfo& LineEndingRow(LineEnding ending) {
    const auto index = static_cast<std::size_t>(ending);
    return kLineEndings[index < kLineEndings.size() ? index : 0];
}

}  // namespace zarnel
