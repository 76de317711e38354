#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "core/logfont.h"
#include "display/textrows.h"

namespace zarnel {

// The stored font description as a Qt font: the face name when it names an
// installed font, the system's fixed-pitch font when it is empty (or not
// installed); weight, italic, underline and strike-out. The height
// (LogFont::DrawnHeight) means what the record's sign says: a positive one
// is the cell, ascent plus descent, and the font gets the largest pixel
// size whose line fits in it (PixelSizeForCell); a negative one is the
// character height, which is the pixel size.
[[nodiscard]] QFont FontFromLogFont(const LogFont& logFont);

// The largest pixel size of font whose line of text (MeasureTextRows: the
// ascent, the descent and the ink) takes at most cell rows; 1 when none
// does.
[[nodiscard]] int PixelSizeForCell(const QFont& font, int cell);

// The distance between the tops of two display lines whose text takes
// rows, in the font FontFromLogFont made from logFont: the stored cell for
// a positive height, and never less than the text's rows, so that a
// line's text does not reach into the next one's.
[[nodiscard]] int LineStepFor(const LogFont& logFont, const TextRows& rows);

// Writes a chosen font into the description: face name, character height
// in pixels (stored negative, as a character height), weight and the three
// effects. The bytes this program does not interpret are kept.
void StoreFontInLogFont(const QFont& font, LogFont& logFont);

// Colours are stored as 0x00BBGGRR.
[[nodiscard]] QColor ColorFromColorRef(std::uint32_t color);
[[nodiscard]] std::uint32_t ColorRefFromColor(const QColor& color);

}  // namespace zarnel
