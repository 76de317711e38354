#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zarnel::sim {

// Line n of --mode ansi: a log line as an RTOS logger colours it by level,
// "\x1b[0;32mI (1000) wifi: ...\x1b[0m\r\n", each a function of n alone
// (the uptime in brackets is 1000 + 137 n ms, not the clock's), in a cycle
// of eight:
//   0  I, green (0;32)
//   1  plain I line: no escape at all
//   2  W, yellow (0;33)
//   3  I, green, its number bold (1 ... 22)
//   4  E, red (0;31)
//   5  plain I line
//   6  I, green, with a 256-colour part (38;5;208) and a true-colour one
//      (38;2;r;64;160)
//   7  I, green, after a non-SGR escape: erase the line (ESC [2K) in even
//      rounds of eight, an OSC window title (ESC ]0;...BEL) in odd ones
// So a quarter of the lines are plain, and every line ends with CR LF.
inline void AppendAnsiLine(std::uint64_t n, std::vector<std::uint8_t>& out) {
    const auto uptime = static_cast<unsigned long long>(1000 + 137 * n);
    const auto count = static_cast<unsigned long long>(n);
    const auto small = static_cast<unsigned>(n % 100);
    std::array<char, 160> line{};
    int written = 0;
    switch (n % 8) {
        case 0:
            written = std::snprintf(line.data(), line.size(),
                                    "\x1b[0;32mI (%llu) wifi: connected, rssi -%u dBm\x1b[0m\r\n",
                                    uptime, 40 + small / 2);
            break;
        case 1:
            written = std::snprintf(line.data(), line.size(), "I (%llu) sensor: temp=%u.%u C\r\n",
                                    uptime, 18 + small / 10, small % 10);
            break;
        case 2:
            written = std::snprintf(line.data(), line.size(),
                                    "\x1b[0;33mW (%llu) mqtt: no answer, retry %u\x1b[0m\r\n",
                                    uptime, 1 + small % 5);
            break;
        case 3:
            written =
                std::snprintf(line.data(), line.size(),
                              "\x1b[0;32mI (%llu) heap: \x1b[1m%llu\x1b[22m bytes free\x1b[0m\r\n",
                              uptime, 100000 + count * 7919 % 50000);
            break;
        case 4:
            written =
                std::snprintf(line.data(), line.size(),
                              "\x1b[0;31mE (%llu) http: request %llu failed: timeout\x1b[0m\r\n",
                              uptime, count / 8);
            break;
        case 5:
            written = std::snprintf(line.data(), line.size(), "I (%llu) main: loop %llu\r\n",
                                    uptime, count / 8);
            break;
        case 6:
            written = std::snprintf(line.data(), line.size(),
                                    "\x1b[0;32mI (%llu) led: \x1b[38;5;208morange\x1b[39m then "
                                    "\x1b[38;2;%u;64;160mpink\x1b[0m\r\n",
                                    uptime, static_cast<unsigned>(count * 37 % 256));
            break;
        default:
            written =
                (n / 8) % 2 == 0
                    ? std::snprintf(line.data(), line.size(),
                                    "\x1b[2K\x1b[0;32mI (%llu) ota: %u%%\x1b[0m\r\n", uptime, small)
                    : std::snprintf(line.data(), line.size(),
                                    "\x1b]0;zarnel-sim %llu\x07\x1b[0;32mI (%llu) main: "
                                    "title set\x1b[0m\r\n",
                                    count / 8, uptime);
            break;
    }
    const auto length = std::min(static_cast<std::size_t>(std::max(written, 0)), line.size() - 1);
    out.insert(out.end(), line.data(), line.data() + length);
}

}  // namespace zarnel::sim
