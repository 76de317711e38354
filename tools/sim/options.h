#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simresult.h"

namespace zarnel::sim {

enum class Mode { kMixed, kText, kTextLf, kBinary, kPattern, kCsv, kPairs, kAnsi };

struct Options {
    std::string port = "COM1";
    Mode mode = Mode::kMixed;
    std::uint64_t rate = 2000;
    std::optional<Clock::duration> duration{};
    std::uint64_t byteLimit = kNoLimit;
    bool echo = false;
    bool quiet = false;
    bool help = false;
    // Bytes a paced write carries; 0 = what 10 ms at the rate brings.
    std::uint64_t chunk = 0;
};

extern const char kUsage[];

// Reads the command line (without the program name). Accepts both
// "--rate 500" and "--rate=500"; a later option overrides an earlier one.
Result<Options> ParseOptions(const std::vector<std::string_view>& args);

}  // namespace zarnel::sim
