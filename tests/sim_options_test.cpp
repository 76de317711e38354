/*
 * Runs ParseOptions over two tables of command lines, one that must parse and one that must be
 * refused. An accepted line is compared with an expected Options value, a refused one with the
 * exact error text, exit code and usage flag. Each row becomes a separately named test, so a new
 * option or limit is normally covered by adding a row. Parsing starts from the argument list
 * alone, and no device or port is opened.
 */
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

// One command line that must parse, with the options it must give.
struct Accepted {
    const char* name;
    // The arguments without the program's name. The views point into string literals, which
    // outlive the tests.
    std::vector<std::string_view> args;
    // Compared in full even when a case names few fields: one that sets just mode and rate still
    // expects port COM1.
    Options expected;
};

class SimOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

// Fields are compared one at a time, so a failure shows which option went wrong. An option added
// to Options needs its own comparison here to be covered.
TEST_P(SimOptionsAccepted, Parses) {
    const Accepted& c = GetParam();
    auto parsed = ParseOptions(c.args);
    // Must be an ASSERT: it ends the test on a refusal, before value() is called on a result that
    // has none, and prints the parser's reason.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const Options& o = parsed.value();
    EXPECT_EQ(o.port, c.expected.port);
    EXPECT_EQ(o.mode, c.expected.mode);
    EXPECT_EQ(o.rate, c.expected.rate);
    EXPECT_EQ(o.duration, c.expected.duration);
    EXPECT_EQ(o.byteLimit, c.expected.byteLimit);
    EXPECT_EQ(o.echo, c.expected.echo);
    EXPECT_EQ(o.quiet, c.expected.quiet);
    EXPECT_EQ(o.help, c.expected.help);
}

// Converted to the clock's own unit, the type the duration option holds, so that 1.5 seconds can
// be compared for exact equality.
const auto kMs1500 = std::chrono::duration_cast<Clock::duration>(1500ms);

// Fields a case leaves out keep the parser's defaults, which the first case
// spells out.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsAccepted,
    ::testing::Values(
        Accepted{"Defaults",
                 {},
                 {.port = "COM1",
                  .mode = Mode::kMixed,
                  .rate = 2000,
                  .duration = std::nullopt,
                  .byteLimit = kNoLimit,
                  .echo = false,
                  .quiet = false,
                  .help = false}},
        Accepted{"EveryOptionSeparate",
                 {"--port", "COM8", "--mode", "pattern", "--rate", "0", "--duration", "1.5",
                  "--bytes", "10", "--echo", "--quiet"},
                 {.port = "COM8",
                  .mode = Mode::kPattern,
                  .rate = 0,
                  .duration = kMs1500,
                  .byteLimit = 10,
                  .echo = true,
                  .quiet = true}},
        Accepted{"EveryOptionWithEquals",
                 {"--port=COM3", "--mode=text", "--rate=500", "--duration=1.5", "--bytes=7"},
                 {.port = "COM3",
                  .mode = Mode::kText,
                  .rate = 500,
                  .duration = kMs1500,
                  .byteLimit = 7}},
        Accepted{"LaterOverridesEarlier",
                 {"--rate", "5", "--mode", "text", "--rate=7", "--mode=binary"},
                 {.mode = Mode::kBinary, .rate = 7}},
        Accepted{"Help", {"--help"}, {.help = true}}, Accepted{"ShortHelp", {"-h"}, {.help = true}},
        Accepted{
            "LargestRate", {"--rate", "18446744073709551615"}, {.rate = 18446744073709551615u}}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// One command line that must be refused, with the complete message it must produce.
struct Refused {
    const char* name;
    std::vector<std::string_view> args;
    // Matched whole, including the quoted argument, so any rewording in the parser has to be
    // repeated in the table.
    const char* message;
};

class SimOptionsRefused : public ::testing::TestWithParam<Refused> {};

// Every refusal is a usage error: exit code 2 with the usage text.
TEST_P(SimOptionsRefused, SaysWhyAsAUsageError) {
    const Refused& c = GetParam();
    auto parsed = ParseOptions(c.args);
    // Stops here if the line was accepted, since error() is only meaningful after a refusal.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(parsed.error().exitCode, kExitUsage);
    EXPECT_TRUE(parsed.error().showUsage);
}

// Several rows sit just past a limit: 18446744073709551616 is one more than the largest 64-bit
// rate accepted above, 2678401 seconds is 31 days and one second, and 65537 is one over the
// largest chunk. An empty value and a missing one are different errors: "--rate=" is refused as
// not a whole number, while "--rate" at the end of the line needs a value. An unknown option is
// quoted with its value attached, but a known flag given a value is reported by its name alone.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimOptionsRefused,
    ::testing::Values(
        Refused{"PortNine", {"--port", "COM9"}, "--port must be COM1 .. COM8, not 'COM9'"},
        Refused{"PortLowerCase", {"--port=com1"}, "--port must be COM1 .. COM8, not 'com1'"},
        Refused{"Mode",
                {"--mode", "fast"},
                "--mode must be mixed, text, text-lf, binary, pattern, csv, pairs or ansi, not "
                "'fast'"},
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
        Refused{"ZeroChunk", {"--chunk", "0"}, "--chunk needs 1 .. 65536"},
        Refused{"ChunkTooBig", {"--chunk=65537"}, "--chunk needs 1 .. 65536"},
        Refused{"FlagWithValue", {"--echo=1"}, "--echo takes no value"},
        Refused{"MissingValue", {"--port", "COM2", "--rate"}, "--rate needs a value"},
        Refused{"Unknown", {"--bogus"}, "unknown option '--bogus'"},
        Refused{"UnknownWithValue", {"--bogus=3"}, "unknown option '--bogus=3'"},
        Refused{"Positional", {"COM1"}, "unknown option 'COM1'"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarnel::sim
