/*
 * Words how much of a pass went out before the port was lost.
 */
#include "send/passreport.h"

#include "send/sendtexts.h"

namespace zarnel {

std::string GroupedCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left divide by three: 12288 gets one at i = 2, giving
        // "12,288".
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string PortLostText(std::uint64_t written, std::uint64_t total) {
    return texts::kPortLostPrefix + GroupedCount(written) + " of " + GroupedCount(total) +
           " bytes sent";
}

}  // namespace zarnel
