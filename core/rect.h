#pragma once

#include <cstdint>

namespace zarnel {

// A rectangle in the view's client-area pixels; right and bottom are
// exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zarnel
