/*
 * Converts bytes to UTF-16 and UTF-16 to UTF-8, appending to the caller's buffers. Both decoding
 * functions share the Decode template and differ in the note callback, which either does nothing
 * or records byte offsets. For UTF-8, Decode handles ASCII itself and asks SequenceAt about other
 * bytes; the returned length tells it how far to move.
 */
#include "display/textdecode.h"

#include <cstdint>

namespace zarnel {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence at bytes[at], and its code point; 0
// when the byte there does not start one (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t SequenceAt(std::string_view bytes, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // the bounds of the second byte
    std::uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        // The narrowed second byte rules out bad values before they are assembled: after E0,
        // anything below A0 would be overlong, and ED A0 80 would give the surrogate U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first, since it keeps byte(1) from reading past the end.
    if (bytes.size() - at < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        code = code << 6 | (byte(i) & 0x3F);
    }
    return length;
}

// The decoding itself; note(offset) is called once for each UTF-16 unit
// appended, with the offset of the byte its character starts at.
template <typename Note>
void Decode(std::string_view bytes, TextEncoding encoding, std::u16string& out, Note note) {
    if (encoding == TextEncoding::Latin1) {
        out.reserve(out.size() + bytes.size());
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at])));
            note(at);
        }
        return;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            note(at);
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = SequenceAt(bytes, at, code);
        if (length == 0) {
            // Moving on by one byte lets the next one be tried as a lead: a cut-off E2 82 gives
            // two replacements, and E2 followed by 'A' keeps the 'A'.
            out.push_back(kReplacement);
            note(at);
            ++at;
        } else if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, whose upper bits 0x3D and lower ten bits 0x200 give the
            // pair D83D DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
            // Two notes for two units keep the offsets in step with the text.
            note(at);
            note(at);
            at += length;
        } else {
            out.push_back(static_cast<char16_t>(code));
            note(at);
            at += length;
        }
    }
}

}  // namespace

void AppendDecoded(std::string_view bytes, TextEncoding encoding, std::u16string& out) {
    Decode(bytes, encoding, out, [](std::size_t) {});
}

void AppendDecodedWithOffsets(std::string_view bytes, TextEncoding encoding, std::u16string& out,
                              std::vector<std::uint32_t>& offsets) {
    Decode(bytes, encoding, out,
           [&](std::size_t at) { offsets.push_back(static_cast<std::uint32_t>(at)); });
}

void AppendUtf8(const std::u16string& text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // A high surrogate is joined only with a low one right after it, and the extra step of i
        // skips that one. An unpaired surrogate keeps its value and takes the three-byte branch
        // below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace zarnel
