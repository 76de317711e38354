// The simulated device's --mode ansi: the lines are the ones its help and
// man page describe, and nothing but the escapes they name.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/ansilines.h"
#include "sim/generator.h"

namespace zarnel::sim {
namespace {

std::string Line(std::uint64_t n) {
    std::vector<std::uint8_t> out;
    AppendAnsiLine(n, out);
    return {out.begin(), out.end()};
}

TEST(SimAnsiLines, EachPlaceInTheCycleIsTheLineDescribed) {
    struct Case {
        std::uint64_t n;
        const char* line;
    };
    const Case cases[] = {
        {0, "\x1b[0;32mI (1000) wifi: connected, rssi -40 dBm\x1b[0m\r\n"},
        {1, "I (1137) sensor: temp=18.1 C\r\n"},
        {2, "\x1b[0;33mW (1274) mqtt: no answer, retry 3\x1b[0m\r\n"},
        {3, "\x1b[0;32mI (1411) heap: \x1b[1m123757\x1b[22m bytes free\x1b[0m\r\n"},
        {4, "\x1b[0;31mE (1548) http: request 0 failed: timeout\x1b[0m\r\n"},
        {5, "I (1685) main: loop 0\r\n"},
        {6,
         "\x1b[0;32mI (1822) led: \x1b[38;5;208morange\x1b[39m then "
         "\x1b[38;2;222;64;160mpink\x1b[0m\r\n"},
        {7, "\x1b[2K\x1b[0;32mI (1959) ota: 7%\x1b[0m\r\n"},
        {15, "\x1b]0;zarnel-sim 1\x07\x1b[0;32mI (3055) main: title set\x1b[0m\r\n"},
        {23, "\x1b[2K\x1b[0;32mI (4151) ota: 23%\x1b[0m\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line(c.n), c.line) << "line " << c.n;
    }
}

// Over many lines: CR LF ends each, a quarter have no escape, and every
// escape is an SGR of the documented set, an erase-line or a window title.
TEST(SimAnsiLines, OnlyTheDocumentedEscapesAndAQuarterPlain) {
    const std::set<std::string> sgr = {"0;32", "0;33", "0;31", "0", "1", "22", "38;5;208", "39"};
    constexpr std::uint64_t kLines = 800;
    std::uint64_t plain = 0;
    for (std::uint64_t n = 0; n < kLines; ++n) {
        const std::string line = Line(n);
        ASSERT_TRUE(line.ends_with("\r\n")) << n;
        ASSERT_EQ(line.find_first_of("\r\n"), line.size() - 2) << n;
        plain += line.find('\x1b') == std::string::npos ? 1 : 0;
        for (std::size_t at = line.find('\x1b'); at != std::string::npos;
             at = line.find('\x1b', at + 1)) {
            ASSERT_LT(at + 1, line.size()) << n;
            if (line[at + 1] == ']') {
                const std::size_t bell = line.find('\x07', at);
                ASSERT_NE(bell, std::string::npos) << n;
                EXPECT_TRUE(line.compare(at, 5, "\x1b]0;z") == 0) << n;
                continue;
            }
            ASSERT_EQ(line[at + 1], '[') << n;
            const std::size_t end = line.find_first_of("mK", at);
            ASSERT_NE(end, std::string::npos) << n;
            const std::string params = line.substr(at + 2, end - at - 2);
            if (line[end] == 'K') {
                EXPECT_EQ(params, "2") << n;
            } else if (params.starts_with("38;2;")) {
                EXPECT_TRUE(params.ends_with(";64;160")) << n << ": " << params;
            } else {
                EXPECT_TRUE(sgr.contains(params)) << n << ": " << params;
            }
        }
    }
    EXPECT_EQ(plain, kLines / 4);
}

// The device sends the same lines in the same order whatever the chunking
// and the clock: the generator's bytes are the lines one after another.
TEST(SimAnsiLines, TheGeneratorSendsTheLinesInOrder) {
    Generator generator(Mode::kAnsi, Clock::now());
    std::vector<std::uint8_t> sent;
    std::vector<std::size_t> ends;
    generator.Append(sent, ends, 100);
    generator.Append(sent, ends, 1000);
    std::string expected;
    for (std::uint64_t n = 0; n < ends.size(); ++n) {
        expected += Line(n);
        EXPECT_EQ(ends[n], expected.size()) << n;
    }
    EXPECT_EQ(std::string(sent.begin(), sent.end()), expected);
}

}  // namespace
}  // namespace zarnel::sim
