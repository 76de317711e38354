#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/timestampmode.h"
#include "display/timestamptext.h"

namespace zarnel {

// The time in front of a line, in each TimestampMode, with the space after
// it: "HH:MM:SS.mmm " (TimestampText), "+S.mmm " since the previous line's
// first byte, or "S.mmm " since the port was opened. The seconds grow
// without bound; a relative time is right-aligned in kRelativeWidth
// characters ("+9999.999", "99999.999"), so the text of lines with short
// times lines up, and a longer time takes what it needs.
//
// A relative time is the difference of the two times' whole milliseconds,
// so it is always the difference of the two Clock stamps the lines would
// show. The first line after a restart (an open, a Clear) is "+0.000" since
// the previous line; with no open time known, the first line stamped is
// taken for the open. One thread.
class LineStamp {
  public:
    static constexpr std::size_t kRelativeWidth = 9;

    // The text for a line whose first byte came at timeUs; valid until the
    // next call. The line becomes the previous one.
    [[nodiscard]] std::string_view Of(TimestampMode mode, std::int64_t timeUs);
    // A line started that shows no time: the previous one all the same, so
    // a time shown later counts from it.
    void Pass(std::int64_t timeUs);

    // The port opened at openedUs: the next line counts from it, and has
    // no previous line.
    void Opened(std::int64_t openedUs) {
        openedUs_ = openedUs;
        previousUs_.reset();
    }
    // The port opened at openedUs; the previous line stays (a consumer
    // that starts while the port is open, or takes over another's lines).
    void SetOpenedUs(std::int64_t openedUs) { openedUs_ = openedUs; }
    // The next line has no previous one (the lines were cleared).
    void ForgetPrevious() { previousUs_.reset(); }
    [[nodiscard]] std::optional<std::int64_t> OpenedUs() const { return openedUs_; }

  private:
    std::string_view Relative(char sign, std::int64_t fromUs, std::int64_t timeUs);

    TimestampText clock_;
    std::optional<std::int64_t> previousUs_;
    std::optional<std::int64_t> openedUs_;
    std::array<char, 32> text_{};
};

}  // namespace zarnel
