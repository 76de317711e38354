#include "display/linestamp.h"

#include <algorithm>

namespace zarnel {

namespace {

// Whole milliseconds, rounded towards the past as the Clock stamp rounds.
std::int64_t FloorMs(std::int64_t timeUs) {
    std::int64_t ms = timeUs / 1000;
    if (timeUs % 1000 < 0) {
        --ms;
    }
    return ms;
}

}  // namespace

std::string_view LineStamp::Of(TimestampMode mode, std::int64_t timeUs) {
    std::string_view text;
    switch (mode) {
        case TimestampMode::SincePrevious:
            text = Relative('+', previousUs_.value_or(timeUs), timeUs);
            break;
        case TimestampMode::SinceStart:
            if (!openedUs_) {
                openedUs_ = timeUs;
            }
            text = Relative(0, *openedUs_, timeUs);
            break;
        case TimestampMode::Clock:
        default:
            text = clock_.Of(timeUs);
            break;
    }
    Pass(timeUs);
    return text;
}

void LineStamp::Pass(std::int64_t timeUs) {
    previousUs_ = timeUs;
    if (!openedUs_) {
        openedUs_ = timeUs;
    }
}

std::string_view LineStamp::Relative(char sign, std::int64_t fromUs, std::int64_t timeUs) {
    std::int64_t ms = FloorMs(timeUs) - FloorMs(fromUs);
    // A clock set back makes a line seem to come before the one it follows.
    if (ms < 0) {
        sign = '-';
        ms = -ms;
    }
    // Written backwards from the last digit: a flood of short lines costs
    // a few divisions a line.
    char digits[32];
    char* at = digits + sizeof digits;
    auto value = static_cast<std::uint64_t>(ms);
    for (int i = 0; i < 3; ++i) {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    *--at = '.';
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (sign != 0) {
        *--at = sign;
    }
    const auto length = static_cast<std::size_t>(digits + sizeof digits - at);
    const std::size_t pad = length < kRelativeWidth ? kRelativeWidth - length : 0;
    std::fill_n(text_.begin(), pad, ' ');
    std::copy_n(at, length, text_.begin() + static_cast<std::ptrdiff_t>(pad));
    text_[pad + length] = ' ';
    return {text_.data(), pad + length + 1};
}

}  // namespace zarnel
