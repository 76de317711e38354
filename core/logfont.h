#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/settingfield.h"

namespace zarnel {

// The stored display font: a 60-byte logical-font description kept as raw
// bytes, so that every byte a settings file holds (including ones this
// program never interprets) survives a load and a save. The bytes live in
// fifteen 32-bit words, each word the little-endian reading of four bytes,
// so the port worker can read the height while the font dialog rewrites the
// description.
class LogFont {
  public:
    static constexpr std::size_t kSize = 60;
    static constexpr std::size_t kFaceNameSize = 32;

    LogFont();
    LogFont(const LogFont& other);
    LogFont& operator=(const LogFont& other);

    [[nodiscard]] std::array<std::uint8_t, kSize> Bytes() const;
    void SetBytes(std::span<const std::uint8_t, kSize> bytes);

    // Signed 32-bit fields at byte offsets 0..19.
    std::int32_t lfHeight() const { return Int32At(0); }
    // The height's absolute value. A damaged file's INT32_MIN gives INT32_MAX.
    std::int32_t AbsoluteHeight() const {
        const std::int32_t h = lfHeight();
        return h >= 0 ? h : (h == INT32_MIN ? INT32_MAX : -h);
    }
    // A positive height is the character cell (ascent plus descent) in
    // pixels, a negative or zero one the character height (the em size).
    bool HeightIsCell() const { return lfHeight() > 0; }
    // The height in pixels that text is drawn to, as a cell or a character
    // height (HeightIsCell). A damaged file's height would make the window
    // unreadable, so drawing holds it to a range a screen can show; the
    // stored field keeps whatever the file held.
    static constexpr std::int32_t kMinDrawnHeight = 6;
    static constexpr std::int32_t kMaxDrawnHeight = 200;
    std::int32_t DrawnHeight() const {
        const std::int32_t h = AbsoluteHeight();
        return h < kMinDrawnHeight ? kMinDrawnHeight : (h > kMaxDrawnHeight ? kMaxDrawnHeight : h);
    }
    std::int32_t lfWidth() const { return Int32At(4); }
    std::int32_t lfEscapement() const { return Int32At(8); }
    std::int32_t lfOrientation() const { return Int32At(12); }
    std::int32_t lfWeight() const { return Int32At(16); }
    void setLfHeight(std::int32_t v) { SetInt32At(0, v); }
    void setLfWidth(std::int32_t v) { SetInt32At(4, v); }
    void setLfEscapement(std::int32_t v) { SetInt32At(8, v); }
    void setLfOrientation(std::int32_t v) { SetInt32At(12, v); }
    void setLfWeight(std::int32_t v) { SetInt32At(16, v); }

    // Single-byte fields at byte offsets 20..27.
    std::uint8_t lfItalic() const { return ByteAt(20); }
    std::uint8_t lfUnderline() const { return ByteAt(21); }
    std::uint8_t lfStrikeOut() const { return ByteAt(22); }
    std::uint8_t lfCharSet() const { return ByteAt(23); }
    std::uint8_t lfOutPrecision() const { return ByteAt(24); }
    std::uint8_t lfClipPrecision() const { return ByteAt(25); }
    std::uint8_t lfQuality() const { return ByteAt(26); }
    std::uint8_t lfPitchAndFamily() const { return ByteAt(27); }
    void setLfItalic(std::uint8_t v) { SetByteAt(20, v); }
    void setLfUnderline(std::uint8_t v) { SetByteAt(21, v); }
    void setLfStrikeOut(std::uint8_t v) { SetByteAt(22, v); }
    void setLfCharSet(std::uint8_t v) { SetByteAt(23, v); }
    void setLfOutPrecision(std::uint8_t v) { SetByteAt(24, v); }
    void setLfClipPrecision(std::uint8_t v) { SetByteAt(25, v); }
    void setLfQuality(std::uint8_t v) { SetByteAt(26, v); }
    void setLfPitchAndFamily(std::uint8_t v) { SetByteAt(27, v); }

    // The face name at byte offsets 28..59: the bytes up to the first NUL,
    // or all 32 when a damaged file holds no terminator.
    [[nodiscard]] std::string lfFaceName() const;
    // Stores at most 31 bytes and a terminator; the bytes after it are zeroed.
    void setLfFaceName(std::string_view name);

  private:
    static constexpr std::size_t kWords = kSize / 4;

    std::int32_t Int32At(std::size_t offset) const {
        return static_cast<std::int32_t>(words_[offset / 4].get());
    }
    void SetInt32At(std::size_t offset, std::int32_t v) {
        words_[offset / 4].set(static_cast<std::uint32_t>(v));
    }
    std::uint8_t ByteAt(std::size_t offset) const;
    void SetByteAt(std::size_t offset, std::uint8_t v);

    std::array<SettingWord, kWords> words_{};
};

}  // namespace zarnel
