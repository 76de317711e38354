/*
 * Gives byte-level access to a font description held as 32-bit words. Bytes and SetBytes convert
 * the whole image, while ByteAt and SetByteAt reach one byte by shifting within its word, and the
 * face name is read and written through them.
 */
#include "core/logfont.h"

#include <algorithm>

#include "core/byteorder.h"

namespace zarnel {

LogFont::LogFont() = default;
LogFont::LogFont(const LogFont& other) = default;
LogFont& LogFont::operator=(const LogFont& other) = default;

std::array<std::uint8_t, LogFont::kSize> LogFont::Bytes() const {
    std::array<std::uint8_t, kSize> bytes{};
    for (std::size_t i = 0; i < kWords; ++i) {
        StoreLittleEndian32(bytes, i * 4, words_[i].get());
    }
    return bytes;
}

void LogFont::SetBytes(std::span<const std::uint8_t, kSize> bytes) {
    for (std::size_t i = 0; i < kWords; ++i) {
        words_[i].set(LoadLittleEndian32(bytes, i * 4));
    }
}

std::uint8_t LogFont::ByteAt(std::size_t offset) const {
    // Offset 23 lies in word 23 / 4 = 5 and is shifted down by 8 * 3 = 24 bits, its top byte.
    return static_cast<std::uint8_t>(words_[offset / 4].get() >> (8 * (offset % 4)));
}

// Only the user-interface thread writes the font, so the read-modify-write
// of the word cannot lose another writer's change.
void LogFont::SetByteAt(std::size_t offset, std::uint8_t v) {
    const unsigned shift = 8 * (offset % 4);
    std::uint32_t word = words_[offset / 4].get();
    // At offset 21 the shift is 8 and the mask 0xFFFF00FF, so the word's other three bytes stay.
    word = (word & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(v) << shift);
    words_[offset / 4].set(word);
}

std::string LogFont::lfFaceName() const {
    constexpr std::size_t kFaceOffset = 28;
    std::string name;
    for (std::size_t i = 0; i < kFaceNameSize; ++i) {
        const std::uint8_t c = ByteAt(kFaceOffset + i);
        if (c == 0) {
            break;
        }
        name.push_back(static_cast<char>(c));
    }
    return name;
}

void LogFont::setLfFaceName(std::string_view name) {
    constexpr std::size_t kFaceOffset = 28;
    // A 40-byte name is cut to 31, leaving the last byte for the terminator.
    const std::size_t length = std::min(name.size(), kFaceNameSize - 1);
    for (std::size_t i = 0; i < kFaceNameSize; ++i) {
        const auto c = i < length ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0};
        SetByteAt(kFaceOffset + i, c);
    }
}

}  // namespace zarnel
