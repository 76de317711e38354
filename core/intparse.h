#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarnel {

// Reads an integer the way the C library's "%d" does: leading blanks, an
// optional sign, then at least one digit; whatever follows is ignored.
// Nothing when no digit comes first, or when the number does not fit.
[[nodiscard]] std::optional<std::int32_t> ParseLeadingInt(std::string_view text);

}  // namespace zarnel
