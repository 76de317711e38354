#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zarnel {

// One highlight rule: where its pattern matches a line as the view shows
// it, the match (or the whole line) takes its colours. Rules are kept in
// order; where two match the same text, the first enabled one wins.
struct HighlightRule {
    std::string pattern;  // UTF-8
    bool regex = false;   // a regular expression, else plain text
    bool matchCase = false;
    // 0xRRGGBB; none leaves the user's own colour.
    std::optional<std::uint32_t> foreground;
    std::optional<std::uint32_t> background;
    bool wholeLine = false;  // colours the line the pattern matches in
    bool enabled = true;

    bool operator==(const HighlightRule&) const = default;
};

// More rules than this are neither loaded nor added: each is tried on every
// line painted.
inline constexpr std::size_t kMaxHighlightRules = 100;

}  // namespace zarnel
