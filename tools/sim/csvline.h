#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zarnel::sim {

// Line n of --mode csv: eight numbers of fixed width (65 bytes with CR LF),
// a count, six waves of their own periods and amplitudes, and a square
// wave, each a function of n, so 1000 lines a second draw steady shapes.
// The plot's benchmarks send the same lines.
inline void AppendCsvLine(std::uint64_t n, std::vector<std::uint8_t>& out) {
    const double t = static_cast<double>(n) / 1000.0;
    constexpr double kTwoPi = 6.283185307179586;
    double values[8];
    values[0] = static_cast<double>(n % 1000);
    for (int k = 1; k < 7; ++k) {
        values[k] = 100.0 * k * std::sin(kTwoPi * t / (k + 1));
    }
    values[7] = (n / 500) % 2 == 0 ? -50.0 : 50.0;
    std::array<char, 128> line{};
    std::size_t length = 0;
    for (int k = 0; k < 8; ++k) {
        const int written = std::snprintf(line.data() + length, line.size() - length,
                                          k < 7 ? "%7.2f," : "%7.2f\r\n", values[k]);
        length += static_cast<std::size_t>(std::max(written, 0));
    }
    out.insert(out.end(), line.data(), line.data() + std::min(length, line.size() - 1));
}

}  // namespace zarnel::sim
