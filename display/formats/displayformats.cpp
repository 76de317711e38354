#include "display/formats/displayformats.h"

#include <array>

namespace zarnel {

namespace {

// Indexed by the stored format number; adding a format adds one row.
constexpr std::array<UnitRenderer, 5> kRenderers = {
    RenderText,    // 0 TEXT
    RenderHex,     // 1 HEX
    RenderBinary,  // 2 BINARY
    RenderDec,     // 3 DEC
    RenderFloat,   // 4 FLOAT
};

}  // namespace

UnitRenderer RendererFor(std::int32_t formatIndex) {
    if (formatIndex < 0 || static_cast<std::size_t>(formatIndex) >= kRenderers.size()) {
        return RenderUnknown;
    }
    return kRenderers[static_cast<std::size_t>(formatIndex)];
}

LineAction RenderUnknown(const Unit&, std::string& line) {
    line.assign("Unknown Format");
    return LineAction::Continue;
}

}  // namespace zarnel
