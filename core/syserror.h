#pragma once

#include <string>

namespace zarnel {

// The C library's text for an errno value, as the system words it.
[[nodiscard]] std::string SystemErrorText(int errorNumber);

}  // namespace zarnel
