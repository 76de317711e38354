/*
 * Turns what the user typed into the bytes to look for in the shown lines, and tells a search
 * where those bytes may lie in a line. MakePattern takes one of two paths: text is copied and,
 * unless case matters, folded, while hex goes through ParseHexBytes and then becomes raw bytes in
 * TEXT or rendered unit texts in the other formats. SearchFrom and StandsAlone give a special
 * answer only for the rendered kind, which wholeUnits marks. A folded pattern points into one of
 * the two tables built here, so the line's bytes must pass through that same table before they are
 * compared.
 */
#include "display/findpattern.h"

#include <array>
#include <span>

#include "display/formats/displayformats.h"
#include "display/timestamptext.h"

namespace zarnel {

namespace {

// What starts every line of echoed sent bytes (see UnitFormatter::EchoSent);
// received lines in unit formats start with a unit's blank or a stamp.
constexpr std::string_view kEchoMark = ">> ";

using FoldArray = std::array<std::uint8_t, 256>;

FoldArray MakeFold(bool latin1) {
    FoldArray fold{};
    for (std::size_t b = 0; b < fold.size(); ++b) {
        // Every byte starts as itself, so whatever is no capital letter folds to itself.
        fold[b] = static_cast<std::uint8_t>(b);
    }
    for (std::size_t b = 'A'; b <= 'Z'; ++b) {
        fold[b] = static_cast<std::uint8_t>(b + 0x20);
    }
    // À..Þ and à..þ differ by 0x20 too, except × (0xD7) and ÷ (0xF7),
    // which are no letters; ß and ÿ have no capital in Latin-1.
    for (std::size_t b = 0xC0; latin1 && b <= 0xDE; ++b) {
        if (b != 0xD7) {
            fold[b] = static_cast<std::uint8_t>(b + 0x20);
        }
    }
    return fold;
}

// These last as long as the program, so a pattern can keep a bare pointer to one; comparing two
// patterns compares that pointer, not the table's contents.
const FoldArray kFoldLatin1 = MakeFold(true);
const FoldArray kFoldAscii = MakeFold(false);

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// "HH:MM:SS.mmm " as TimestampText writes it.
bool StartsWithStamp(std::string_view line) {
    static constexpr std::string_view kShape = "00:00:00.000 ";
    static_assert(kShape.size() == TimestampText::kLength);
    if (line.size() < kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        // A '0' in the shape takes any digit, so 99:99:99.999 passes as well; the colons, the
        // point and the final blank must match exactly.
        if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::uint8_t* FoldTable(TextEncoding encoding) {
    return encoding == TextEncoding::Latin1 ? kFoldLatin1.data() : kFoldAscii.data();
}

std::size_t FindPattern::SearchFrom(std::string_view line) const {
    if (!wholeUnits) {
        return 0;
    }
    if (line.starts_with(kEchoMark)) {
        return kEchoMark.size();
    }
    return StartsWithStamp(line) ? TimestampText::kLength : 0;
}

bool FindPattern::StandsAlone(std::string_view line) const {
    return wholeUnits && line.starts_with(kEchoMark);
}

// Splits the text into groups at blanks, tabs and commas. An error leaves no bytes behind, and
// text of separators alone gives neither bytes nor an error.
HexBytes ParseHexBytes(std::string_view text) {
    HexBytes result;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsBlank(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) {
            ++end;
        }
        const std::string_view group = text.substr(at, end - at);
        // Every character is checked before the length is looked at, so HexDigit cannot return -1
        // in the conversions below.
        for (const char c : group) {
            if (HexDigit(c) < 0) {
                result.bytes.clear();
                result.error = "\"" + std::string(1, c) + "\" is not a hex digit";
                return result;
            }
        }
        if (group.size() == 1) {
            result.bytes.push_back(static_cast<std::uint8_t>(HexDigit(group[0])));
        } else if (group.size() % 2 != 0) {
            result.bytes.clear();
            result.error = "\"" + std::string(group) + "\" has an odd number of hex digits";
            return result;
        } else {
            // Two digits make a byte, high half first: "1F" gives 1 << 4 | 15, which is 31.
            for (std::size_t i = 0; i < group.size(); i += 2) {
                result.bytes.push_back(
                    static_cast<std::uint8_t>(HexDigit(group[i]) << 4 | HexDigit(group[i + 1])));
            }
        }
        at = end;
    }
    return result;
}

PatternResult MakePattern(const FindRequest& request, const FindLayout& layout) {
    PatternResult result;
    if (request.kind == FindKind::Text) {
        if (request.text.empty()) {
            return result;
        }
        FindPattern pattern;
        pattern.needle = request.text;
        if (!request.matchCase) {
            pattern.fold = FoldTable(layout.encoding);
            // The cast to unsigned keeps a byte above 0x7F from becoming a negative index where
            // char is signed.
            for (char& c : pattern.needle) {
                c = static_cast<char>(pattern.fold[static_cast<std::uint8_t>(c)]);
            }
        }
        result.pattern = std::move(pattern);
        return result;
    }
    HexBytes hex = ParseHexBytes(request.text);
    // With no bytes typed the error moved here is empty, so the caller gets neither a pattern nor
    // a message.
    if (!hex.error.empty() || hex.bytes.empty()) {
        result.error = std::move(hex.error);
        return result;
    }
    if (FindFormat(layout.formatIndex) == nullptr) {
        result.error = "The display format is unknown: hex bytes cannot be found";
        return result;
    }
    FindPattern pattern;
    if (layout.formatIndex == kFormatText) {
        // No fold is set, so 41 finds only 'A' and not 'a'.
        pattern.needle.assign(hex.bytes.begin(), hex.bytes.end());
        result.pattern = std::move(pattern);
        return result;
    }
    // The units these bytes make, rendered as the formatter renders them.
    const std::size_t unitLength = UnitLength(layout.unitLengthIndex);
    // With units of 4 bytes, 6 bytes would leave 2 that form no unit and have no text to look for.
    if (hex.bytes.size() % unitLength != 0) {
        result.error =
            "Hex bytes must fill whole units of " + std::to_string(unitLength) + " bytes";
        return result;
    }
    const UnitRenderer render = RendererFor(layout.formatIndex, layout.floatShortest);
    // Each pass adds one unit's text to the needle: in BINARY with 1-byte units, 0D adds "
    // 00001101".
    for (std::size_t at = 0; at < hex.bytes.size(); at += unitLength) {
        const std::span<const std::uint8_t> bytes(hex.bytes.data() + at, unitLength);
        // With a column count every format keeps each unit whole.
        render(Unit{bytes, UnitValue(bytes, layout.reverseBytes), bytes.back(), 1}, pattern.needle);
    }
    pattern.wholeUnits = true;
    result.pattern = std::move(pattern);
    return result;
}

}  // namespace zarnel
