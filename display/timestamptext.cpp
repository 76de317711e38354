/*
 * Formats a time into a buffer the object keeps, rewriting only what changed: the clock fields
 * when the second differs, the milliseconds when the time does. The returned view points into that
 * buffer, so a later call can change its text.
 */
#include "display/timestamptext.h"

#include <time.h>

namespace zarnel {

std::string_view TimestampText::Of(std::int64_t timeUs) {
    if (timeUs != timeUs_) {
        constexpr std::int64_t kUsPerSecond = 1000000;
        // Rounds towards the past, also before 1970, so the milliseconds
        // are never negative.
        std::int64_t second = timeUs / kUsPerSecond;
        // Division truncates towards zero: -1 gives second 0 and remainder -1, so the second
        // becomes -1 and the milliseconds 999.
        if (timeUs % kUsPerSecond < 0) {
            --second;
        }
        if (second != second_) {
            const auto seconds = static_cast<time_t>(second);
            tm local{};
            if (::localtime_r(&seconds, &local) == nullptr) {
                // A time that cannot be converted shows as 00:00:00.
                local = tm{};
            }
            const int fields[] = {local.tm_hour, local.tm_min, local.tm_sec};
            for (std::size_t f = 0; f < 3; ++f) {
                const auto value = static_cast<unsigned>(fields[f]) % 100U;
                text_[3 * f] = static_cast<char>('0' + value / 10);
                text_[3 * f + 1] = static_cast<char>('0' + value % 10);
                text_[3 * f + 2] = f < 2 ? ':' : '.';
            }
            second_ = second;
        }
        const auto millis = static_cast<unsigned>((timeUs - second * kUsPerSecond) / 1000);
        text_[9] = static_cast<char>('0' + millis / 100);
        text_[10] = static_cast<char>('0' + millis / 10 % 10);
        text_[11] = static_cast<char>('0' + millis % 10);
        text_[12] = ' ';
        timeUs_ = timeUs;
    }
    return {text_.data(), text_.size()};
}

}  // namespace zarnel
