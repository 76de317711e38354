#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zarnel {

// The local time of day of a wall-clock time, as a line's time is shown and
// logged: "HH:MM:SS.mmm " (with the space). The time of day is worked out
// once per second and the whole text once per time, so the lines of one
// block cost a copy each. One thread.
class TimestampText {
  public:
    static constexpr std::size_t kLength = 13;

    // Valid until the next call.
    [[nodiscard]] std::string_view Of(std::int64_t timeUs);

  private:
    std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t timeUs_ = std::numeric_limits<std::int64_t>::min();
    std::array<char, kLength> text_{};
};

}  // namespace zarnel
