/*
 * Converts the settings to and from their fixed 132-byte image. Encode and Decode walk the same
 * field list in VisitWords, so both use the same offsets, and copy the font as a block.
 * OverlayPrefix is built from the two.
 */
#include "core/monitorsettings.h"

#include <algorithm>

#include "core/byteorder.h"

namespace zarnel {

namespace {

constexpr std::size_t kFontOffset = 40;

// The record's 32-bit fields with their byte offsets, visited in file order;
// the font (offset 40) is handled as raw bytes.
template <typename Settings, typename Visit>
void VisitWords(Settings& s, Visit&& visit) {
    // These offsets are the file layout; the gap from 40 to 99 is the font's 60 bytes.
    visit(0, s.portIndex);
    visit(4, s.baudIndex);
    visit(8, s.dataBitsIndex);
    visit(12, s.stopBitsIndex);
    visit(16, s.parityIndex);
    visit(20, s.useDsr);
    visit(24, s.dsrSensitivity);
    visit(28, s.useCts);
    visit(32, s.dtrControlIndex);
    visit(36, s.rtsControlIndex);
    visit(100, s.reserved);
    visit(104, s.textColor);
    visit(108, s.backColor);
    visit(112, s.columns);
    visit(116, s.rows);
    visit(120, s.reverseBytes);
    visit(124, s.unitLengthIndex);
    visit(128, s.formatIndex);
}

}  // namespace

MonitorSettings::MonitorSettings() {
    font.setLfHeight(20);
}

MonitorSettings::Image MonitorSettings::Encode() const {
    Image image{};
    VisitWords(*this, [&image](std::size_t offset, const auto& field) {
        // A negative value is stored as its two's complement: -1 becomes four 0xFF bytes, which
        // Decode casts back.
        StoreLittleEndian32(image, offset, static_cast<std::uint32_t>(field.get()));
    });
    const auto fontBytes = font.Bytes();
    std::copy(fontBytes.begin(), fontBytes.end(), image.begin() + kFontOffset);
    return image;
}

void MonitorSettings::Decode(std::span<const std::uint8_t, kRecordSize> image) {
    VisitWords(*this, [&image](std::size_t offset, auto& field) {
        using Value = decltype(field.get());
        field.set(static_cast<Value>(LoadLittleEndian32(image, offset)));
    });
    font.SetBytes(image.subspan<kFontOffset, LogFont::kSize>());
}

void MonitorSettings::OverlayPrefix(std::span<const std::uint8_t> prefix) {
    // Starting from the current values keeps whatever the prefix does not reach: 5 bytes replace
    // portIndex and only the low byte of baudIndex, and an empty prefix changes nothing.
    Image image = Encode();
    const std::size_t count = std::min(prefix.size(), kRecordSize);
    std::copy_n(prefix.begin(), count, image.begin());
    Decode(image);
}

}  // namespace zarnel
