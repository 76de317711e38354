/*
 * Gives scripts text access to the settings record, with the table kFields as the single
 * description of every field. SetField finds a row by name or alias and hands it to SetOne, which
 * reads the text by the row's kind and writes the value; ShowFields goes through the same rows and
 * lets ShowOne do the reverse. The kind decides which access path of a row is used: a pointer to a
 * member, or a byte offset into the font's raw image. Errors travel as returned text, and a
 * refused value leaves the settings unchanged because each check comes before the write.
 */
#include "cfg/settingsfields.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/formats.h"

namespace zarnel::cfg {

namespace {

enum class Kind {
    kInt,     // a signed 32-bit setting
    kWord,    // an unsigned 32-bit setting (colours, the reserved word)
    kColor,   // a word shown in hexadecimal (0x00BBGGRR)
    kPort,    // portIndex: also a COM name
    kFormat,  // formatIndex: also a format name
    // Four bytes at fontOffset in the font image, lowest byte first, read as a signed number.
    kFontInt,
    // A single unsigned byte at fontOffset, 0 to 255, in decimal only.
    kFontByte,
    // Goes through the font's face name accessors, so its row has neither a member pointer nor a
    // meaningful fontOffset.
    kFaceName,
};

// One row of the table. The kind must agree with the pointer that is set: kInt, kPort and kFormat
// go through intField, kWord and kColor through wordField. SetOne and ShowOne use the pointer
// without testing it, so a mismatched row would go through a null member pointer.
struct Field {
    std::string_view name;
    std::string_view alias;
    Kind kind;
    SettingInt MonitorSettings::*intField = nullptr;
    SettingWord MonitorSettings::*wordField = nullptr;
    std::size_t fontOffset = 0;  // font fields: the byte offset in the font
};

// The row order is also the output order of ShowFields and FieldNames. A new field needs only a
// row here if one of the existing kinds suits it.
constexpr std::array kFields = {
    Field{"portIndex", "port", Kind::kPort, &MonitorSettings::portIndex},
    Field{"baudIndex", "", Kind::kInt, &MonitorSettings::baudIndex},
    Field{"dataBitsIndex", "", Kind::kInt, &MonitorSettings::dataBitsIndex},
    Field{"stopBitsIndex", "", Kind::kInt, &MonitorSettings::stopBitsIndex},
    Field{"parityIndex", "", Kind::kInt, &MonitorSettings::parityIndex},
    Field{"useDsr", "", Kind::kInt, &MonitorSettings::useDsr},
    Field{"dsrSensitivity", "", Kind::kInt, &MonitorSettings::dsrSensitivity},
    Field{"useCts", "", Kind::kInt, &MonitorSettings::useCts},
    Field{"dtrControlIndex", "", Kind::kInt, &MonitorSettings::dtrControlIndex},
    Field{"rtsControlIndex", "", Kind::kInt, &MonitorSettings::rtsControlIndex},
    Field{"lfHeight", "", Kind::kFontInt, nullptr, nullptr, 0},
    Field{"lfWidth", "", Kind::kFontInt, nullptr, nullptr, 4},
    Field{"lfEscapement", "", Kind::kFontInt, nullptr, nullptr, 8},
    Field{"lfOrientation", "", Kind::kFontInt, nullptr, nullptr, 12},
    Field{"lfWeight", "", Kind::kFontInt, nullptr, nullptr, 16},
    Field{"lfItalic", "", Kind::kFontByte, nullptr, nullptr, 20},
    Field{"lfUnderline", "", Kind::kFontByte, nullptr, nullptr, 21},
    Field{"lfStrikeOut", "", Kind::kFontByte, nullptr, nullptr, 22},
    Field{"lfCharSet", "", Kind::kFontByte, nullptr, nullptr, 23},
    Field{"lfOutPrecision", "", Kind::kFontByte, nullptr, nullptr, 24},
    Field{"lfClipPrecision", "", Kind::kFontByte, nullptr, nullptr, 25},
    Field{"lfQuality", "", Kind::kFontByte, nullptr, nullptr, 26},
    Field{"lfPitchAndFamily", "", Kind::kFontByte, nullptr, nullptr, 27},
    Field{"lfFaceName", "", Kind::kFaceName},
    Field{"reserved", "", Kind::kWord, nullptr, &MonitorSettings::reserved},
    Field{"textColor", "", Kind::kColor, nullptr, &MonitorSettings::textColor},
    Field{"backColor", "", Kind::kColor, nullptr, &MonitorSettings::backColor},
    Field{"columns", "", Kind::kInt, &MonitorSettings::columns},
    Field{"rows", "", Kind::kInt, &MonitorSettings::rows},
    Field{"reverseBytes", "", Kind::kInt, &MonitorSettings::reverseBytes},
    Field{"unitLengthIndex", "", Kind::kInt, &MonitorSettings::unitLengthIndex},
    Field{"formatIndex", "format", Kind::kFormat, &MonitorSettings::formatIndex},
};

// The font's bytes go through its raw image, so every offset is one rule.
std::int64_t FontValue(const MonitorSettings& s, const Field& f) {
    const auto bytes = s.font.Bytes();
    if (f.kind == Kind::kFontByte) {
        return bytes[f.fontOffset];
    }
    // Assembles the word byte by byte, so the result does not depend on the host's byte order.
    // Bytes F3 FF FF FF give 0xFFFFFFF3, which the signed cast turns into -13.
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word |= std::uint32_t{bytes[f.fontOffset + i]} << (8 * i);
    }
    return static_cast<std::int32_t>(word);
}

// Changes only the bytes of one field: the whole image is read, one or four bytes are replaced,
// and the image is written back, which keeps the other font fields. Negative numbers arrive as
// their 32-bit pattern, so -13 is stored as F3 FF FF FF and FontValue reads -13 again.
void SetFontValue(MonitorSettings& s, const Field& f, std::uint32_t value) {
    auto bytes = s.font.Bytes();
    const std::size_t width = f.kind == Kind::kFontByte ? 1 : 4;
    for (std::size_t i = 0; i < width; ++i) {
        bytes[f.fontOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    s.font.SetBytes(bytes);
}

// A number that fits the field: min..max in decimal, or 0x and up to
// eight hexadecimal digits for the raw bits of a 32-bit field.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::int64_t min, std::int64_t max,
                                         bool rawHex) {
    // Hexadecimal input skips the min and max test, since it states bits and not a value:
    // 0xFFFFFFFF in a signed field ends up as -1. More than 32 bits is still refused, through the
    // error code of from_chars.
    if (rawHex && (text.starts_with("0x") || text.starts_with("0X"))) {
        std::uint32_t bits = 0;
        const char* end = text.data() + text.size();
        const auto [next, ec] = std::from_chars(text.data() + 2, end, bits, 16);
        if (text.size() == 2 || ec != std::errc{} || next != end) {
            return std::nullopt;
        }
        return bits;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // Parsing into 64 bits lets one range test serve both signed and unsigned fields. Comparing
    // next with end refuses trailing characters, as in "12a".
    const auto [next, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || next != end || value < min || value > max) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Tries the special forms of the kind first, then falls back to a number. Returns an empty string
// on success, otherwise a full message that starts with the field's name.
std::string SetOne(MonitorSettings& s, const Field& f, std::string_view value) {
    constexpr std::int64_t kIntMin = INT32_MIN;
    constexpr std::int64_t kIntMax = INT32_MAX;
    constexpr std::int64_t kWordMax = UINT32_MAX;
    const std::string bad = std::string(f.name) + ": '" + std::string(value) + "' is not ";
    switch (f.kind) {
        case Kind::kPort:
            // COM1..COM8, the names of the port list.
            if (value.size() == 4 && value.substr(0, 3) == "COM" && value[3] >= '1' &&
                value[3] <= '8') {
                (s.*f.intField) = value[3] - '1';
                return {};
            }
            // Any other text may still be a plain number, which is the zero-based index and not
            // the COM number: "2" selects the same port as "COM3".
            break;
        case Kind::kFormat:
            for (std::size_t i = 0; i < kFormats.size(); ++i) {
                // Names are matched exactly, including case, and the row number in kFormats is
                // what gets stored.
                if (value == kFormats[i].displayName || value == kFormats[i].sendName) {
                    (s.*f.intField) = static_cast<std::int32_t>(i);
                    return {};
                }
            }
            break;
        case Kind::kFaceName:
            if (value.size() >= LogFont::kFaceNameSize || value.find('\0') != value.npos) {
                return bad + "a face name of at most 31 bytes";
            }
            s.font.setLfFaceName(value);
            return {};
        default:
            break;
    }
    const bool isWord = f.kind == Kind::kWord || f.kind == Kind::kColor;
    const bool isByte = f.kind == Kind::kFontByte;
    // Picks the range by kind: 0 to 255 for a font byte, 0 to 4294967295 for a word, the signed
    // 32-bit range for the rest. Hexadecimal is off for bytes because that path has no range test.
    const auto number = ParseNumber(value, isWord || isByte ? 0 : kIntMin,
                                    isByte ? 255 : (isWord ? kWordMax : kIntMax), !isByte);
    if (!number) {
        const char* what = isByte   ? "a number from 0 to 255"
                           : isWord ? "a number from 0 to 4294967295 (or 0x and hex digits)"
                                    : "a 32-bit signed number (or 0x and hex digits)";
        if (f.kind == Kind::kPort) {
            what = "COM1..COM8 or a 32-bit signed number";
        } else if (f.kind == Kind::kFormat) {
            what = "TEXT, HEX, BINARY, DEC, FLOAT (or ASCII, BIN) or a 32-bit signed number";
        }
        return bad + what;
    }
    if (f.kind == Kind::kFontInt || isByte) {
        SetFontValue(s, f, *number);
    } else if (isWord) {
        (s.*f.wordField) = *number;
    } else {
        (s.*f.intField) = static_cast<std::int32_t>(*number);
    }
    return {};
}

// Gives the text for one field, with a name where the index has one. An index outside the named
// range is shown as a number, so an odd stored value stays visible and can be set again.
std::string ShowOne(const MonitorSettings& s, const Field& f) {
    switch (f.kind) {
        case Kind::kPort: {
            const std::int32_t index = s.*f.intField;
            return index >= 0 && index < 8 ? "COM" + std::to_string(index + 1)
                                           : std::to_string(index);
        }
        case Kind::kFormat: {
            const FormatInfo* format = FindFormat(s.*f.intField);
            return format != nullptr ? std::string(format->displayName)
                                     : std::to_string(std::int32_t{s.*f.intField});
        }
        case Kind::kFaceName:
            return s.font.lfFaceName();
        case Kind::kColor: {
            char text[16];
            // Six digits is a minimum width, so 0xFF prints as 0x0000FF while a value using the
            // top byte prints all eight digits. The longest text is ten characters and a
            // terminator, which fits the buffer.
            std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(s.*f.wordField));
            return text;
        }
        case Kind::kWord:
            return std::to_string(std::uint32_t{s.*f.wordField});
        case Kind::kFontInt:
        case Kind::kFontByte:
            return std::to_string(FontValue(s, f));
        case Kind::kInt:
            break;
    }
    return std::to_string(std::int32_t{s.*f.intField});
}

}  // namespace

// Names and aliases must match exactly. The test for an empty alias keeps an empty name from
// matching the rows that have none.
std::string SetField(MonitorSettings& settings, std::string_view name, std::string_view value) {
    for (const Field& f : kFields) {
        if (name == f.name || (!f.alias.empty() && name == f.alias)) {
            return SetOne(settings, f, value);
        }
    }
    return "no field named '" + std::string(name) + "'";
}

std::string ShowFields(const MonitorSettings& settings) {
    std::string text;
    for (const Field& f : kFields) {
        text += std::string(f.name) + "=" + ShowOne(settings, f) + "\n";
    }
    return text;
}

// Lists the full names without the aliases. The views point at string literals in the table, so
// they stay valid for the whole run.
std::vector<std::string_view> FieldNames() {
    std::vector<std::string_view> names;
    for (const Field& f : kFields) {
        names.push_back(f.name);
    }
    return names;
}

}  // namespace zarnel::cfg
