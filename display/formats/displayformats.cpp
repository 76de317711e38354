#include "display/formats/displayformats.h"

#include <array>

#include "core/formats.h"

namespace zarnel {

namespace {

// Indexed by the stored format number; adding a format adds one row here
// and one in the shared table.
constexpr std::array<UnitRenderer, kFormatCount> kRenderers = [] {
    std::array<UnitRenderer, kFormatCount> renderers{};
    renderers[kFormatText] = RenderText;
    renderers[kFormatHex] = RenderHex;
    renderers[kFormatBinary] = RenderBinary;
    renderers[kFormatDec] = RenderDec;
    renderers[kFormatFloat] = RenderFloat;
    return renderers;
}();

}  // namespace

UnitRenderer RendererFor(std::int32_t formatIndex, bool floatShortest) {
    if (FindFormat(formatIndex) == nullptr) {
        return RenderUnknown;
    }
    if (formatIndex == kFormatFloat && floatShortest) {
        return RenderFloatShortest;
    }
    return kRenderers[static_cast<std::size_t>(formatIndex)];
}

LineAction RenderUnknown(const Unit&, std::string& line) {
    line.assign("Unknown Format");
    return LineAction::Continue;
}

}  // namespace zarnel
