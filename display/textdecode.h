#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/extrasettings.h"

namespace zarnel {

// Appends the characters of bytes, in UTF-16, to out. In Latin-1 every
// byte is one character. In UTF-8 a well-formed sequence is one character
// and every byte that is not part of one becomes its own U+FFFD, so a bad
// byte never swallows a good neighbour.
void AppendDecoded(std::string_view bytes, TextEncoding encoding, std::u16string& out);

// AppendDecoded, also appending to offsets, for each UTF-16 unit, the
// offset in bytes of the byte its character starts at (both units of a
// surrogate pair get the same), so that places in the text lead back to
// bytes. bytes must be shorter than 4 GiB.
void AppendDecodedWithOffsets(std::string_view bytes, TextEncoding encoding, std::u16string& out,
                              std::vector<std::uint32_t>& offsets);

// Appends UTF-16 text to out in UTF-8 (how logs are written); a lone
// surrogate is written as it stands.
void AppendUtf8(const std::u16string& text, std::string& out);

// Whether a run of bytes may be cut before position `at` without changing
// how either side decodes: true unless the byte there continues a UTF-8
// sequence. Latin-1 may be cut anywhere.
[[nodiscard]] inline bool IsCharacterStart(std::string_view bytes, std::size_t at,
                                           TextEncoding encoding) {
    return encoding == TextEncoding::Latin1 || at >= bytes.size() ||
           (static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80;
}

}  // namespace zarnel
