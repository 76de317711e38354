#pragma once

#include <string>
#include <vector>

#include "display/unitformatter.h"

namespace zarnel::testing {

// A copy of the formatter's lines, oldest first, taken under its lock.
inline std::vector<std::string> LinesOf(const UnitFormatter& formatter) {
    auto lock = formatter.LockLines();
    std::vector<std::string> lines;
    lines.reserve(formatter.Lines().size());
    for (std::size_t i = 0; i < formatter.Lines().size(); ++i) {
        lines.push_back(formatter.Lines()[i]);
    }
    return lines;
}

}  // namespace zarnel::testing
