#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/options.h"

namespace zarnel::sim {
namespace {

using namespace std::chrono_literals;

struct Accepted {
    const char* name;
    std::vector<std::string_view> args;
    std::string port;
    Mode mode;
    std::uint64_t rate;
    std::optional<Clock::duration> duration;
    std::uint64_t byteLimit;
    bool echo;
    bool quiet;
    bool help;
};

class SimOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(SimOptionsAccepted, Parses) {
    const Accepted& c = GetParam();
    auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const Options& o = parsed.value();
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.rate, c.rate);
    EXPECT_EQ(o.duration, c.duration);
    EXPECT_EQ(o.byteLimit, c.byteLimit);
    EXPECT_EQ(o.echo, c.echo);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.help, c.help);
}

const auto kMs1500 = std::chrono::duration_cast<Clock::duration>(1500ms);

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsAccepted,
    ::testing::Values(Accepted{"Defaults",
                               {},
                               "COM1",
                               Mode::kMixed,
                               2000,
                               std::nullopt,
                               kNoLimit,
                               false,
                               false,
                               false},
                      Accepted{"EveryOptionSeparate",
                               {"--port", "COM8", "--mode", "pattern", "--rate", "0", "--duration",
                                "1.5", "--bytes", "10", "--echo", "--quiet"},
                               "COM8",
                               Mode::kPattern,
                               0,
                               kMs1500,
                               10,
                               true,
                               true,
                               false},
                      Accepted{"EveryOptionWithEquals",
                               {"--port=COM3", "--mode=text", "--rate=500", "--duration=1.5",
                                "--bytes=7"},
                               "COM3",
                               Mode::kText,
                               500,
                               kMs1500,
                               7,
                               false,
                               false,
                               false},
                      Accepted{"LaterOverridesEarlier",
                               {"--rate", "5", "--mode", "text", "--rate=7", "--mode=binary"},
                               "COM1",
                               Mode::kBinary,
                               7,
                               std::nullopt,
                               kNoLimit,
                               false,
                               false,
                               false},
                      Accepted{"Help",
                               {"--help"},
                               "COM1",
                               Mode::kMixed,
                               2000,
                               std::nullopt,
                               kNoLimit,
                               false,
                               false,
                               true},
                      Accepted{"ShortHelp",
                               {"-h"},
                               "COM1",
                               Mode::kMixed,
                               2000,
                               std::nullopt,
                               kNoLimit,
                               false,
                               false,
                               true},
                      Accepted{"ValueMayLookLikeAnOption",
                               {"--mode", "text", "--rate", "18446744073709551615"},
                               "COM1",
                               Mode::kText,
                               18446744073709551615u,
                               std::nullopt,
                               kNoLimit,
                               false,
                               false,
                               false}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::vector<std::string_view> args;
    const char* message;
};

class SimOptionsRefused : public ::testing::TestWithParam<Refused> {};

// Every refusal is a usage error: exit code 2 with the usage text.
TEST_P(SimOptionsRefused, SaysWhyAsAUsageError) {
    const Refused& c = GetParam();
    auto parsed = ParseOptions(c.args);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(parsed.error().exitCode, kExitUsage);
    EXPECT_TRUE(parsed.error().showUsage);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsRefused,
    ::testing::Values(
        Refused{"PortNine", {"--port", "COM9"}, "--port must be COM1 .. COM8, not 'COM9'"},
        Refused{"PortLowerCase", {"--port=com1"}, "--port must be COM1 .. COM8, not 'com1'"},
        Refused{"Mode",
                {"--mode", "fast"},
                "--mode must be mixed, text, binary or pattern, not 'fast'"},
        Refused{"NegativeRate", {"--rate", "-1"}, "--rate needs a whole number, not '-1'"},
        Refused{"FractionalRate", {"--rate=1.5"}, "--rate needs a whole number, not '1.5'"},
        Refused{"EmptyRate", {"--rate="}, "--rate needs a whole number, not ''"},
        Refused{"RateTooLarge",
                {"--rate", "18446744073709551616"},
                "--rate needs a whole number, not '18446744073709551616'"},
        Refused{"ZeroDuration",
                {"--duration", "0"},
                "--duration needs a number of seconds above 0, not '0'"},
        Refused{"DurationOverAMonth",
                {"--duration", "2678401"},
                "--duration needs a number of seconds above 0, not '2678401'"},
        Refused{"DurationNotANumber",
                {"--duration=nan"},
                "--duration needs a number of seconds above 0, not 'nan'"},
        Refused{"ZeroBytes", {"--bytes", "0"}, "--bytes needs at least 1"},
        Refused{"FlagWithValue", {"--echo=1"}, "--echo takes no value"},
        Refused{"MissingValue", {"--port", "COM2", "--rate"}, "--rate needs a value"},
        Refused{"Unknown", {"--bogus"}, "unknown option '--bogus'"},
        Refused{"UnknownWithValue", {"--bogus=3"}, "unknown option '--bogus=3'"},
        Refused{"Positional", {"COM1"}, "unknown option 'COM1'"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarnel::sim
