#pragma once

#include <QFont>

namespace zarnel {

// Where one line of text lies in a font, in whole pixel rows from the
// line's top. Both parts cover the font's ascent and descent, and the ink
// of every printable Latin-1 character as it is drawn: hinting and
// antialiasing put the edges of some glyphs (underscores, bars, accents) a
// row or two past the font's own ascent and descent.
struct TextRows {
    int baseline = 0;  // rows above the baseline
    int height = 0;    // rows from the top to the end of the lowest ink
};

// Draws the characters once, each on the same spot, and reads the rows
// their ink took; the window thread calls it when the font changes.
[[nodiscard]] TextRows MeasureTextRows(const QFont& font);

}  // namespace zarnel
