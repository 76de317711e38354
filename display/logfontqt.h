#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "core/logfont.h"

namespace zarnel {

// The stored font description as a Qt font: the face name when it names an
// installed font, the system's fixed-pitch font when it is empty (or not
// installed); the drawn height (LogFont::DrawnHeight) in pixels; weight, italic,
// underline and strike-out.
[[nodiscard]] QFont FontFromLogFont(const LogFont& logFont);

// Writes a chosen font into the description: face name, character height
// in pixels (stored negative, as a character height), weight and the three
// effects. The bytes this program does not interpret are kept.
void StoreFontInLogFont(const QFont& font, LogFont& logFont);

// Colours are stored as 0x00BBGGRR.
[[nodiscard]] QColor ColorFromColorRef(std::uint32_t color);
[[nodiscard]] std::uint32_t ColorRefFromColor(const QColor& color);

}  // namespace zarnel
