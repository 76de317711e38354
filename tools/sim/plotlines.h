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

// Line n of --mode pairs: four readings named as a sensor board names
// them, 'temp=21.37 hum=45.1 volts=3.301 duty=20' and CR LF: a slow
// sine, a faster one, a sawtooth and a square wave, each a function of n.
inline void AppendPairsLine(std::uint64_t n, std::vector<std::uint8_t>& out) {
    const double t = static_cast<double>(n) / 1000.0;
    constexpr double kTwoPi = 6.283185307179586;
    const double temp = 21.0 + 3.0 * std::sin(kTwoPi * t / 20.0);
    const double hum = 45.0 + 10.0 * std::sin(kTwoPi * t / 7.0);
    const double volts = 3.25 + 0.1 * static_cast<double>(n % 2000) / 2000.0;
    const double duty = (n / 4000) % 2 == 0 ? 20.0 : 80.0;
    std::array<char, 96> line{};
    const int written =
        std::snprintf(line.data(), line.size(), "temp=%.2f hum=%.1f volts=%.3f duty=%.0f\r\n", temp,
                      hum, volts, duty);
    const auto length = std::min(static_cast<std::size_t>(std::max(written, 0)), line.size() - 1);
    out.insert(out.end(), line.data(), line.data() + length);
}

}  // namespace zarnel::sim
