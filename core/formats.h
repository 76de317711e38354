#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarnel {

// The stored format numbers. The display's list (TEXT, HEX, BINARY, DEC,
// FLOAT) and the Send dialog's list (ASCII, HEX, BIN, DEC, FLOAT) share one
// numbering: a format number in the settings file and a list position in
// either dialog mean the same thing, so the display and the send parser
// both index their tables with these values.
enum FormatIndex : std::int32_t {
    kFormatText = 0,
    kFormatHex = 1,
    kFormatBinary = 2,
    kFormatDec = 3,
    kFormatFloat = 4,
};

struct FormatInfo {
    std::string_view displayName;  // in the Screen Settings list
    std::string_view sendName;     // in the Send dialog's list
    // The unit length index the format forces (TEXT: 1 byte, FLOAT: 4
    // bytes); the others take the user's.
    std::optional<std::int32_t> fixedUnitLengthIndex;
};

inline constexpr std::array<FormatInfo, 5> kFormats = {{
    {"TEXT", "ASCII", 0},
    {"HEX", "HEX", std::nullopt},
    {"BINARY", "BIN", std::nullopt},
    {"DEC", "DEC", std::nullopt},
    {"FLOAT", "FLOAT", 3},
}};

inline constexpr std::int32_t kFormatCount = static_cast<std::int32_t>(kFormats.size());

// The row of a stored format number, or nothing for a number out of range
// (a damaged file keeps such a number; each user decides what it means).
[[nodiscard]] constexpr const FormatInfo* FindFormat(std::int32_t formatIndex) {
    return formatIndex >= 0 && formatIndex < kFormatCount
               ? &kFormats[static_cast<std::size_t>(formatIndex)]
               : nullptr;
}

}  // namespace zarnel
