#include "display/formats/displayformats.h"

namespace zarnel {

bool TextShowsNothing(const Unit& unit) {
    return unit.columns == 0 && unit.lastByte == kTextLineFeed;
}

// The byte itself as one character. Without a column count, a carriage
// return ends the line (and is not kept) and a line feed is dropped; with
// one, every byte is kept as it is.
LineAction RenderText(const Unit& unit, std::string& line) {
    if (unit.columns == 0 && unit.lastByte == kTextCarriageReturn) {
        return LineAction::End;
    }
    if (TextShowsNothing(unit)) {
        return LineAction::Continue;
    }
    line.push_back(static_cast<char>(unit.lastByte));
    return LineAction::Continue;
}

}  // namespace zarnel
