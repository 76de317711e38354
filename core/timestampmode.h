#pragma once

#include <cstdint>

namespace zarnel {

// What a line's time says: the time of day of its first byte, or how long
// after something it came. Kept in Zarnel.ini as Record/TimestampMode.
enum class TimestampMode : std::uint8_t {
    Clock,          // "HH:MM:SS.mmm": the local time of day
    SincePrevious,  // "+S.mmm": seconds since the previous line's first byte
    SinceStart,     // "S.mmm": seconds since the port was opened
};

}  // namespace zarnel
