#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarnel {

// How a stretch of a line's text is drawn: colours as 0xRRGGBB, where none
// means the user's own text or background colour, and the attributes a
// terminal knows. The plain style draws as every line did before styles.
struct TextStyle {
    enum Flag : std::uint8_t {
        kBold = 1,
        kFaint = 2,
        kItalic = 4,
        kUnderline = 8,
        kReverse = 16,
        kStrike = 32,
        kConceal = 64,
    };
    std::optional<std::uint32_t> foreground;
    std::optional<std::uint32_t> background;
    std::uint8_t flags = 0;

    [[nodiscard]] bool IsPlain() const { return !foreground && !background && flags == 0; }
    bool operator==(const TextStyle&) const = default;
};

// A style over the bytes [begin, end) of one line's text. A line's runs are
// in order and do not overlap; bytes outside every run are plain.
struct StyleRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    TextStyle style;

    bool operator==(const StyleRun&) const = default;
};

// The runs of base with those of top laid over them: where a run of top
// lies, its colours replace base's (a colour top leaves unset keeps base's)
// and its attributes join base's. Both in order and without overlaps; so is
// the result.
[[nodiscard]] inline std::vector<StyleRun> OverlayRuns(const std::vector<StyleRun>& base,
                                                       const std::vector<StyleRun>& top) {
    if (top.empty()) {
        return base;
    }
    if (base.empty()) {
        return top;
    }
    // Every place a run starts or ends cuts the line into pieces; each
    // piece takes the style of the runs that cover it.
    std::vector<std::size_t> cuts;
    cuts.reserve(2 * (base.size() + top.size()));
    for (const auto* runs : {&base, &top}) {
        for (const StyleRun& run : *runs) {
            cuts.push_back(run.begin);
            cuts.push_back(run.end);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<StyleRun> out;
    std::size_t b = 0;
    std::size_t t = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::size_t from = cuts[i];
        const std::size_t to = cuts[i + 1];
        while (b < base.size() && base[b].end <= from) {
            ++b;
        }
        while (t < top.size() && top[t].end <= from) {
            ++t;
        }
        const bool inBase = b < base.size() && base[b].begin <= from;
        const bool inTop = t < top.size() && top[t].begin <= from;
        if (!inBase && !inTop) {
            continue;
        }
        TextStyle style = inBase ? base[b].style : TextStyle{};
        if (inTop) {
            const TextStyle& over = top[t].style;
            if (over.foreground) {
                style.foreground = over.foreground;
            }
            if (over.background) {
                style.background = over.background;
            }
            style.flags |= over.flags;
        }
        if (!out.empty() && out.back().end == from && out.back().style == style) {
            out.back().end = to;
        } else {
            out.push_back(StyleRun{from, to, style});
        }
    }
    return out;
}

}  // namespace zarnel
