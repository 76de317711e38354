#pragma once

#include <cstdint>

// Where the monitor view puts its text, shared by its painting and its
// hit-testing so that a click lands on the byte drawn under it.
namespace zarnel::viewlayout {

// Lines are drawn from this x; the status line from 0.
inline constexpr int kLineLeft = 10;

// Widths are kept in 1/64 pixel, the unit in which fonts give their
// advances, so that adding up the advances of a long line does not drift
// from where the glyphs are drawn.
inline constexpr std::int64_t kSubPixels = 64;

}  // namespace zarnel::viewlayout
