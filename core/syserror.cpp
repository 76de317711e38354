#include "core/syserror.h"

#include <cstring>
#include <type_traits>

namespace zarnel {

std::string SystemErrorText(int errorNumber) {
    // The GNU strerror_r returns a pointer that may or may not be the buffer;
    // the XSI one returns an int. Both are handled so the code stays portable.
    char buffer[256] = {};
    auto result = strerror_r(errorNumber, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char*>) {
        return result != nullptr ? std::string(result) : std::string();
    } else {
        return result == 0 ? std::string(buffer) : std::string();
    }
}

}  // namespace zarnel
